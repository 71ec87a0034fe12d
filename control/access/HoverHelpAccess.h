#pragma once

#include <memory>
#include <string>

namespace appkit {
class View;
}

namespace zelmar {

class CustomImageButton;
class HoverHelpContentManager;
class HoverHelpWindow;
class TooltipWindow;

// The hover help and the value tooltip: the hover-help table, its panel and toolbar button, the
// tooltip window, and the two ways texts reach the screen.
class HoverHelpAccess {
public:
    virtual ~HoverHelpAccess() = default;

    std::shared_ptr<HoverHelpContentManager> hoverHelpManager;
    std::shared_ptr<HoverHelpWindow> hoverHelpWindow;
    std::shared_ptr<TooltipWindow> tooltipWindow;
    std::shared_ptr<CustomImageButton> helpWindowButton;

    // Replaces the title and the description shown in the hover-help panel; the hover-help table
    // writes through this.
    virtual void writeHoverHelpTexts(const std::string& title, const std::string& description) = 0;
    // The value tooltip over a control that is in a window (faders and sends while they move).
    virtual void showTooltip(double value, appkit::View& view, int decimals) {
        (void)value, (void)view, (void)decimals;
    }
};

// The hover help of the main window controller; nullptr while there is no controller.
HoverHelpAccess* hoverHelpAccess();

// Asks the hover-help manager of the main window controller for the texts of `key` (the empty key
// when the pointer leaves a view); nothing happens while there is no controller.
void showHoverHelpFor(const std::string& key);

}  // namespace zelmar

#pragma once

#include <memory>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

// The content of the hover-help panel: the two text views the hover-help manager writes into.
class HoverHelpView : public CustomNSView {
public:
    explicit HoverHelpView(appkit::Rect frame);
    bool isFlipped() const override { return true; }
    void layout() override;

    std::shared_ptr<CustomNSTextView> helpDisplayTitle;
    std::shared_ptr<CustomNSTextView> helpDisplayText;
};

// The small floating panel that shows hover help.
class HoverHelpWindow : public appkit::Panel {
public:
    HoverHelpWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);

    std::shared_ptr<HoverHelpView> hoverHelpView;

    bool acceptsFirstResponder() const override { return false; }
    bool becomeFirstResponder() override { return false; }
    // Called by Window::make once the panel is shared.
    void didMake() override;
    // Closing (any way) clears the Window menu's "Hover Help" and releases the toolbar button,
    // without telling it; the Help menu's item and the monitoring state stay as they are.
    void close() override;
};

}  // namespace zelmar

#pragma once

#include <memory>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

// The content of the hover-help panel: the heading "Hover Help", the two text views the
// hover-help manager writes into and the panel's close button.
class HoverHelpView : public CustomNSView {
public:
    explicit HoverHelpView(appkit::Rect frame);
    void viewDidMoveToWindow() override;

    double margins = 20;
    std::shared_ptr<CustomNSTextView> hoverHelpWindowTitle;
    std::shared_ptr<CustomNSTextView> helpDisplayTitle;
    std::shared_ptr<CustomNSTextView> helpDisplayText;
    std::shared_ptr<CustomImageButton> closeButton;

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    // Centres the heading at the top edge; nothing else moves.
    void layout() override;
    // The close button: stops monitoring, releases the toolbar button silently, closes the panel,
    // clears both "Hover Help" marks and runs the dirty check.
    void closeClicked();
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;

private:
    bool listening_ = false;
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

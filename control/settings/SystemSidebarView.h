#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

// The system sidebar: the column of the primary window with the settings of the whole system
// (master unit, clock source, sample rate, peak and over hold, talkback source and destination,
// keyboard volume) and its status line. Each setting is a caption above a menu button bound to
// a selection of the system device (the first entry of `audioDevices`, or its parent when it is
// a unit): the menu shows the selection, a choice writes it, and the caption hides and shows
// with the menu.
class SystemSidebar : public CustomNSView {
public:
    // Builds the sidebar; its menus are bound at populate().
    static std::shared_ptr<SystemSidebar> make();
    SystemSidebar();

    std::shared_ptr<CustomTextView> header;
    std::shared_ptr<CustomNSTextView> statusLabel;
    std::shared_ptr<CustomNSTextView> masterDeviceLabel;
    std::shared_ptr<CustomMenuButton> masterDeviceButton;
    std::shared_ptr<CustomNSTextView> clockSourceLabel;
    std::shared_ptr<CustomMenuButton> clockSourceButton;
    std::shared_ptr<CustomNSTextView> sampleRateLabel;
    std::shared_ptr<CustomMenuButton> sampleRateButton;
    std::shared_ptr<CustomNSTextView> peakHoldLabel;
    std::shared_ptr<CustomMenuButton> peakHoldButton;
    std::shared_ptr<CustomNSTextView> overHoldLabel;
    std::shared_ptr<CustomMenuButton> overHoldButton;
    std::shared_ptr<CustomNSTextView> talkbackSourceLabel;
    std::shared_ptr<CustomMenuButton> talkbackSourceButton;
    std::shared_ptr<CustomNSTextView> talkbackDestinationLabel;
    std::shared_ptr<CustomMenuButton> talkbackDestinationButton;
    std::shared_ptr<CustomNSTextView> keyboardVolumeLabel;
    std::shared_ptr<CustomMenuButton> keyboardVolumeButton;

    // Binds every menu to its setting of the system device of the moment and follows the status
    // text, letting go of what the last run bound; ends with hardwareSync(). Without a system
    // device the menus stay as they show and write nowhere.
    void populate();
    // Copies the status text (the menus follow their settings themselves).
    void hardwareSync();
    // Stacks the visible rows from the top, then lays out the primary window.
    void layout() override;
    void drawRect(const appkit::Rect& dirtyRect) override;

    bool isFlipped() const override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }

private:
    struct Row {
        std::shared_ptr<CustomNSTextView> label;
        std::shared_ptr<CustomMenuButton> button;
    };
    // The rows in their order from the top.
    std::vector<Row> rows() const;
    ChangeSubscriptions populated_;  // what one filling registers, let go of at the next
};

}  // namespace zelmar

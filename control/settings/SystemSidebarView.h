#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioDevice;

// The system sidebar: the column of the primary window with the settings of the whole system
// (master unit, clock source, sample rate, peak and over hold, talkback source and destination,
// keyboard volume) and its status line. Each setting is a caption above a menu button filled
// from a selection of the system device; a choice writes the selection, and the device's echo
// brings the menus in line. The sidebar keeps no device: every operation looks up the first
// entry of `audioDevices` again (its parent when it is a unit).
class SystemSidebar : public CustomNSView {
public:
    // Builds the sidebar and registers it with its menu buttons.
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

    // Fills every menu from the system device and registers the change callbacks; ends with
    // both syncs. Each run adds one more callback per property (they are never removed).
    void populate();
    // Refills the clock-source menu and shows its current choice.
    void clockHardwareSync();
    // Shows the current choice of every other row, refills the talkback menus and copies the
    // status text.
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
    // Shows a row's position without telling anyone, or hides the row when there is none.
    static void showChoice(const std::optional<int>& position, const Row& row);
    // A callback that runs `member` while the sidebar lives.
    std::function<void()> weakly(void (SystemSidebar::*member)());
    ChangeSubscriptions populated_;  // what one filling registers, let go of at the next
    void chooseMaster(AudioDevice& device, int position);
    // A choice made in the menu of row `i`: written to the first system device's setting (the
    // master unit only after confirmation); a write the device refuses leaves the setting as it
    // was, and the row then shows the device's value again at once instead of the refused choice.
    template <typename Property>
    void writeChoice(size_t i, std::shared_ptr<Property> (AudioDevice::*property)());
    void masterChosen();
};

}  // namespace zelmar

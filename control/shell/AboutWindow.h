#pragma once

#include <memory>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/ImageViews.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

// The About box's content: the program's name and version, the driver version and, for each of
// the first two entries of the device list, its versions and identifier or "Offline".
class AboutView : public appkit::View {
public:
    explicit AboutView(appkit::Rect frameUnused = {});

    double titlebarHeight = 20;
    std::shared_ptr<CustomNSTextView> zelmarLabel, softwareLabel, driverLabel;
    std::shared_ptr<CustomNSTextView> unitA, hardwareLabelA, firmwareLabelA, FPGALabelA, uidLabelA;
    std::shared_ptr<CustomNSTextView> unitB, hardwareLabelB, firmwareLabelB, FPGALabelB, uidLabelB;
    std::shared_ptr<CustomNSTextView> copyrightLabel, rightsLabel;
    std::shared_ptr<CustomNSImageView> backgroundImage, appIcon;

    // Follows the offline flag of every device of the list, then refreshes.
    void populate();
    // The driver line and the two unit blocks from the current device list.
    void refreshContent();

    bool mouseDownCanMoveWindow() const override { return true; }
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;
    void drawRect(const appkit::Rect& rect) override;

private:
    ChangeSubscriptions populated_;  // what one filling registers, let go of at the next
    struct UnitBlock {
        std::shared_ptr<CustomNSTextView> heading, hardware, firmware, fpga, uid;
    };
    UnitBlock blockA() const { return {unitA, hardwareLabelA, firmwareLabelA, FPGALabelA, uidLabelA}; }
    UnitBlock blockB() const { return {unitB, hardwareLabelB, firmwareLabelB, FPGALabelB, uidLabelB}; }
    static void hide(const UnitBlock& block);
    static void fill(const UnitBlock& block, const std::shared_ptr<class AudioDevice>& device);
};

// The About box: a floating panel whose view runs under its transparent title bar.
class AboutWindow : public appkit::Panel {
public:
    AboutWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);
    void didMake() override;

    std::shared_ptr<AboutView> aboutView;

    // Closing (the close button too) clears the menu's "About Zelmar Control" mark.
    void close() override;
};

}  // namespace zelmar

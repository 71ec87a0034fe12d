#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "control/binding/MonitorSwitches.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomSlider.h"
#include "device-model/ChangeSubscription.h"
#include "platform/appkit/Image.h"

namespace zelmar {

class AudioDevice;
class MenuBinding;
class MonitorControl;
class SliderBinding;

// Whether the blocks of a unit count it offline: the unit is gone, or its offline flag is set
// or does not read.
bool monitorUnitOffline(const std::shared_ptr<AudioDevice>& unit);

// Draws a monitor block's icon with its top-left corner at `at` (the block is flipped), in its
// own size cut to whole points; an empty image draws nothing.
void drawMonitorIcon(const appkit::Image& image, appkit::Point at);

// Draws a block's caption from the rectangle's origin, on one line: the rectangle widens to the
// caption where the face is wider than the one the block was laid out for.
void drawMonitorCaption(const std::string& text, appkit::Rect rect, const appkit::TextAttributes& attributes);

// What the main and the headphone monitor blocks share: a source menu, a level knob and the mute,
// dim and sum-to-mono toggles of one monitor output, the change callbacks that keep them in step
// with the unit, and the unit's offline flag and control focus. Both follow the device that owns
// their monitor, so one unit going offline or taking the focus touches only its own blocks.
// Flipped.
class MonitorOutputBlock : public CustomNSView {
public:
    // The unit's index as its owner gives it (the main block: 0; a headphone block: the unit's
    // place in its system, which picks its unit letter).
    int64_t deviceIndex = 0;
    bool hideForConfiguration = false;
    appkit::Image iconImage;
    std::shared_ptr<CustomSlider> gainKnob;
    // The knob bound to the monitor's level.
    std::shared_ptr<SliderBinding> gainBinding;
    std::shared_ptr<CustomButton> muteButton;
    std::shared_ptr<CustomButton> dimButton;
    std::shared_ptr<CustomButton> sumButton;
    // Mute, dim and sum to mono bound to the monitor's flags.
    MonitorSwitches switches;
    std::shared_ptr<CustomMenuButton> inputSelectButton;
    std::shared_ptr<MonitorControl> monitor;

    // The device that owns the monitor, while it is there.
    std::shared_ptr<AudioDevice> ownerDevice() const;
    // Offline while the owning device is gone or its offline flag is set or does not read; asks
    // for layout, which shows or hides the overlay.
    void updateOffline();

    // The source menu bound to the monitor's source (none where the monitor has no source).
    std::shared_ptr<MenuBinding> sourceBinding;
    bool isFlipped() const override { return true; }

protected:
    struct Geometry {
        double menuY;
        appkit::Rect knobFrame;
        std::string knobImage;
        int knobOffset;
        double buttonsY;
    };
    MonitorOutputBlock(std::shared_ptr<MonitorControl> monitor, int64_t deviceIndex, const Geometry& geometry);

    // Re-reads the monitor into every control: the main block's layout, the headphone block's
    // hardware sync. Every change callback ends here.
    virtual void resync() = 0;
    // Binds the menu to the monitor's source, adds the controls in their order, with their
    // bindings, tool tips and style, and registers the change callbacks.
    void build();
    // Draws every control again through its binding (after hideForConfiguration changed).
    void showControls();

    // The steps of a re-read beside the bindings (which draw their controls whole, visibility
    // included): syncKnob answers whether the level reads; syncFocus rings the hardware knob.
    bool syncKnob();
    void syncFocus();

private:
    void registerCallbacks();
    // What the block follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar

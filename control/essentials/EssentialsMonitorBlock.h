#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/binding/MonitorSwitches.h"
#include "control/essentials/EssentialsBlockView.h"

namespace zelmar {

class MonitorControl;
class SliderBinding;
class MenuBinding;
enum class MonitorControlType;

// The Essentials strip of one monitor output (Main, HP1 or HP2): name, source menu, level knob
// with its dB text, stereo meter, icon, and mute, dim and sum-to-mono toggles.
class EssentialsMonitorBlock : public EssentialsBlock {
public:
    static std::shared_ptr<EssentialsMonitorBlock> make(const std::shared_ptr<MonitorControl>& monitor, int index);
    EssentialsMonitorBlock(const std::shared_ptr<MonitorControl>& monitor, int index);

    const std::shared_ptr<MonitorControl> monitor;
    const int channelIndex;
    std::shared_ptr<CustomTextView> channelLabel;
    appkit::Image micImage;
    std::shared_ptr<CustomMenuButton> inputSelectButton;
    // The source menu, bound to the monitor's source; a refused choice shows the kept source at once.
    std::shared_ptr<MenuBinding> sourceBinding;
    std::shared_ptr<CustomSlider> gainKnob;
    // The knob bound to the monitor's level.
    std::shared_ptr<SliderBinding> gainBinding;
    std::shared_ptr<CustomButton> muteButton;
    std::shared_ptr<CustomButton> dimButton;
    std::shared_ptr<CustomButton> sumButton;
    // Mute, dim and sum to mono bound to the monitor's flags.
    MonitorSwitches switches;
    const double textSize = 9;

    // The label of the output: its name, with the unit letter for a headphone output of a unit of
    // a multi-unit system.
    std::string labelText() const;
    void defineHelpRegions(MonitorControlType type, int monitorIndex);
    void hardwareSync();
    static void checkLabel(const std::optional<std::string>& text, appkit::TextField& label);

    void drawRect(const appkit::Rect& dirty) override;

private:
    void build();
};

}  // namespace zelmar

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioOutputChannel;
class ButtonBinding;
class SliderBinding;

// The trim as the value field shows it: to the nearest tenth (halves away from zero) with at
// least one decimal; a negative zero shows as "0.0".
std::string outputTrimText(double trim);

// A typed trim as it is written: a complete, finite number held within the trim range; absent for
// anything else (an empty field, a lone "-", a range whose maximum is not above its minimum).
std::optional<double> typedTrim(const std::string& text, double minimum, double maximum);

// The lower block of an output strip: the output type menu, the unity-gain switch and the output
// level (the channel trim, in dB) as a knob with a value field for typing. Writes go through the
// channel's properties; what the unit reports back is shown by hardwareSync. Flipped.
class ChannelOutputBlock : public CustomNSView {
public:
    static std::shared_ptr<ChannelOutputBlock> make(const std::shared_ptr<AudioOutputChannel>& channel, int channelIndex);
    ChannelOutputBlock(std::shared_ptr<AudioOutputChannel> channel, int channelIndex);

    std::shared_ptr<CustomMenuButton> outputTypeButton;
    std::shared_ptr<CustomButton> unityGainButton;
    std::shared_ptr<CustomTextView_Gain> label;
    std::shared_ptr<CustomSlider> gainKnob;
    // The knob bound to the trim; it writes only while unity gain leaves the level free.
    std::shared_ptr<SliderBinding> gainBinding;
    std::shared_ptr<ButtonBinding> unityBinding;
    std::shared_ptr<AudioOutputChannel> channel;
    int channelIndex;

    // Shows the channel's trim, unity gain and output type; a setting that does not read hides
    // its control.
    void hardwareSync();
    // The value field's commit: a complete typed number goes to the trim, clamped to its range.
    void labelAction();

    // The output type menu's choice: written to the channel, or with Command to every output of
    // the unit of that kind.
    void outputTypeChosen();
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    void styleKnob(const std::string& image);
    // What the block follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar

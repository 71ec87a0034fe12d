#pragma once

#include <memory>
#include <string>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"

namespace zelmar {

class AudioOutputChannel;
class ButtonBinding;
class FieldBinding;
class MenuBinding;
class SliderBinding;

// The lower block of an output strip: the output type menu, the unity-gain switch and the output
// level (the channel trim, in dB) as a knob with a value field for typing, the three bound to
// their values through control/binding. Each binding draws its whole control from the model:
// value, text, visibility (the unity entry of the output type leaves neither knob nor switch) and
// greyed look (unity gain holds the level). Flipped.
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
    std::shared_ptr<MenuBinding> outputTypeBinding;
    std::shared_ptr<FieldBinding> fieldBinding;
    std::shared_ptr<AudioOutputChannel> channel;
    int channelIndex;

    // The value field's commit: a complete typed number goes to the trim, clamped to its range.
    void labelAction();

    // After an accepted Command-click choice of the output type: every output of the unit of
    // that kind takes it.
    void everyOutputTakes(int64_t picked);
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    void styleKnob(const std::string& image);
};

}  // namespace zelmar

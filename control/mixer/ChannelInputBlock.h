#pragma once

#include <memory>
#include <vector>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioInputChannel;
class ButtonBinding;
class FieldBinding;
class MenuBinding;
class SliderBinding;

// The top settings block of a mixer strip: input type and digital reference menus, the gain (or
// trim) knob with its value field, six switches (48 V, group, soft limit, polarity, high-pass,
// insert) and, on a linked analog pair, the two side markers that swap the pair's strips. It
// writes the channel's properties and shows what they report back. Flipped.
class ChannelInputBlock : public CustomNSView {
public:
    // Builds, styles and binds every control, then shows the channel's values.
    static std::shared_ptr<ChannelInputBlock> make(const std::shared_ptr<AudioInputChannel>& channel, int channelIndex);
    ChannelInputBlock(std::shared_ptr<AudioInputChannel> channel, int channelIndex);

    std::shared_ptr<CustomMenuButton> inputSelectButton;
    std::shared_ptr<CustomMenuButton> digitalReferenceButton;
    // The two menus, bound to the input type and the digital reference level: a choice made with
    // Command goes to every input of the unit that offers it.
    std::shared_ptr<MenuBinding> inputTypeBinding, digitalReferenceBinding;
    std::shared_ptr<CustomTextView_Gain> label;
    std::shared_ptr<CustomSlider> gainKnob;
    // The knob bound to the setting it stands for (gain or trim).
    std::shared_ptr<SliderBinding> gainBinding;
    std::shared_ptr<FieldBinding> fieldBinding;
    std::shared_ptr<CustomButton> phantomPowerButton;
    std::shared_ptr<CustomButton> groupButton;
    std::shared_ptr<CustomButton> softLimitButton;
    std::shared_ptr<CustomButton> phaseInvertButton;
    std::shared_ptr<CustomButton> highPassButton;
    std::shared_ptr<CustomButton> insertButton;
    // The six switches, each bound to its setting.
    std::vector<std::shared_ptr<ButtonBinding>> switchBindings;
    std::shared_ptr<CustomImageButton> leftToggleButton;
    std::shared_ptr<CustomImageButton> rightToggleButton;
    std::shared_ptr<AudioInputChannel> channel;
    int channelIndex;

    // Shows what the bindings do not: the knob's text, picture and visibility (hidden while the
    // channel has neither gain nor trim) and its focus ring.
    void hardwareSync();
    // Adds the two side markers (once, while building).
    void addMonoStereoButtons();
    // Shows the side markers while the channel is an analog input of a linked pair.
    void syncStereo();
    // The value field's commit: a typed number is written as gain or trim.
    void labelAction();
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // The knob's picture strip and the field's decimals for a range starting at `minimum`.
    void styleKnob(const std::string& image);
    // What the block follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar

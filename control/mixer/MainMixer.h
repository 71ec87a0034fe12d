#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/Meter.h"
#include "control/toolkit/TripleCustomButton.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioInputChannel;
class ButtonBinding;
class FieldBinding;
class SliderBinding;
class TextBinding;
class SliderPropertyProtocol;
class ZelmarMixerMuteControl;

// The main mix block of a mixer strip: the input's level in mix 0 with a typed value field, its
// pan, mute, solo, stereo link and second name. A master strip's block is wider: the masters'
// level and mute, a stereo meter, the masters' second name on top and "Master" below. Flipped.
class MainMixer : public CustomNSView {
public:
    static std::shared_ptr<MainMixer> make(const std::shared_ptr<AudioInputChannel>& channel, int index);
    MainMixer(std::shared_ptr<AudioInputChannel> channel, int index);

    int device = 0;
    int mixer = 0;
    int channelIndex;
    bool selected = false;
    double borderWidth = 1;
    std::shared_ptr<TripleCustomButton> muteButton;
    std::shared_ptr<TripleCustomButton> soloButton;
    std::shared_ptr<CustomImageButton> monoStereoButton;
    std::shared_ptr<FaderSlider> faderSlider;
    std::shared_ptr<PanSlider> panSlider;
    // The fader and pan bound to this block's mix entries.
    std::shared_ptr<SliderBinding> faderBinding, panBinding;
    std::shared_ptr<ButtonBinding> muteBinding, soloBinding, monoStereoBinding;
    std::shared_ptr<FieldBinding> faderFieldBinding;
    // The second name, bound to the input's (or its pair's) second name.
    std::shared_ptr<TextBinding> nameBinding;
    std::string type = "aux";
    std::shared_ptr<CustomTextView_Gain> faderLabel;
    std::shared_ptr<CustomTextView> nameLabel;
    std::shared_ptr<AudioInputChannel> channel;
    std::shared_ptr<Meter> meter;
    std::shared_ptr<CustomNSTextView> masterLabel;

    bool isMaster() const;
    // Binds the second name, following both inputs' names and the stereo link.
    void populate();
    // The second name: the input's, or one name for a pair (empty where a pair's names cannot be
    // read).
    std::string shownName() const;
    // Shows what the bindings do not: the fader's cap picture.
    void hardwareSync();
    // hardwareSync, then the mixer page's layout.
    void updateLayout();
    void faderLabelAction();
    void nameLabelAction();

    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // Mix 0's entries; absent when the channel knows no mix (its controls then stay hidden).
    std::shared_ptr<SliderPropertyProtocol> fader() const;
    std::shared_ptr<SliderPropertyProtocol> pan() const;
    std::shared_ptr<ZelmarMixerMuteControl> mute() const;
    void writeName(const std::string& text);
    // Inputs 9 and 10 of the larger interface always share one name.
    bool isFixedPair() const;
};

}  // namespace zelmar

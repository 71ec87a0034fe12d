#pragma once

#include <memory>
#include <string>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/Meter.h"
#include "control/toolkit/TripleCustomButton.h"

namespace zelmar {

class AudioInputChannel;
class AudioOutputChannel;
class SliderBinding;
class SliderPropertyProtocol;
class ZelmarMixerMuteControl;

// The main mix block of a mixer strip: the input's level in mix 0 with a typed value field, its
// pan, mute, solo, stereo link and second name. A master strip's block is wider: the masters'
// level and mute, a stereo meter, the masters' second name on top and "Master" below. Flipped.
class MainMixer : public CustomNSView, public CustomButtonListener {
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
    std::string type = "aux";
    std::shared_ptr<CustomTextView_Gain> faderLabel;
    std::shared_ptr<CustomTextView> nameLabel;
    std::shared_ptr<AudioInputChannel> channel;
    std::shared_ptr<Meter> meter;
    std::shared_ptr<CustomNSTextView> masterLabel;

    bool isMaster() const;
    // Follows the mix-0 settings, the names and the stereo link; then shows them.
    void populate();
    void hardwareSync();
    // hardwareSync, then the mixer page's layout.
    void updateLayout();
    void faderLabelAction();
    void nameLabelAction();

    void buttonClicked(CustomButton& button) override;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // Mix 0's entries; absent when the channel knows no mix (its controls then stay hidden).
    std::shared_ptr<SliderPropertyProtocol> fader() const;
    std::shared_ptr<SliderPropertyProtocol> pan() const;
    std::shared_ptr<ZelmarMixerMuteControl> mute() const;
    // Inputs 9 and 10 of the larger interface always share one name.
    bool isFixedPair() const;
};

// A send of a mixer strip to one further mix: fader, pan and mute; in a master strip the
// master of that mix, with a stereo meter and the mix's name instead of the pan. Flipped.
class ChannelAux : public CustomNSView, public CustomButtonListener {
public:
    static std::shared_ptr<ChannelAux> make(const std::shared_ptr<AudioInputChannel>& channel, int mixerIndex);
    ChannelAux(std::shared_ptr<AudioInputChannel> channel, int mixerIndex);

    double componentHeight = 100;
    double borderWidth = 1;
    std::shared_ptr<TripleCustomButton> muteButton;
    std::shared_ptr<FaderSlider> faderSlider;
    std::shared_ptr<PanSlider> panSlider;
    // The fader and pan bound to this block's mix entries.
    std::shared_ptr<SliderBinding> faderBinding, panBinding;
    std::string type = "aux";
    std::shared_ptr<AudioInputChannel> channel;
    std::shared_ptr<Meter> meter;
    std::shared_ptr<CustomTextView> nameLabel;
    int mixerIndex = 0;

    bool isMaster() const;
    // Turns the block into the FX send's: its name and red tracks.
    void setAuxType();
    void populate();
    void hardwareSync();

    void buttonClicked(CustomButton& button) override;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // This mix's entries; absent when the channel's list is shorter.
    std::shared_ptr<SliderPropertyProtocol> fader() const;
    std::shared_ptr<SliderPropertyProtocol> pan() const;
    std::shared_ptr<ZelmarMixerMuteControl> mute() const;
};

// The name band at the top of a mixer strip: the input's name, or one name for a linked pair,
// edited in place.
class ChannelHeader : public CustomNSView {
public:
    static std::shared_ptr<ChannelHeader> make(const std::shared_ptr<AudioInputChannel>& channel, int index,
                                               bool ignoreMixerStereo);
    ChannelHeader(std::shared_ptr<AudioInputChannel> channel, int index, bool ignoreMixerStereo);

    // True: digital and playback inputs are paired by their kind, not by the mixer's link.
    bool ignoreMixerStereo;
    std::shared_ptr<CustomTextView> channelLabel;
    double borderWidth = 2;
    std::shared_ptr<AudioInputChannel> channel;
    int channelIndex = 0;
    double textSize = 12;

    bool isFlipped() const override { return true; }
    void hardwareSync();
    // Writes the typed name (to both inputs of a linked pair when typed on its left strip).
    void channelLabelAction();

private:
    void build();
};

// The name band at the top of an output strip; digital and playback outputs show their pair's
// joint name. Not editable.
class OutputChannelHeader : public CustomNSView {
public:
    static std::shared_ptr<OutputChannelHeader> make(const std::shared_ptr<AudioOutputChannel>& channel, int index);
    OutputChannelHeader(std::shared_ptr<AudioOutputChannel> channel, int index);

    std::shared_ptr<CustomTextView> channelLabel;
    double borderWidth = 2;
    double componentHeight = 20;
    std::shared_ptr<AudioOutputChannel> channel;
    int channelIndex = 0;
    double textSize = 12;

    bool isFlipped() const override { return true; }
    void hardwareSync();

private:
    void build();
};

}  // namespace zelmar

#pragma once

#include <memory>
#include <string>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/Meter.h"
#include "control/toolkit/TripleCustomButton.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioInputChannel;
class ButtonBinding;
class SliderBinding;
class SliderPropertyProtocol;
class ZelmarMixerMuteControl;

// A send of a mixer strip to one further mix: fader, pan and mute; in a master strip the
// master of that mix, with a stereo meter and the mix's name instead of the pan. Flipped.
class ChannelAux : public CustomNSView {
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
    std::shared_ptr<ButtonBinding> muteBinding;
    std::string type = "aux";
    std::shared_ptr<AudioInputChannel> channel;
    std::shared_ptr<Meter> meter;
    std::shared_ptr<CustomTextView> nameLabel;
    int mixerIndex = 0;

    bool isMaster() const;
    // Turns the block into the FX send's: its name and red tracks.
    void setAuxType();
    // Shows what the bindings do not: the fader's cap (stereo on a linked pair and the master).
    void hardwareSync();

    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // This mix's entries; absent when the channel's list is shorter.
    std::shared_ptr<SliderPropertyProtocol> fader() const;
    std::shared_ptr<SliderPropertyProtocol> pan() const;
    std::shared_ptr<ZelmarMixerMuteControl> mute() const;
    // What the block follows beside its bindings.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar

/*
 * Gathers the settings of one input channel as property objects that are made on demand and kept
 * in the channel's slots. Settings of the channel itself go through `lazy`, while the visible and
 * stereo switches go through `onOwner` and are addressed on the owner with the channel's element.
 * Faders, pans and mutes are lists with an entry per mix, which the owner's bulk actions index by
 * mix number. The focus number is plain state, set from outside and read back.
 */
#pragma once

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "device-model/AudioChannel.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioGroupProperty.h"
#include "device-model/CoreAudioStringProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "device-model/InputGainControl.h"
#include "device-model/ZelmarMixerControls.h"

namespace zelmar {

// An input channel: its settings, the mixer faders and pans of every mix, and its place in the
// knob's focus list.
class AudioInputChannel : public AudioChannel, public Focusable {
public:
    // Channels are made here and not with a constructor, which the class leaves to `makeStarted`.
    // The element is the channel's address on its owner.
    static std::shared_ptr<AudioInputChannel> make(const std::shared_ptr<AudioObject>& owner, uint32_t element) {
        return makeStarted<AudioInputChannel>(owner, element);
    }

    std::shared_ptr<CoreAudioBoolProperty> opticalIsSPDIF() { return lazy(_opticalIsSPDIF, catalogue::kOpticalIsSPDIF); }
    // The index is the mix: AudioDevice::defaultAllFaders takes entry `mix` of this list, and
    // defaultAllPans does so with the pans. Both skip a channel whose list is too short.
    const std::vector<std::shared_ptr<SliderPropertyProtocol>>& faders();
    const std::vector<std::shared_ptr<SliderPropertyProtocol>>& pans();
    std::vector<std::shared_ptr<SliderPropertyProtocol>> CreateFaders();
    std::vector<std::shared_ptr<SliderPropertyProtocol>> CreatePans();
    // Made on the channel's owner with the channel's element, global scope.
    std::shared_ptr<CoreAudioBoolProperty> enabled() { return onOwner(_enabled, catalogue::kMixerInputEnabled); }
    std::shared_ptr<CoreAudioBoolProperty> stereo() { return onOwner(_stereo, catalogue::kStereoLink); }
    std::shared_ptr<CoreAudioStringProperty> bottomLabel();
    std::shared_ptr<CoreAudioStringProperty> topLabel() { return lazy(_topLabel, catalogue::kChannelName); }
    std::shared_ptr<CoreAudioBoolProperty> isGuitarChannel() { return lazy(_isGuitarChannel, catalogue::kIsGuitarChannel); }
    std::shared_ptr<InputGainControl> gain();
    std::shared_ptr<CoreAudioBoolProperty> phaseInvert() { return lazy(_phaseInvert, catalogue::kPhaseInvert); }
    std::shared_ptr<CoreAudioGroupProperty> group();
    std::shared_ptr<CoreAudioBoolProperty> phantomPower() { return lazy(_phantomPower, catalogue::kPhantomPower); }
    // Stands for the reference level selection in spite of its name.
    // AudioDevice::setAllInAnalogReferences writes here, while setAllInDigitalReferences writes to
    // digitalRefLevel, which has a selector of its own.
    std::shared_ptr<CoreAudioTripletProperty> inputType() { return lazy(_inputType, catalogue::kReferenceLevel); }
    std::shared_ptr<CoreAudioTripletProperty> softLimit() { return lazy(_softLimit, catalogue::kSoftLimit); }
    std::shared_ptr<CoreAudioTripletProperty> digitalRefLevel() { return lazy(_digitalRefLevel, catalogue::kDigitalRefLevel); }
    // One mute control per mix (empty when the owner is no device or has no mixes), and the solo.
    const std::vector<std::shared_ptr<ZelmarMixerMuteControl>>& mutes();
    std::shared_ptr<ZelmarMixerSoloControl> solo();
    std::shared_ptr<CoreAudioBoolProperty> highPassFilter() { return lazy(_highPassFilter, catalogue::kHighPassFilter); }
    std::shared_ptr<CoreAudioBoolProperty> insertEnable() { return lazy(_insertEnable, catalogue::kInsertEnable); }

    std::optional<bool> softLimitEnable();
    void setSoftLimitEnable(std::optional<bool> on);
    std::optional<AnalogInputType> analogInputType();
    bool isMicPreChannel();

    // Focusable
    bool focusable() override;
    void setFocusNumber(int number) override { focusNumber = number; }
    std::optional<int> getFocusNumber() const override { return focusNumber; }
    void increment(int step) override;

protected:
    friend class AudioChannel;
    using AudioChannel::AudioChannel;
    // The array of five is four characters and the closing null, so a literal of any other length
    // does not compile.
    static constexpr uint32_t fourCC(const char (&code)[5]) { return platform::fourCC(code); }
    template <typename P>
    std::shared_ptr<P> onOwner(std::shared_ptr<P>& slot, uint32_t sel) {
        // `sel` only counts when the slot is empty; afterwards the stored object comes back
        // whatever selector is passed. Each slot must therefore go with one selector.
        if (!slot) slot = P::make(owner(), sel, element, std::nullopt);
        return slot;
    }

    std::shared_ptr<CoreAudioBoolProperty> _opticalIsSPDIF, _enabled, _stereo, _isGuitarChannel, _phaseInvert,
        _phantomPower, _highPassFilter, _insertEnable;
    // An unset optional means that the list has not been built, which differs from a list that was
    // built and is empty. The mutes below need the same distinction, as a channel without mixes
    // has an empty list.
    std::optional<std::vector<std::shared_ptr<SliderPropertyProtocol>>> _faders, _pans;
    std::shared_ptr<CoreAudioStringProperty> _bottomLabel, _topLabel;
    std::shared_ptr<InputGainControl> _gain;
    std::shared_ptr<CoreAudioGroupProperty> _group;
    std::shared_ptr<CoreAudioTripletProperty> _inputType, _softLimit, _digitalRefLevel;
    std::optional<std::vector<std::shared_ptr<ZelmarMixerMuteControl>>> _mutes;
    std::shared_ptr<ZelmarMixerSoloControl> _solo;
    std::optional<bool> _isMicPreChannel;
    // Empty until setFocusNumber is called, so a reader can tell "no number yet" from number 0.
    std::optional<int> focusNumber;
};

}  // namespace zelmar

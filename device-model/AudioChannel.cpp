/*
 * Gives each hardware channel its properties, controls and meter state, all addressed through the
 * object that owns the channel. A channel is built in two steps, constructor then start(), and
 * after that its properties are made on first request and kept. Input channels add one fader, pan
 * and mute per mixer of the owning device, and answer questions about gain, soft limit and input
 * type from nested selector properties. Output channels work out their speaker role from the
 * device's current main output mode. The owner is held weakly, so answers that need a device fall
 * back to empty or default values when it is gone.
 */
#include "device-model/AudioChannel.h"

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelFacts.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/AudioOutputChannel.h"
#include "device-model/CoreAudioMixerFaderProperty.h"

namespace zelmar {

namespace cat = catalogue;

// ---- AudioChannel ---------------------------------------------------------------------------------

namespace {
// A null owner, or one that is not an AudioDevice, has no bank, so the record is allocated on its
// own. Both paths return a shared pointer, and the channel need not know which it got.
std::shared_ptr<AudioChannelMeterData> meterDataFor(const std::shared_ptr<AudioObject>& owner, meterModeProtocol* channel) {
    if (auto* device = dynamic_cast<AudioDevice*>(owner.get())) return device->meterDataBank().take(channel);
    return std::make_shared<AudioChannelMeterData>(channel);
}
}  // namespace

// A null owner gives object ID 0. The raw this handed to the meter data is only stored during
// construction, because the channel is not complete yet.
AudioChannel::AudioChannel(const std::shared_ptr<AudioObject>& owner, uint32_t element)
    : AudioObject(owner ? owner->audioObjectID() : 0),
      element(element),
      _owner(owner),
      _metering(meterDataFor(owner, this)) {}

AudioChannel::~AudioChannel() = default;

std::shared_ptr<AudioChannel> AudioChannel::make(const std::shared_ptr<AudioObject>& owner, uint32_t element) {
    return makeStarted<AudioChannel>(owner, element);
}

// Runs from makeStarted() once a shared_ptr owns the channel, because shared_from_this() fails
// inside the constructor. trim() relies on the range made here.
void AudioChannel::start() {
    _trimRange = CoreAudioValueProperty<AudioValueRange>::make(shared_from_this(), cat::kTrimRange);
}

// Fills in the channel's own scope and element first, then lets the owner form the address. With
// the owner gone, the same three values are returned as they are.
AudioObjectPropertyAddress AudioChannel::audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                                    std::optional<uint32_t> el) const {
    const uint32_t s = scope.value_or(defaultScope());
    const uint32_t e = el.value_or(element);
    if (auto owner = _owner.lock()) return owner->audioObjectPropertyAddress(selector, s, e);
    return {selector, s, e};
}

std::shared_ptr<CoreAudioValueProperty<uint32_t>> AudioChannel::moduleIndex() { return lazy(_moduleIndex, cat::kModuleIndex); }

std::shared_ptr<CoreAudioRangedFloat64Property> AudioChannel::trim() {
    // Passes the range property itself rather than its present value, so start() must have run
    // before this.
    if (!_trim) _trim = CoreAudioRangedFloat64Property::makeFollowingRange(shared_from_this(), cat::kTrim, _trimRange);
    return _trim;
}

// Hold modes belong to the device, so its channels share one setting. The result is empty when the
// owner is gone or is not a device.
std::optional<meterMode> AudioChannel::peakMode() {
    auto device = std::dynamic_pointer_cast<AudioDevice>(_owner.lock());
    return device ? device->peakHoldMode()->mode() : std::nullopt;
}

std::optional<meterMode> AudioChannel::overMode() {
    auto device = std::dynamic_pointer_cast<AudioDevice>(_owner.lock());
    return device ? device->overHoldMode()->mode() : std::nullopt;
}

// ---- AudioInputChannel ----------------------------------------------------------------------------

// One slider per mix, on the channel's owner (a device or unit) at the mixer element.
template <typename Make>
static std::vector<std::shared_ptr<SliderPropertyProtocol>> perMix(const std::shared_ptr<AudioObject>& owner,
                                                                   uint32_t element, Make make) {
    // The position in the list is the mixer number: entry 2 addresses mixer 2 for this channel. An
    // owner that is not a device gives an empty list.
    std::vector<std::shared_ptr<SliderPropertyProtocol>> list;
    auto device = std::dynamic_pointer_cast<AudioDevice>(owner);
    if (!device) return list;
    const int mixers = device->numberOfMixers();
    for (int m = 0; m < mixers; ++m) list.push_back(make(device, cat::mixerElement(static_cast<uint32_t>(m), element)));
    return list;
}

// Builds a fresh list at each call; faders() is the caching way in. The properties live on the
// device, with the mixer and channel folded into the element number.
std::vector<std::shared_ptr<SliderPropertyProtocol>> AudioInputChannel::CreateFaders() {
    return perMix(owner(), element, [](const std::shared_ptr<AudioDevice>& device, uint32_t el) {
        return std::shared_ptr<SliderPropertyProtocol>(CoreAudioMixerFaderProperty::make(device, cat::kMixerFader, el));
    });
}

std::vector<std::shared_ptr<SliderPropertyProtocol>> AudioInputChannel::CreatePans() {
    return perMix(owner(), element, [](const std::shared_ptr<AudioDevice>& device, uint32_t el) {
        // The pan range is fixed at -64 to 64 here, unlike the trim, whose range is itself a
        // property.
        return std::shared_ptr<SliderPropertyProtocol>(
            CoreAudioRangedFloat64Property::make(device, cat::kMixerPan, AudioValueRange{-64.0, 64.0}, el));
    });
}

// The mixer count is read at the first call and the list then stays, even if it is empty.
const std::vector<std::shared_ptr<SliderPropertyProtocol>>& AudioInputChannel::faders() {
    if (!_faders) _faders = CreateFaders();
    return *_faders;
}

const std::vector<std::shared_ptr<SliderPropertyProtocol>>& AudioInputChannel::pans() {
    if (!_pans) _pans = CreatePans();
    return *_pans;
}

const std::vector<std::shared_ptr<ZelmarMixerMuteControl>>& AudioInputChannel::mutes() {
    if (!_mutes) {
        // Sets the list before looking for the device, so that an owner that is not a device
        // leaves an empty list for the return below to dereference.
        _mutes.emplace();
        auto self = std::static_pointer_cast<AudioInputChannel>(shared_from_this());
        if (auto device = std::dynamic_pointer_cast<AudioDevice>(owner())) {
            const int mixers = device->numberOfMixers();
            for (int m = 0; m < mixers; ++m) _mutes->push_back(ZelmarMixerMuteControl::make(self, m));
        }
    }
    return *_mutes;
}

std::shared_ptr<ZelmarMixerSoloControl> AudioInputChannel::solo() {
    if (!_solo) _solo = ZelmarMixerSoloControl::make(std::static_pointer_cast<AudioInputChannel>(shared_from_this()));
    return _solo;
}

std::shared_ptr<CoreAudioStringProperty> AudioInputChannel::bottomLabel() {
    // Made on the owner rather than on the channel, so the channel's element has to be passed
    // explicitly.
    if (!_bottomLabel) _bottomLabel = CoreAudioStringProperty::make(owner(), cat::kBottomLabel, element, std::nullopt);
    return _bottomLabel;
}

std::shared_ptr<InputGainControl> AudioInputChannel::gain() {
    if (!_gain) _gain = InputGainControl::make(shared_from_this(), element);
    return _gain;
}

std::shared_ptr<CoreAudioGroupProperty> AudioInputChannel::group() {
    if (!_group) _group = CoreAudioGroupProperty::make(shared_from_this());
    return _group;
}

// Empty means the choice has no value at present. ID 0 is off, and any other ID counts as on.
std::optional<bool> AudioInputChannel::softLimitEnable() {
    const auto& id = softLimit()->currentID()->value();
    if (!id) return std::nullopt;
    return *id != 0;
}

// An empty argument changes nothing. Off writes ID 0 on every model, while the ID for on differs
// by model and so needs the device; without one, nothing is written.
void AudioInputChannel::setSoftLimitEnable(std::optional<bool> on) {
    if (!on) return;
    uint32_t id = 0;
    if (*on) {
        auto device = std::dynamic_pointer_cast<AudioDevice>(owner());
        if (!device) return;
        id = catalogue::modelFacts(device->zelmarModel()).softLimitOnChoice;
    }
    softLimit()->currentID()->setValue(id);
}

// Choice 3 is a microphone and 4 an instrument; any other ID reads as line. A channel that is not
// analog, or a choice without a value, gives an empty result.
std::optional<AnalogInputType> AudioInputChannel::analogInputType() {
    if (hardwareType != HardwareChannelType::isAnalog) return std::nullopt;
    const auto& id = inputType()->currentID()->value();
    if (!id) return std::nullopt;
    if (*id == 3) return AnalogInputType::isMic;
    if (*id == 4) return AnalogInputType::isInstrument;
    return AnalogInputType::isLine;
}

// Looks at the names of the choices on offer, not at the current one, so it tells what the input
// can be set to. The answer is kept from the first call.
bool AudioInputChannel::isMicPreChannel() {
    if (!_isMicPreChannel) {
        const auto names = inputType()->selections();
        bool mic = false;
        if (names)
            for (const auto& n : *names) mic = mic || n == "Mic" || n == "Instrument";
        _isMicPreChannel = mic;
    }
    return *_isMicPreChannel;
}

// Needs an input that can be a mic or instrument, is set to one of them now, and is enabled. An
// unknown type counts as not focusable.
bool AudioInputChannel::focusable() {
    if (!isMicPreChannel()) return false;
    const auto type = analogInputType();
    if (!type || *type == AnalogInputType::isLine) return false;
    return enabled()->value() == true;
}

// Steps from the level last known and does nothing without one. Both parts become double before
// the addition, so a level of 10 and a step of -3 give 7 whatever type the level has.
void AudioInputChannel::increment(int step) {
    auto g = gain();
    const auto& level = g->Level_()->value();
    if (!level) return;
    g->setValue(static_cast<double>(*level) + static_cast<double>(step));
}

// ---- AudioOutputChannel ---------------------------------------------------------------------------

std::shared_ptr<CoreAudioNestedProperty> AudioOutputChannel::source() {
    // Element 0 is no output of a pair: it has no source (it would read and write that of
    // outputs 1 and 2).
    if (element == 0) return nullptr;
    // The pair element stands for both outputs of a pair, so outputs 1 and 2 address the same
    // source through their own property objects.
    if (!_source)
        _source = CoreAudioNestedProperty::make(shared_from_this(), cat::kSource, cat::outputPairElement(element), std::nullopt);
    return _source;
}

namespace {
std::optional<uint32_t> mainOutModeID(const std::shared_ptr<AudioObject>& owner) {
    auto device = std::dynamic_pointer_cast<AudioDevice>(owner);
    if (!device) return std::nullopt;
    return device->mainOutMode()->currentID()->value();
}
}  // namespace

// The table gives, for each main output mode, how many outputs feed speakers, counted from 1. In
// mode 5 that is 8, so output 8 is active and output 9 is not. An unknown or unlisted mode makes
// no output active.
bool AudioOutputChannel::isActiveSpeakerChannel() {
    const auto id = mainOutModeID(owner());
    if (!id) return false;
    static const std::map<uint32_t, uint32_t> speakerOutputs{{1, 2}, {2, 4}, {3, 6}, {4, 6}, {5, 8}, {6, 10}, {7, 12}};
    auto it = speakerOutputs.find(*id);
    if (it == speakerOutputs.end()) return false;
    return element >= 1 && element <= it->second;
}

// Outputs above 6 are answered without reading the mode, and an unknown mode leaves the source
// available.
bool AudioOutputChannel::sourceIsAvailable() {
    if (element > 6) return true;
    const auto id = mainOutModeID(owner());
    if (!id) return true;
    // The outputs of the alternate speaker sets (3-4, and 5-6 with three sets) play the main output.
    const uint32_t sets = cat::speakerSetsFed(*id);
    // With three sets 2 * 3 = 6, so outputs 3 to 6 have no source of their own; with two sets only
    // 3 and 4. One set gives 2, which rules out nothing.
    return !(sets != 0 && element >= 3 && element <= 2 * sets);
}

}  // namespace zelmar

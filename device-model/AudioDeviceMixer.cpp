// AudioDevice: pre-fader switches, soft-mute re-evaluation, bulk actions, meter clearing and the
// removal of an offline unit.

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar {

namespace cat = catalogue;

// The list is built once, with one switch per mixer in mixer order, so entry m belongs to mixer m.
// The number of mixers is taken when the list is built; a later change of that number does not
// resize it. A list built while there are no mixers is kept too, as the optional is filled before
// the loop runs.
const std::vector<std::shared_ptr<CoreAudioMixPreFaderBool>>& AudioDevice::mixerPreFaders() {
    if (!_mixerPreFaders) {
        _mixerPreFaders.emplace();
        const int mixers = numberOfMixers();
        for (int m = 0; m < mixers; ++m)
            _mixerPreFaders->push_back(
                CoreAudioMixPreFaderBool::make(shared_from_this(), cat::kMixPreFader, cat::mixElement(static_cast<uint32_t>(m))));
    }
    return *_mixerPreFaders;
}

void AudioDevice::updateAllMuteStates() {
    // The units, and below them the channels and mutes, are copied before each loop, so a list
    // that is replaced or grown while mute states are worked out does not break the iteration. A
    // unit whose parent is gone is passed over, and a device without sub-devices does nothing
    // here.
    const auto units = subDevices;
    for (const auto& unit : units) {
        auto parent = unit->parentDevice();
        if (!parent) continue;
        const auto channels = parent->mixerChannels();
        for (const auto& channel : channels) {
            const auto mutes = channel->mutes();
            for (const auto& mute : mutes) mute->updateMuteStateForSoloChange();
        }
    }
}

namespace {

// Visible mixer inputs: the master always (when `withMaster`), any other only while "ZFMv" reads true.
InputChannelList visibleMixerInputs(AudioDevice& device, bool withMaster) {
    InputChannelList list;
    const auto channels = device.mixerChannels();
    for (const auto& c : channels) {
        if (c->hardwareType == HardwareChannelType::isMaster) {
            if (withMaster) list.push_back(c);
            continue;
        }
        // The comparison with true passes over a channel whose switch has no value as well as one
        // that reads false.
        if (c->enabled()->value() == true) list.push_back(c);
    }
    return list;
}

// The inputs that the bulk trim and reference actions apply to. Playback and master channels are
// left out by hardware type; the visible switch plays no part, so a hidden input is still
// included.
InputChannelList referenceInputs(AudioDevice& device) {
    InputChannelList list;
    for (const auto& c : device.inputChannels())
        if (c->hardwareType != HardwareChannelType::isPlayBack && c->hardwareType != HardwareChannelType::isMaster)
            list.push_back(c);
    return list;
}

// The ID as the selection's value, when the selection offers it.
void selectIfOffered(const std::shared_ptr<CoreAudioTripletProperty>& selection, uint32_t id) {
    // An ID that is not offered, or a list that cannot be had, leaves the current selection as it
    // is. With 1, 2 and 3 on offer, an ID of 2 is written and an ID of 5 is dropped without notice
    // to the caller.
    const auto ids = selection->ids();
    if (!ids || std::find(ids->begin(), ids->end(), id) == ids->end()) return;
    selection->currentID()->setValue(id);
}

// Entry `index` of a per-mix list, when it exists.
template <typename T>
std::shared_ptr<T> entry(const std::vector<std::shared_ptr<T>>& list, int index) {
    // In a list of two, indexes 0 and 1 give an entry, while -1 and 2 give null, which the callers
    // take as "skip this channel".
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    return list[static_cast<size_t>(index)];
}

// A level's resting value (0), unless `writable` refuses the level.
template <typename T>
void restingLevel(const std::shared_ptr<T>& level, const AudioDevice::Writable& writable) {
    // An empty `writable` admits each level; otherwise it is asked before the write, and a refusal
    // leaves the level at its present value.
    if (level && (!writable || writable(level.get()))) level->setValue(0.0);
}

}  // namespace

void AudioDevice::soloAll(soloState state) {
    // Solo goes to the visible inputs without the master, whereas muteAll includes the master.
    for (const auto& c : visibleMixerInputs(*this, false)) c->solo()->setValue(state);
}

void AudioDevice::muteAll(muteState state, int muteChannel) {
    // `muteChannel` is the index in each channel's own mute list, which has one control per mix; a
    // channel with a shorter list is skipped.
    for (const auto& c : visibleMixerInputs(*this, true))
        if (auto mute = entry(c->mutes(), muteChannel)) mute->setValue(state);
}

void AudioDevice::defaultAllFaders(int mix, const Writable& writable) {
    for (const auto& c : visibleMixerInputs(*this, true))
        if (auto fader = entry(c->faders(), mix)) restingLevel(fader, writable);
}

void AudioDevice::defaultAllPans(int mix, const Writable& writable) {
    for (const auto& c : visibleMixerInputs(*this, true))
        if (auto pan = entry(c->pans(), mix)) restingLevel(pan, writable);
}

void AudioDevice::defaultAllInputTrims(const Writable& writable) {
    for (const auto& c : referenceInputs(*this)) restingLevel(c->trim(), writable);
}

void AudioDevice::defaultAllOutputTrims(const Writable& writable) {
    const auto outputs = outputChannels();
    for (const auto& c : outputs) restingLevel(c->trim(), writable);
}

void AudioDevice::setAllInAnalogReferences(uint32_t id) {
    for (const auto& c : referenceInputs(*this)) selectIfOffered(c->inputType(), id);
}

void AudioDevice::setAllInDigitalReferences(uint32_t id) {
    for (const auto& c : referenceInputs(*this)) selectIfOffered(c->digitalRefLevel(), id);
}

void AudioDevice::setAllOutAnalogReferences(uint32_t id) {
    const auto outputs = outputChannels();
    for (const auto& c : outputs) {
        // The offered IDs are looked at before the unity gain, so an output that does not offer
        // the ID is left without a gain read.
        const auto ids = c->outputType()->ids();
        if (!ids || std::find(ids->begin(), ids->end(), id) == ids->end()) continue;
        if (!c->unityGain()->value()) selectIfOffered(c->outputType(), id);
    }
}

void AudioDevice::setAllOutGuitarReferences(uint32_t id) {
    const auto outputs = outputChannels();
    for (const auto& c : outputs) {
        const auto ids = c->outputType()->ids();
        if (!ids || std::find(ids->begin(), ids->end(), id) == ids->end()) continue;
        if (c->unityGain()->value()) selectIfOffered(c->outputType(), id);
    }
}

// Clears the held marks in the metering lists that already exist; a list whose optional is unset
// is not made for this. Mixer lists are indexed by mixer first and side second, the others by side
// alone. The channels' own meters follow, whichever lists exist.
void AudioDevice::clearMetersUI() {
    // Only entries that exist are cleared: a whole device's own lists are empty.
    auto clear = [](std::optional<MeterList>& list, size_t side) {
        if (list && side < list->size()) (*list)[side].clearOversAndPeaks();
    };
    for (size_t side = 0; side < 2; ++side) {
        clear(_mainOutMetering, side);
        clear(_altOutMetering, side);
        clear(_hp1MonitorMetering, side);
        clear(_hp2MonitorMetering, side);
        if (_mixerMetering) {
            const int mixers = numberOfMixers();
            // Both bounds are needed, since the list may be shorter than the mixer count: with 4
            // mixers and 2 entries, only 0 and 1 are visited.
            for (int i = 0; i < mixers && static_cast<size_t>(i) < _mixerMetering->size(); ++i)
                if (side < (*_mixerMetering)[static_cast<size_t>(i)].size())
                    (*_mixerMetering)[static_cast<size_t>(i)][side].clearOversAndPeaks();
        }
    }
    for (const auto& c : mixerChannels()) c->metering().clearOversAndPeaks();
    for (const auto& c : outputChannels()) c->metering().clearOversAndPeaks();
}

bool AudioDevice::deleteOfflineDevice() {
    auto flag = offline();
    // A flag without a value counts as not offline, so no command goes out for it. False therefore
    // means either that nothing was sent or that the write returned an error.
    if (flag->value() != true) return false;
    const auto& raw = flag->theUInt32Property();
    // Written straight (not through the cached value, which may already read as the code), so
    // that the caller learns whether the plug-in took the command.
    return setValue(cat::kOfflineUnitDeleteCode, raw->selector(), raw->element(), raw->scope()) == 0;
}

}  // namespace zelmar

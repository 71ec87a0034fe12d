// AudioDevice: channel lists, mixer and focus lists, monitors, control focus and master mute.

#include "catalogue/ChannelSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelFacts.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar {

namespace cat = catalogue;
using namespace platform;

namespace {

// The kind of one channel as the plug-in reports it ("ZFC3" in the envelope, exactly 4 bytes).
std::optional<uint32_t> readChannelKind(AudioObject& device, uint32_t scope, uint32_t element) {
    // The answer comes back as a property-list reference whose envelope wraps the raw bytes. A
    // failed read, a missing envelope or a payload that isn't data all give nullopt, which the
    // scans below take as the end of the channels.
    const auto address = device.audioObjectPropertyAddress(cat::kChannelType, scope, element);
    PlistRef ref;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(device.audioObjectID(), &address, 0, nullptr, &size, &ref) != 0) return std::nullopt;
    const PlistValue* payload = envelopePayload(ref);
    if (!payload || !payload->data()) return std::nullopt;
    return fromBytes<uint32_t>(*payload->data());
}

// Mixer and focus lists leave out an even input whose guitar flag reads false.
bool keep(AudioInputChannel& channel) {
    // Only a flag that was read and is false drops a channel: with it, element 4 goes and element
    // 3 stays. An unreadable flag keeps both.
    const auto guitar = channel.isGuitarChannel()->value();
    return !(guitar && !*guitar && channel.element % 2 == 0);
}

}  // namespace

// ---- Outputs --------------------------------------------------------------------------------------

// Output discovery: channel numbers 1, 2, ... while "ZFC3" answers a known kind; the channels of
// one kind, in number order.
static OutputChannelList discoverOutputs(const std::shared_ptr<AudioObject>& owner, uint32_t wanted,
                                         HardwareChannelType type) {
    OutputChannelList list;
    // The scan has no upper bound of its own: the first number without a known kind ends it, so
    // channels beyond a gap are not found.
    for (uint32_t n = 1;; ++n) {
        const auto kind = readChannelKind(*owner, cat::kScopeOutput, n);
        if (!kind || (*kind != cat::kChannelAnalog && *kind != cat::kChannelDigital && *kind != cat::kChannelPlayback))
            break;
        // Another known kind is passed over without ending the scan, so a channel keeps its
        // device-wide number. With kinds analog, analog, digital, a search for digital gives one
        // channel with element 3.
        if (*kind != wanted) continue;
        auto channel = AudioOutputChannel::make(owner, n);
        channel->hardwareType = type;
        list.push_back(channel);
    }
    return list;
}

OutputChannelList AudioDevice::createAnalogOutputChannels() {
    return discoverOutputs(shared_from_this(), cat::kChannelAnalog, HardwareChannelType::isAnalog);
}

OutputChannelList AudioDevice::createDigitalOutputChannels() {
    OutputChannelList list = discoverOutputs(shared_from_this(), cat::kChannelDigital, HardwareChannelType::isDigital);
    // In a multi-unit system only a larger unit keeps its first two digital outputs.
    bool multiUnit = isMultiUnitSystem();
    // For a unit it is the parent's answer that counts, replacing the one read above. A unit whose
    // parent is gone keeps its full digital list.
    if (auto* unit = dynamic_cast<AudioSubDevice*>(this)) {
        auto parent = unit->parentDevice();
        if (!parent) return list;
        multiUnit = parent->isMultiUnitSystem();
    }
    if (!multiUnit) return list;
    // Both conditions must hold: a model with the flag but fewer than two digital outputs falls
    // through to the empty list, never to a single channel.
    if (catalogue::modelFacts(zelmarModel()).digitalPairInMultiUnit && list.size() >= 2) return {list[0], list[1]};
    return {};
}

const OutputChannelList& AudioDevice::analogOutputChannels() {
    // The optional tells "not built yet" from "built and empty", so a device without analog
    // outputs is not scanned again on each call.
    if (!_analogOutputChannels) _analogOutputChannels = createAnalogOutputChannels();
    return *_analogOutputChannels;
}

const OutputChannelList& AudioDevice::digitalOutputChannels() {
    if (!_digitalOutputChannels) _digitalOutputChannels = createDigitalOutputChannels();
    return *_digitalOutputChannels;
}

const OutputChannelList& AudioDevice::outputChannels() {
    if (!_outputChannels) {
        // This is a copy, so appending the digital outputs leaves the cached analog list as it is.
        // Analog before digital is also the order in which metering assigns the block's output
        // words.
        OutputChannelList list = analogOutputChannels();
        const auto& digital = digitalOutputChannels();
        list.insert(list.end(), digital.begin(), digital.end());
        _outputChannels = std::move(list);
    }
    return *_outputChannels;
}

OutputChannelList AudioDevice::createTopOutputPageChannels() {
    OutputChannelList list = analogOutputChannels();
    const auto& digital = digitalOutputChannels();
    // The first two digital outputs, as many of them as there are.
    for (size_t i = 0; i < 2 && i < digital.size(); ++i) list.push_back(digital[i]);
    return list;
}

OutputChannelList AudioDevice::createBottomOutputPageChannels() {
    const auto& digital = digitalOutputChannels();
    // The guard keeps begin() + 2 within the list. With five digital outputs the top page takes
    // the first two and this page the other three; with two or fewer it is empty.
    if (digital.size() <= 2) return {};
    return OutputChannelList(digital.begin() + 2, digital.end());
}

const OutputChannelList& AudioDevice::topOutputPageChannels() {
    if (!_topOutputPageChannels) _topOutputPageChannels = createTopOutputPageChannels();
    return *_topOutputPageChannels;
}

const OutputChannelList& AudioDevice::bottomOutputPageChannels() {
    if (!_bottomOutputPageChannels) _bottomOutputPageChannels = createBottomOutputPageChannels();
    return *_bottomOutputPageChannels;
}

// ---- Inputs ---------------------------------------------------------------------------------------

InputChannelList AudioDevice::createInputChannels() {
    InputChannelList list;
    auto add = [&](uint32_t element, HardwareChannelType type) {
        auto channel = AudioInputChannel::make(shared_from_this(), element);
        channel->hardwareType = type;
        list.push_back(channel);
    };
    // 1. Analog inputs while the kind reads 1.
    bool further = false;
    for (;;) {
        // Only analog inputs have been added so far, so the list size plus one is also the next
        // element number to ask for.
        const auto n = static_cast<uint32_t>(list.size() + 1);
        const auto kind = readChannelKind(*this, cat::kScopeInput, n);
        if (kind == cat::kChannelAnalog) {
            add(n, HardwareChannelType::isAnalog);
            continue;
        }
        // Records why the scan stopped: at another known kind, which means more inputs follow, or
        // at a failed or unknown answer, which means none do. An empty optional compares unequal
        // to both constants.
        further = kind == cat::kChannelDigital || kind == cat::kChannelPlayback;
        break;
    }
    // Taken before the padding, because blanks lengthen the list without using up element numbers.
    // With 4 analog inputs and 8 analog outputs, 4 blanks are added and the next scan still starts
    // at element 5, not 9.
    const auto analogInputs = static_cast<uint32_t>(list.size());
    // 2. Blank channels, so the inputs line up with the analog outputs.
    size_t analogOutputs = 0;
    for (const auto& output : outputChannels()) analogOutputs += output->hardwareType == HardwareChannelType::isAnalog;
    while (list.size() < analogOutputs) add(cat::kBlankChannelElement, HardwareChannelType::isBlank);
    // 3. Digital, playback (and further analog) inputs from where the analog scan stopped.
    if (further) {
        for (uint32_t n = analogInputs + 1;; ++n) {
            const auto kind = readChannelKind(*this, cat::kScopeInput, n);
            if (kind == cat::kChannelDigital) add(n, HardwareChannelType::isDigital);
            else if (kind == cat::kChannelAnalog) add(n, HardwareChannelType::isAnalog);
            else if (kind == cat::kChannelPlayback) add(n, HardwareChannelType::isPlayBack);
            else break;
        }
    }
    // 4. The master input.
    add(cat::kMasterInputElement, HardwareChannelType::isMaster);
    return list;
}

const InputChannelList& AudioDevice::inputChannels() {
    if (!_inputChannels) _inputChannels = createInputChannels();
    return *_inputChannels;
}

std::shared_ptr<AudioChannel> AudioDevice::siblingChannel(const std::shared_ptr<AudioChannel>& channel) {
    if (!channel) return nullptr;
    // Blanks all carry the same element number, so a search by number could not tell them apart;
    // each one is its own sibling.
    if (channel->hardwareType == HardwareChannelType::isBlank) return channel;
    const uint32_t e = channel->element;
    // Zero counts as even, so without this check e - 1 would wrap round to the largest uint32_t.
    if (e == 0) return nullptr;
    // Pairs are an odd number and the even one after it: 1 with 2, 5 with 6.
    const uint32_t partner = e % 2 ? e + 1 : e - 1;
    // Inputs and outputs are numbered separately, each from 1, so the partner is looked up only in
    // the channel's own direction. A channel without a partner in that list gives nullptr.
    if (std::dynamic_pointer_cast<AudioOutputChannel>(channel)) {
        for (const auto& c : outputChannels())
            if (c->element == partner) return c;
        return nullptr;
    }
    for (const auto& c : inputChannels())
        if (c->element == partner) return c;
    return nullptr;
}

// ---- Mixer inputs ---------------------------------------------------------------------------------

InputChannelList AudioDevice::createMixerChannels() {
    InputChannelList analog, digital, playback, master;
    // Counted from the unit list itself. With no units every part stays empty, and so does the
    // result.
    const bool multiUnit = subDevices.size() >= 2;
    for (size_t k = 0; k < subDevices.size(); ++k) {
        auto& unit = subDevices[k];
        const auto& inputs = unit->inputChannels();
        // Playback and master inputs come from the first unit alone, so the mixer shows one set
        // however many units there are.
        if (k == 0)
            for (const auto& c : inputs) {
                if (c->hardwareType == HardwareChannelType::isPlayBack) playback.push_back(c);
                if (c->hardwareType == HardwareChannelType::isMaster) master.push_back(c);
            }
        for (const auto& c : inputs)
            if (c->hardwareType == HardwareChannelType::isAnalog && keep(*c)) analog.push_back(c);
        if (multiUnit) {
            if (catalogue::modelFacts(unit->zelmarModel()).digitalPairInMultiUnit) {
                InputChannelList unitDigital;
                for (const auto& c : inputs)
                    if (c->hardwareType == HardwareChannelType::isDigital) unitDigital.push_back(c);
                // The pair goes into the analog part, right behind its own unit's analog inputs.
                // Two such units with 8 kept inputs each give 8 + 2, 8 + 2, then the first unit's
                // playback and master inputs.
                if (unitDigital.size() >= 2) analog.insert(analog.end(), unitDigital.begin(), unitDigital.begin() + 2);
            }
        } else {
            for (const auto& c : inputs)
                if (c->hardwareType == HardwareChannelType::isDigital) digital.push_back(c);
        }
    }
    InputChannelList list = analog;
    for (auto* part : {&digital, &playback, &master}) list.insert(list.end(), part->begin(), part->end());
    return list;
}

void AudioDevice::unitsChanged() {
    // Resetting destroys the stored vectors, so a reference obtained earlier from mixerChannels()
    // or focusChannels() must not be used after this call. The per-unit channel lists stay as they
    // are.
    _mixerChannels.reset();
    _focusChannels.reset();
}

const InputChannelList& AudioDevice::mixerChannels() {
    if (!_mixerChannels) _mixerChannels = createMixerChannels();
    return *_mixerChannels;
}

// ---- Monitors -------------------------------------------------------------------------------------

std::shared_ptr<MonitorControl> AudioDevice::monitor(std::shared_ptr<MonitorControl>& slot, uint32_t el, uint32_t dest,
                                                     const char* name, MonitorControlType type, int index) {
    // The remaining arguments count only on the first call for a slot; later calls return the
    // monitor already made.
    if (!slot) slot = MonitorControl::make(shared_from_this(), el, dest, name, type, index);
    return slot;
}

std::shared_ptr<MonitorControl> AudioDevice::mainOut() {
    return monitor(_mainOut, cat::kMonitorMain, cat::kDestinationMain, "Main", MonitorControlType::Main, 0);
}
std::shared_ptr<MonitorControl> AudioDevice::hp1Monitor() {
    return monitor(_hp1Monitor, cat::kMonitorHP1, cat::kDestinationHP1, "HP1", MonitorControlType::Headphones, 0);
}
std::shared_ptr<MonitorControl> AudioDevice::hp2Monitor() {
    return monitor(_hp2Monitor, cat::kMonitorHP2, cat::kDestinationHP2, "HP2", MonitorControlType::Headphones, 1);
}

std::vector<std::shared_ptr<MonitorControl>> AudioDevice::createMonitorControls() {
    std::vector<std::shared_ptr<MonitorControl>> list;
    // A headphone output is listed only if its level has a value at this moment, while the main
    // output is always listed. monitorControls() keeps the result, so a later change in that does
    // not alter the list.
    if (hp1Monitor()->Level_()->value()) list.push_back(hp1Monitor());
    if (hp2Monitor()->Level_()->value()) list.push_back(hp2Monitor());
    list.push_back(mainOut());
    return list;
}

const std::vector<std::shared_ptr<MonitorControl>>& AudioDevice::monitorControls() {
    if (!_monitorControls) _monitorControls = createMonitorControls();
    return *_monitorControls;
}

void AudioDevice::setMasterMute(bool mute) {
    // A false argument changes nothing: this call can mute the monitors but not unmute them.
    if (!mute) return;
    for (const auto& m : {mainOut(), hp1Monitor(), hp2Monitor()}) {
        // A monitor whose mute property holds no value is skipped, with neither a write nor a
        // notification.
        if (!m->Mute_()->value()) continue;
        m->setMute(true);
        m->notifyMuteListeners();
    }
}

// ---- Focus ----------------------------------------------------------------------------------------

FocusList AudioDevice::createFocusChannels() {
    FocusList list;
    for (auto& unit : subDevices)
        for (const auto& c : unit->inputChannels())
            if (c->hardwareType == HardwareChannelType::isAnalog && c->isMicPreChannel() && keep(*c)) list.push_back(c);
    // A second pass over the units, so that every unit's inputs come before any headphones. Two
    // units with 4 kept mic inputs and 2 headphone outputs each give positions 0 to 7, 8 to 11,
    // and 12 for the main output.
    for (auto& unit : subDevices) {
        if (unit->hp1Monitor()->Level_()->value()) list.push_back(unit->hp1Monitor());
        if (unit->hp2Monitor()->Level_()->value()) list.push_back(unit->hp2Monitor());
    }
    if (!subDevices.empty()) list.push_back(subDevices.front()->mainOut());
    // Each entry's focus number equals its list index, which setControlFocus relies on when it
    // writes an index as the focus.
    for (size_t i = 0; i < list.size(); ++i) list[i]->setFocusNumber(static_cast<int>(i));
    // With nothing chosen the focus goes to the last entry (the first unit's main output). An
    // empty list leaves the focus alone.
    if (!list.empty()) {
        auto focus = _controlFocus();
        // A focus that has no value at all differs from the "none" constant, so it is not
        // overwritten here.
        if (focus->value() == cat::kNoControlFocus)
            if (auto last = list.back()->getFocusNumber()) focus->setValue(static_cast<uint32_t>(*last));
    }
    return list;
}

const FocusList& AudioDevice::focusChannels() {
    if (!_focusChannels) _focusChannels = createFocusChannels();
    return *_focusChannels;
}

std::optional<int> AudioDevice::controlFocus() {
    // A missing value reads as 0, which callers cannot tell from a focus on the first entry.
    const auto& v = _controlFocus()->value();
    return v ? static_cast<int>(*v) : 0;
}

void AudioDevice::setControlFocus(std::optional<int> position) {
    if (position) setControlFocus(*position, 0);
}

void AudioDevice::setControlFocus(int index, int direction) {
    const int step = direction != 0 ? direction : 1;
    // Fetched before the focus is read, since building the list for the first time may itself
    // write the focus. The copy also keeps the entries alive if the cached list is reset
    // meanwhile.
    const FocusList list = focusChannels();
    const int n = static_cast<int>(list.size());
    // An empty list has nothing to focus: no write.
    if (n == 0) return;
    auto focus = _controlFocus();
    const std::optional<int64_t> current =
        focus->value() ? std::optional<int64_t>(static_cast<int64_t>(*focus->value())) : std::nullopt;
    std::optional<int> result;
    // Asking for the position already held writes it again without testing whether the entry is
    // focusable or within the list.
    if (current && index == *current) {
        result = index;
    } else {
        // Brings any index into 0 to n - 1. With n = 5, 7 becomes 2 and -1 becomes 4.
        auto wrap = [n](int candidate) { return candidate >= n ? candidate % n : candidate < 0 ? (n + candidate % n) % n : candidate; };
        int candidate = index;
        // Each entry is tried at most once, so a list with nothing focusable, or a held focus
        // outside the list, ends without a write instead of going round forever.
        for (int tries = 0; tries < n; ++tries) {
            candidate = wrap(candidate);
            if (list[static_cast<size_t>(candidate)]->focusable()) {
                result = candidate;
                break;
            }
            // Stepping back from 0 leaves a negative remainder here, which wrap() corrects at the
            // start of the next turn.
            candidate = (candidate + step) % n;
            // Coming round to the held position ends the search there. With n = 5, focus 2 and
            // index 3 stepping by 1, refusals at 3, 4, 0 and 1 leave the focus at 2.
            if (current && candidate == *current) {
                result = static_cast<int>(*current);
                break;
            }
        }
    }
    if (!result || *result < 0) return;
    focus->setValue(static_cast<uint32_t>(*result));
}

}  // namespace zelmar

// Filling a remote server's picture of its devices from the device model. Only cached values
// are read; nothing is written to a device and nothing is sent.

#include <limits>
#include <tuple>

#include "catalogue/ModelTable.h"
#include "device-model/AudioSubDevice.h"
#include "helper/network/RemoteProxyServer.h"

namespace zelmar::network {

namespace {

// A missing property and one whose value is not known both give no range; setGain then uses its
// default range.
std::optional<RemoteValueRange> rangeOf(const std::shared_ptr<CoreAudioValueProperty<AudioValueRange>>& property) {
    if (!property) return std::nullopt;
    const auto& range = property->value();
    if (!range) return std::nullopt;
    return RemoteValueRange{range->mMinimum, range->mMaximum};
}

std::optional<uint32_t> valueOf(const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& property) {
    return property ? property->value() : std::nullopt;
}

// The switch has no default case, so the compiler can warn about a model that is not listed. Such
// a model would end at Unknown, which the build-time check below refuses.
constexpr RemoteDeviceModelType modelTypeOf(ZelmarModel model) {
    switch (model) {
        case ZelmarModel::FacetA: return RemoteDeviceModelType::FacetA;
        case ZelmarModel::FacetB: return RemoteDeviceModelType::FacetB;
        case ZelmarModel::FacetC: return RemoteDeviceModelType::FacetC;
        case ZelmarModel::CantataX: return RemoteDeviceModelType::CantataX;
        case ZelmarModel::Chorale2: return RemoteDeviceModelType::Chorale2;
    }
    return RemoteDeviceModelType::Unknown;
}
// Every model's type is one a remote reads back, and its own: a model added and mapped to another
// model's type fails the build.
static_assert([] {
    for (const auto& row : catalogue::kModels) {
        const auto type = static_cast<int64_t>(modelTypeOf(row.model));
        // The lower bound is excluded as well because it is Unknown, which a known model must not
        // map to.
        if (type <= RemoteEnumRange<RemoteDeviceModelType>::first || type > RemoteEnumRange<RemoteDeviceModelType>::last) return false;
        for (const auto& other : catalogue::kModels)
            if (other.model != row.model && modelTypeOf(other.model) == modelTypeOf(row.model)) return false;
    }
    return true;
}());

// The raw speaker-set mask as the remote's speaker set; missing, 0 or above 7 give main.
RemoteSpeakerSet speakerSetOf(AudioDevice& device) {
    const auto raw = device.speakerSet()->speakerSetSelections()->value();
    if (!raw) return RemoteSpeakerSet::main;
    // Each number from 1 to 7 is an enumerator, so the range check is enough: 5 becomes mainAlt2,
    // while 8 falls outside and gives main.
    return fromRawValue<RemoteSpeakerSet>(*raw).value_or(RemoteSpeakerSet::main);
}

// Unlike rangeOf and valueOf, this does not test the pointer, so callers must pass an existing
// property.
std::optional<int64_t> indexOf(const std::shared_ptr<CoreAudioTripletProperty>& property) {
    const auto index = property->selectedIndex();
    if (!index) return std::nullopt;
    return *index;
}

// Main, HP1 and HP2: level, switches and source of one monitor.
RemoteMonitorModel monitorRecord(AudioDevice& device, MonitorControl& monitor, RemoteMonitorType type,
                                 size_t itemIndex) {
    RemoteMonitorModel record;
    record.setLevel(valueOf(monitor.Level_()), rangeOf(monitor.Range_()));
    record.mute = monitor.mute();
    record.dim = monitor.dim();
    record.sumToMono = monitor.sumToMono();
    // Every type except Main counts as a headphone here, so the Alt and SpeakerSel records are put
    // together by hand in updateRemoteDeviceOutputs instead.
    record.isHeadphone = type != RemoteMonitorType::Main;
    const auto source = monitor.source();
    record.sourceIndex = indexOf(source);
    record.sourceChoices = source->selections();
    // Without a subdevice index the record keeps its default.
    if (auto unit = device.subDeviceIndex()) record.subdeviceIndex = *unit;
    // Callers pass the size of the target list before appending, which makes this the record's
    // position in that list.
    record.itemIndex = static_cast<int64_t>(itemIndex);
    record.monitorType = type;
    record.offline = device.offline()->value();
    return record;
}

}  // namespace

// The mode is taken from the text of the selected entry, not from its number, so the order of the
// device's list does not matter. With the list "Line", "Speaker", "2 Speaker Sets", index 2 gives
// TwoSpeaker and index 3 gives Speaker. The comparison is exact, and any other text also reads as
// Speaker.
RemoteMainOutMode RemoteProxyServer::convertToRemoteMainOutMode(const std::shared_ptr<CoreAudioTripletProperty>& mode) {
    if (!mode) return RemoteMainOutMode::Speaker;
    const auto index = mode->selectedIndex();
    const auto names = mode->selections();
    // An index outside the list names nothing: the plain speaker mode.
    if (!index || !names || *index < 0 || static_cast<size_t>(*index) >= names->size()) return RemoteMainOutMode::Speaker;
    // The negative case was refused above, before the cast to an unsigned type could turn it into
    // a huge index.
    const std::string& selected = (*names)[static_cast<size_t>(*index)];
    if (selected == "Line") return RemoteMainOutMode::Line;
    if (selected == "2 Speaker Sets") return RemoteMainOutMode::TwoSpeaker;
    if (selected == "3 Speaker Sets") return RemoteMainOutMode::ThreeSpeaker;
    return RemoteMainOutMode::Speaker;
}

// Rebuilds `remoteDevice` from cached values: identity first, then outputs, then inputs. Identity
// beyond the joined names, and all inputs, come from the first device.
void RemoteProxyServer::updateRemoteDevice() {
    if (ourDevices.empty()) return;
    const auto& first = ourDevices.front();
    // Leaves the previous picture untouched until the first device's model UID and name are both
    // known.
    if (!first->modelUID()->value() || !first->name()->value()) return;
    std::tie(remoteDevice.name, remoteDevice.deviceId) = joinedNamesAndModelUIDs(ourDevices);
    const auto manufacturer = first->manufName();
    remoteDevice.manufName = manufacturer ? manufacturer->value() : std::nullopt;
    // When the model is not known, the type set earlier stays in place.
    if (const auto model = first->zelmarModel()) remoteDevice.modelType = modelTypeOf(*model);
    // The output mode and speaker set of the first device are a starting value;
    // updateRemoteDeviceOutputs overwrites them from a device with subdevice index 0, if it
    // reaches one.
    remoteDevice.mainOutMode = convertToRemoteMainOutMode(first->mainOutMode());
    remoteDevice.speakerSet = speakerSetOf(*first);
    updateRemoteDeviceOutputs();
    // Starts an empty list, which drops channels that are no longer shown. This must precede the
    // loop, because updateOrAppendInputChannel does nothing while there is no list.
    remoteDevice.inputChannels.emplace();
    const auto channels = first->mixerChannels();
    // Skipped slots still advance `p`, so the stored positions stay those of the full mixer list
    // and may have gaps.
    for (size_t p = 0; p < channels.size(); ++p) {
        const auto& channel = channels[p];
        if (!channel || channel->hardwareType != HardwareChannelType::isAnalog) continue;
        if (channel->enabled()->value() == false) continue;  // hidden from the mixer; unread counts as shown
        updateRemoteDeviceInput(static_cast<int64_t>(p));
    }
}

// Empties the four lists, then refills them in device order, so records of several devices end up
// side by side in one list.
void RemoteProxyServer::updateRemoteDeviceOutputs() {
    auto& mainOuts = remoteDevice.mainOuts.emplace();
    auto& hp1Outs = remoteDevice.hp1Outs.emplace();
    auto& hp2Outs = remoteDevice.hp2Outs.emplace();
    auto& altOuts = remoteDevice.altOuts.emplace();
    for (const auto& device : ourDevices) {
        // Ends the whole walk, not just this device: the lists keep what earlier devices supplied,
        // and later devices add nothing.
        if (!device->modelUID()->value() || !device->name()->value()) return;
        const auto auxSource = device->auxOutSource();
        // A device without a subdevice index counts as unit 0 and so supplies the device-wide
        // settings too.
        if (device->subDeviceIndex().value_or(0) == 0) {
            remoteDevice.talkbackOn = device->talkBackOn()->value();
            remoteDevice.mainOutMode = convertToRemoteMainOutMode(device->mainOutMode());
            remoteDevice.speakerSet = speakerSetOf(*device);
            const auto mode = remoteDevice.mainOutMode;
            // The selector record is added in three-speaker mode, and in two-speaker mode only if
            // the aux output offers no source choices. It goes in ahead of this device's Alt
            // record: with ThreeSpeaker and aux choices on a first device, the selector takes
            // place 0 and the Alt record gets `itemIndex` 1.
            if (mode == RemoteMainOutMode::ThreeSpeaker ||
                (mode == RemoteMainOutMode::TwoSpeaker && !auxSource->selections())) {
                RemoteMonitorModel selector;
                selector.isHeadphone = false;
                selector.subdeviceIndex = 0;
                selector.monitorType = RemoteMonitorType::SpeakerSel;
                selector.offline = device->offline()->value();
                altOuts.push_back(selector);
            }
        }
        // Either a known level or a selected source is enough for a main output. The test is for
        // presence, so a level of 0 still counts.
        const auto main = device->mainOut();
        if (valueOf(main->Level_()) || main->source()->selectedIndex())
            mainOuts.push_back(monitorRecord(*device, *main, RemoteMonitorType::Main, mainOuts.size()));
        if (auto choices = auxSource->selections()) {
            RemoteMonitorModel alt;
            alt.isHeadphone = false;
            alt.sourceIndex = indexOf(auxSource);
            alt.sourceChoices = std::move(choices);
            if (auto unit = device->subDeviceIndex()) alt.subdeviceIndex = *unit;
            alt.itemIndex = static_cast<int64_t>(altOuts.size());
            alt.monitorType = RemoteMonitorType::Alt;
            alt.offline = device->offline()->value();
            altOuts.push_back(std::move(alt));
        }
        // A headphone output needs a known level; unlike for the main output, a selected source
        // alone does not add it.
        const auto hp1 = device->hp1Monitor();
        if (valueOf(hp1->Level_())) hp1Outs.push_back(monitorRecord(*device, *hp1, RemoteMonitorType::HP1, hp1Outs.size()));
        const auto hp2 = device->hp2Monitor();
        if (valueOf(hp2->Level_())) hp2Outs.push_back(monitorRecord(*device, *hp2, RemoteMonitorType::HP2, hp2Outs.size()));
    }
}

// Builds a fresh record for one mixer slot and merges it into `remoteDevice`, so it serves both
// the full rebuild and the refresh of a single channel. False means that there is no channel at
// that index. The analog and enabled tests are made by updateRemoteDevice, not here.
bool RemoteProxyServer::updateRemoteDeviceInput(int64_t index) {
    if (ourDevices.empty()) return false;
    // Refusing negative and too large numbers here means setMixIndex never has to clamp, so a
    // record cannot land on another channel's position.
    if (index < 0 || index > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return false;
    const auto channels = ourDevices.front()->mixerChannels();
    if (static_cast<uint64_t>(index) >= channels.size()) return false;
    const auto& channel = channels[static_cast<size_t>(index)];
    if (!channel) return false;

    RemoteChannelModel record;
    record.element = channel->element;
    record.setMixIndex(index);
    record.name = channel->topLabel()->value();
    record.isInput = true;
    const auto owner = std::dynamic_pointer_cast<AudioDevice>(channel->owner());
    // An owner that is missing or not an AudioDevice, and an owner whose state is unknown, all
    // count as offline.
    record.offline = owner ? owner->offline()->value().value_or(true) : true;
    // Converted by number, so the device model's enumeration has to be numbered like the remote
    // one; a number outside the remote range leaves the field absent.
    record.hardwareType = fromRawValue<RemoteHardwareChannelType>(static_cast<int64_t>(channel->hardwareType));
    if (const auto type = channel->analogInputType())
        record.analogInputType = fromRawValue<RemoteAnalogInputType>(static_cast<int64_t>(*type));
    const auto inputType = channel->inputType();
    record.inputTypeIndex = indexOf(inputType);
    record.inputTypeChoices = inputType->selections();
    const auto gain = channel->gain();
    const auto level = valueOf(gain->Level_());
    // An unknown level is passed on as absent, which setGain records as 0 in both gain fields.
    record.setGain(level ? std::optional<double>(*level) : std::nullopt, rangeOf(gain->Range_()));
    record.phaseInvert = channel->phaseInvert()->value();
    record.phantomPower = channel->phantomPower()->value();
    // The remote sees only on or off: selection 0 is off, any higher one is on, and an unknown
    // selection leaves the field absent.
    if (const auto softLimit = channel->softLimit()->selectedIndex()) record.softLimit = *softLimit > 0;
    record.group = channel->group()->value();
    record.highPassFilter = channel->highPassFilter()->value();
    record.insertEnable = channel->insertEnable()->value();
    // Merged by `mixIndex`, so a repeated call for the same slot replaces its record instead of
    // adding a second one.
    remoteDevice.updateOrAppendInputChannel(record);
    return true;
}

}  // namespace zelmar::network

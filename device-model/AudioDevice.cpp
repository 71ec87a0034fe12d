// AudioDevice: construction, identity, version information and metering hooks.

#include "device-model/AudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "catalogue/ModelTable.h"
#include "catalogue/ZelmarModel.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/MeterClock.h"
#include "platform/foundation/Diagnostics.h"
#include "device-model/CoreAudioProperty.h"

namespace zelmar {

namespace cat = catalogue;

// An unknown model gives an empty name.
std::string modelDisplayName(std::optional<ZelmarModel> model) {
    return model ? std::string(cat::modelInfo(*model).displayName) : std::string();
}

int modelMixerCount(std::optional<ZelmarModel> model) { return model ? cat::modelInfo(*model).mixerCount : 0; }

const char* hardwareChannelTypeName(HardwareChannelType type) {
    switch (type) {
    case HardwareChannelType::isAnalog: return "analog";
    case HardwareChannelType::isDigital: return "digital";
    case HardwareChannelType::isPlayBack: return "playback";
    case HardwareChannelType::isMaster: return "master";
    case HardwareChannelType::isBlank: return "blank";
    }
    return "?";
}

AudioDevice::AudioDevice(AudioObjectID objectID) : AudioObject(objectID) {
    // Nothing is read from Core Audio here.
    platform::diagnostics() << "AudioDevice (" << static_cast<const void*>(this) << ") init " << description() << std::endl;
}

AudioDevice::~AudioDevice() {
    platform::diagnostics() << "AudioDevice " << static_cast<const void*>(this) << " deinit" << std::endl;
    // Units are shared and may outlive the device, so their metering is switched off before the
    // list lets go of them.
    for (auto& unit : subDevices)
        if (unit && unit->meteringControl) unit->meteringControl->enabled = false;
    subDevices.clear();
}

// When the constructor logs this, the object is still a plain AudioDevice to dynamic_cast, so
// units too are reported under that name there.
std::string AudioDevice::description() const {
    std::ostringstream s;
    s << "<" << (dynamic_cast<const AudioSubDevice*>(this) ? "AudioSubDevice" : "AudioDevice") << " "
      << static_cast<const void*>(this) << " id " << AudioObject::audioObjectID() << ">";
    return s.str();
}

// ---- Identity ---------------------------------------------------------------------------------------

bool AudioDevice::isMultiUnitSystem() const { return subDevices.size() > 1; }

std::string AudioDevice::driverVersion() { return getDriverVersionString(); }

// Derived afresh from the model UID at each call, and empty while the UID has no value.
std::optional<ZelmarModel> AudioDevice::zelmarModel() {
    const auto& uid = modelUID()->value();
    if (!uid) return std::nullopt;
    return cat::modelForUID(*uid);
}

std::string AudioDevice::friendlyName(bool bare) {
    const std::string display = modelDisplayName(zelmarModel());
    if (bare || !isMultiUnitSystem()) return display;
    // Only units have an index; a device with several units answers its bare name.
    const auto index = subDeviceIndex();
    if (!index) return display;
    // Index 0 is labelled A and any other index B.
    return (*index == 0 ? "A " : "B ") + display;
}

// The first unit's count stands for the whole device; without units there are no mixers.
int AudioDevice::numberOfMixers() {
    if (subDevices.empty()) return 0;
    return subDevices.front()->numberOfMixers();
}

bool AudioDevice::isChoraleSystem() {
    for (auto& unit : subDevices)
        if (unit->isChorale()) return true;
    return false;
}

namespace {

// The root's "Children" of the version tree, if there is a tree.
const PlistArray* versionTreeChildren(const std::optional<PlistArray>& value) {
    // The property value is an array whose first entry is the root dictionary. The pointer
    // returned leads into that value, so it must not be kept beyond it. A missing or wrongly typed
    // level gives null.
    if (!value || value->empty()) return nullptr;
    const auto* root = (*value)[0].dictionary();
    if (!root) return nullptr;
    const auto* children = root->find("Children");
    return children ? children->array() : nullptr;
}

// A missing entry and one that is not a string both become empty text.
std::string textOf(const platform::PlistValue* v) { return v && v->string() ? *v->string() : std::string(); }

}  // namespace

// Searches the top-level children by name and returns the first matching entry with a version
// string. A match without one does not end the search, and finding none gives an empty string.
std::string AudioDevice::getDriverVersionString() {
    const auto* children = versionTreeChildren(versionInfo()->value());
    if (!children) return "";
    for (const auto& child : *children) {
        const auto* name = child.get("name");
        if (!name || !name->string() || *name->string() != "Audio Server Plug-In") continue;
        const auto* info = child.get("info");
        if (const auto* version = info ? info->get("version") : nullptr; version && version->string())
            return *version->string();
    }
    return "";
}

// Walks down from the root's children to an array of units, picks the one at this unit's index,
// and reads its info, name and modules. Fields that cannot be found stay empty.
AudioDevice::firmwareVersionStrings AudioDevice::getFirmwareVersion() {
    firmwareVersionStrings record;
    const auto* children = versionTreeChildren(versionInfo()->value());
    if (!children) return record;
    for (const auto& child : *children) {
        if (!child.dictionary()) continue;
        const auto* units = child.get("Children");
        if (!units || !units->array()) continue;
        const auto index = subDeviceIndex();
        // A device without an index, or one beyond the array, ends the walk and returns the record
        // as it is.
        if (!index || *index < 0 || static_cast<size_t>(*index) >= units->array()->size()) break;
        const auto& unit = (*units->array())[static_cast<size_t>(*index)];
        if (!unit.dictionary()) continue;
        if (const auto* info = unit.get("info"); info && info->dictionary()) {
            // Writes a field only when the key holds a string, so a missing key leaves the earlier
            // contents alone.
            auto take = [&](const char* key, std::string& field) {
                if (const auto* v = info->get(key); v && v->string()) field = *v->string();
            };
            take("Main Firmware version", record.mainFirmware);
            take("UID", record.uid);
            take("Hardware Rev", record.hardwareRev);
            take("FPGA Firmware version", record.fpgaFirmware);
        }
        if (const auto* name = unit.get("name"); name && name->string()) record.name = *name->string();
        if (const auto* modules = unit.get("Children"); modules && modules->array()) {
            // Reads two modules at most. Entries that are not dictionaries are skipped, so a
            // module's place in the record can differ from its place in the tree.
            for (size_t i = 0; i < 2 && i < modules->array()->size(); ++i) {
                const auto& module = (*modules->array())[i];
                if (!module.dictionary()) continue;
                const auto* info = module.get("info");
                record.iomodules.push_back({textOf(module.get("name")), textOf(info ? info->get("UID") : nullptr),
                                            textOf(info ? info->get("Firmware version") : nullptr)});
            }
        }
    }
    return record;
}

// ---- Metering -------------------------------------------------------------------------------------

std::optional<meterMode> AudioDevice::peakMode() { return peakHoldMode()->mode(); }
std::optional<meterMode> AudioDevice::overMode() { return overHoldMode()->mode(); }

// Works in three passes: collect each unit's block address grouped by audio object, issue one
// polled read per object, then hand each result to its unit and let the interface redraw. The
// scratch vectors keep their capacity between ticks, which spares repeated allocation.
void AudioDevice::refreshMeterData() {
    // The units as they are now (a callback may change the list); the vectors are the device's
    // own, used again every tick.
    auto& units = meterUnits_;
    units.assign(subDevices.begin(), subDevices.end());
    // The blocks of all metered units in one polled read per object (units share their parent's):
    // over the shared server the server sends them all unasked, one message a tick.
    size_t groups = 0;
    // Only the read lists are emptied; the group entries stay for reuse. The groups counter tells
    // how many are valid this tick, and entries beyond it may still carry an old object.
    for (size_t g = 0; g < meterReads_.size(); ++g) meterReads_[g].reads.clear();
    // SIZE_MAX marks a unit with no read this tick, because it has no metering control or no block
    // address.
    meterSlots_.assign(units.size(), {SIZE_MAX, 0});
    for (size_t i = 0; i < units.size(); ++i) {
        const auto at = units[i]->meteringControl ? units[i]->meteringControl->blockAddress() : std::nullopt;
        if (!at) continue;
        size_t g = 0;
        while (g < groups && meterReads_[g].object != at->object) ++g;
        // The search found no group for this object, so the next entry is taken, growing the
        // vector only when all are in use. Units on objects 40, 40 and 52 end up in slots {0, 0},
        // {0, 1} and {1, 0}.
        if (g == groups) {
            if (groups == meterReads_.size()) meterReads_.emplace_back();
            meterReads_[g].object = at->object;
            ++groups;
        }
        // Recorded before the read is added, so the current size is the index that the read will
        // get.
        meterSlots_[i] = {g, meterReads_[g].reads.size()};
        meterReads_[g].reads.push_back({at->address, 0, nullptr});
    }
    // The interval is given in seconds as a floating-point number, while the polled read is passed
    // a whole number of steady clock ticks.
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(MeterClock::kInterval));
    for (size_t g = 0; g < groups; ++g)
        platform::AudioObjectGetPolledReferences(meterReads_[g].object, meterReads_[g].reads, interval);
    for (size_t i = 0; i < units.size(); ++i) {
        // A copy rather than a reference, so the unit stays alive while its callback runs.
        const auto unit = units[i];
        if (!unit->meteringControl) continue;
        if (meterSlots_[i].first != SIZE_MAX) {
            const auto& read = meterReads_[meterSlots_[i].first].reads[meterSlots_[i].second];
            // A failed read applies nothing, so the unit's meters keep their last state. The
            // refresh callback below still runs.
            if (read.status == 0) {
                // Data supplied as a plain pointer and size is used in place; otherwise the read's
                // value object is applied.
                if (read.bytes) unit->meteringControl->apply(read.bytes, read.size);
                else unit->meteringControl->apply(read.value);
            }
        }
        // The enabled flag is tested after the data is applied, so a disabled unit may still take
        // in new values but asks for no redraw.
        if (unit->meteringControl->enabled && unit->uiMeterRefreshBlock) unit->uiMeterRefreshBlock();
    }
    // The reads' values and the units are not held until the next tick.
    for (size_t g = 0; g < groups; ++g)
        for (auto& read : meterReads_[g].reads) read.value.reset();
    units.clear();
}

// The flag stops any later startMeterTimer() from adding the device again. The clock shares
// ownership of the device while it ticks, so the destructor cannot be relied on to end metering.
void AudioDevice::stopMetering() {
    droppedFromMetering_ = true;
    MeterClock::shared().remove(this);
}

bool AudioDevice::meterTimerRunning() const { return MeterClock::shared().contains(this); }

// Does nothing once stopMetering() has run. The predicate is passed on to the clock and not called
// here.
void AudioDevice::startMeterTimer(const std::function<bool()>& metersEnabled) {
    // The meter tick holds its device until the device leaves it.
    if (droppedFromMetering_) return;
    MeterClock::shared().add(std::static_pointer_cast<AudioDevice>(shared_from_this()), metersEnabled);
}

}  // namespace zelmar

/*
 * Turns requests about one unit's firmware, versions, online state and settings into reads and
 * writes of custom audio properties. Element 0 addresses the unit as a whole, and a part's number
 * plus 1 addresses that part. Two virtual lookups supply those numbers, one for version reads and
 * one for updates, so the larger interface changes only the numbering and shares the transfer
 * code. An update opens with setUpdatesBegin, sends start requests and packets per part, and
 * closes with setUpdatesEnd. The cached version map is separate from hardware reads and has its
 * own lock.
 */
#include "updater/ChoraleFacetSubDevice.h"

#include <algorithm>
#include <cstring>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "platform/coreaudio/EnvelopeCoding.h"

namespace updater {

using namespace platform;

ChoraleFacetSubDevice::ChoraleFacetSubDevice(FacetsModel model, AudioObjectID theID,
                                             const std::shared_ptr<CoreAudioObject>& owner)
    : CoreAudioSubDevice(theID, owner), model_(model) {}

// Default numbering: the part's own enum value is its number, so a part with value 0 is read at
// element 1.
std::optional<int> ChoraleFacetSubDevice::firmwareIndexForDevice(FacetsFirmwareIndex index) const {
    return rawValue(index);
}

std::optional<int> ChoraleFacetSubDevice::firmwareUpdateIndexForDevice(FacetsFirmwareIndex index) const {
    return rawValue(index);
}

// The smaller of the two sizes is copied, so a long reply is cut and a short one leaves the
// caller's remaining bytes as preset. Callers must therefore initialise the value: a 2-byte reply
// to a 3-byte version keeps the third byte 0. An empty reply still returns true.
bool ChoraleFacetSubDevice::readInto(uint32_t selector, uint32_t element, void* value, size_t count) const {
    auto bytes = readCustomBytes(selector, element);
    if (!bytes) return false;
    std::memcpy(value, bytes->data(), std::min(count, bytes->size()));
    return true;
}

std::optional<ZelmarVersionInfo> ChoraleFacetSubDevice::getVersionInfoFromHardware(FacetsFirmwareIndex index) {
    auto number = firmwareIndexForDevice(index);
    if (!number) return std::nullopt;
    uint8_t bytes[3] = {0, 0, 0};
    if (!readInto(cat::kVersionInfo, static_cast<uint32_t>(*number + 1), bytes, sizeof bytes))
        return std::nullopt;
    return ZelmarVersionInfo{bytes[0], bytes[1], bytes[2]};
}

// Invalid means this model has no update element for the part; Failed means the read did not
// succeed. The status is also preset to Failed, so an empty reply is not taken for progress.
ZelmarProgressStatus ChoraleFacetSubDevice::getFirmwareStatus(FacetsFirmwareIndex index) {
    auto number = firmwareUpdateIndexForDevice(index);
    if (!number) return eZelmarProgressStatus_Invalid;
    int32_t status = eZelmarProgressStatus_Failed;
    if (!readInto(cat::kFirmwareUpdate, static_cast<uint32_t>(*number + 1), &status, sizeof status))
        return eZelmarProgressStatus_Failed;
    return static_cast<ZelmarProgressStatus>(status);
}

// Element 0 cannot collide with a part numbered from 0, because those start at element 1.
bool ChoraleFacetSubDevice::setUpdatesBegin() {
    return writeCustomBytes(cat::kFirmwareUpdate, 0, toBytes<uint32_t>(1));
}

bool ChoraleFacetSubDevice::setUpdatesEnd() {
    return writeCustomBytes(cat::kFirmwareUpdate, 0, toBytes<uint32_t>(0));
}

bool ChoraleFacetSubDevice::sendUpdateStart(FacetsFirmwareIndex index) {
    auto number = firmwareUpdateIndexForDevice(index);
    if (!number) return false;
    // The empty payload is what marks this as a start or stop request; data packets go to the same
    // element with bytes in them.
    return writeCustomBytes(cat::kFirmwareUpdate, static_cast<uint32_t>(*number + 1), {});
}

bool ChoraleFacetSubDevice::sendUpdateStop(FacetsFirmwareIndex index) {
    return sendUpdateStart(index);  // the same request: the unit knows whether a transfer is open
}

bool ChoraleFacetSubDevice::sendUpdatePacket(FacetFirmwareType type, const std::vector<uint8_t>& bytes) {
    auto number = firmwareUpdateIndexForDevice(facetsFirmwareIndexForType(type));
    if (!number) return false;
    return writeCustomBytes(cat::kFirmwareUpdate, static_cast<uint32_t>(*number + 1), bytes);
}

VersionMap ChoraleFacetSubDevice::vers() const {
    std::lock_guard lock(versMutex_);
    return vers_;
}

// Replaces the whole map under the lock, while vers() hands out a copy, so no reader holds a
// reference into a map being swapped.
void ChoraleFacetSubDevice::setVers(VersionMap versions) {
    std::lock_guard lock(versMutex_);
    vers_ = std::move(versions);
}

// The property reports being offline, so 0 means online. A failed read counts as offline.
bool ChoraleFacetSubDevice::isOnline() {
    uint32_t value = 0;
    if (!readInto(cat::kOffline, 0, &value, sizeof value)) return false;
    return value == 0;
}

// Writes a delete code to the same property that isOnline() reads.
bool ChoraleFacetSubDevice::deleteUnit() {
    return writeCustomBytes(cat::kOffline, 0, toBytes<uint32_t>(cat::kOfflineUnitDeleteCode));
}

bool ChoraleFacetSubDevice::setIdentify() {
    return writeCustomBytes(cat::kIdentify, 0, toBytes<uint32_t>(1));
}

bool ChoraleFacetSubDevice::hasAutolaunchSet() {
    // A device setting: element 0 of the owner device, without the unit's byte.
    const AudioObjectPropertyAddress address = globalAddress(cat::kAutoLaunch, 0);
    PlistRef envelope;
    // The size is that of the reference the call stores in the envelope, not of the payload inside
    // it.
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(localAudioObjectID(), &address, 0, nullptr, &size, &envelope) != 0 || !envelope)
        return false;
    const PlistValue* payload = envelope->get(kCustomPropertyDataKey);
    if (payload == nullptr || !payload->isData()) return false;
    uint32_t value = 0;
    // Presetting 0 and copying at most four bytes keeps a short payload within bounds; an empty
    // one yields false.
    std::memcpy(&value, payload->data()->data(), std::min(sizeof value, payload->data()->size()));
    return value == 1;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<FacetSubDevice> FacetSubDevice::create(FacetsModel model, AudioObjectID theID,
                                                       const std::shared_ptr<CoreAudioObject>& owner) {
    // initialise() runs once the object is fully built, so virtual calls made from it reach this
    // class's overrides. Constructing a unit directly skips that step.
    auto unit = std::make_shared<FacetSubDevice>(model, theID, owner);
    unit->initialise();
    return unit;
}

std::string FacetSubDevice::nameForModel() const { return std::string(modelInfo(modelType()).updaterName); }

std::shared_ptr<ChoraleSubDevice> ChoraleSubDevice::create(AudioObjectID theID,
                                                           const std::shared_ptr<CoreAudioObject>& owner) {
    auto unit = std::make_shared<ChoraleSubDevice>(theID, owner);
    unit->initialise();
    return unit;
}

// Only the version numbering is mapped here; all four parts have a version to read.
std::optional<int> ChoraleSubDevice::firmwareIndexForDevice(FacetsFirmwareIndex index) const {
    switch (index) {
        case FacetsFirmwareIndex::MainHardware: return rawValue(ChoraleFirmwareIndex::MainHardware);
        case FacetsFirmwareIndex::MainPSoC: return rawValue(ChoraleFirmwareIndex::MainPSoC);
        case FacetsFirmwareIndex::MainFPGA: return rawValue(ChoraleFirmwareIndex::MainFPGA);
        case FacetsFirmwareIndex::MainResource: return rawValue(ChoraleFirmwareIndex::MainResource);
    }
    return std::nullopt;
}

std::optional<int> ChoraleSubDevice::firmwareUpdateIndexForDevice(FacetsFirmwareIndex index) const {
    switch (index) {
        // The hardware part has a version but no update element. Start and packet requests for it
        // return false without writing, and its status is Invalid.
        case FacetsFirmwareIndex::MainHardware: return std::nullopt;
        case FacetsFirmwareIndex::MainPSoC: return rawValue(ChoraleUpdateFirmwareIndex::MainPSoC);
        case FacetsFirmwareIndex::MainFPGA: return rawValue(ChoraleUpdateFirmwareIndex::MainFPGA);
        case FacetsFirmwareIndex::MainResource: return rawValue(ChoraleUpdateFirmwareIndex::MainResource);
    }
    return std::nullopt;
}

}  // namespace updater

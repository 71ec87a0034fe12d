#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/UpdaterTypes.h"

namespace updater {

using VersionMap = std::map<FacetsFirmwareIndex, std::optional<ZelmarVersionInfo>>;

// An updatable unit: the operations the update engine, the unit list and the application
// delegate use. Writes answer whether the unit accepted; reads answer nothing or a fixed failure.
class UpdateDeviceProtocol {
public:
    virtual ~UpdateDeviceProtocol() = default;

    virtual bool setUpdatesBegin() = 0;
    virtual bool setUpdatesEnd() = 0;
    virtual bool sendUpdateStart(FacetsFirmwareIndex index) = 0;
    virtual bool sendUpdateStop(FacetsFirmwareIndex index) = 0;
    virtual bool sendUpdatePacket(FacetFirmwareType type, const std::vector<uint8_t>& bytes) = 0;
    virtual ZelmarProgressStatus getFirmwareStatus(FacetsFirmwareIndex index) = 0;
    virtual std::optional<ZelmarVersionInfo> getVersionInfoFromHardware(FacetsFirmwareIndex index) = 0;

    // The versions last read from the unit.
    virtual VersionMap vers() const = 0;
    virtual void setVers(VersionMap versions) = 0;

    virtual bool automaticPowerDownIfCapable() = 0;
    virtual std::string nameForModel() const = 0;
    virtual FacetsModel modelType() const = 0;
    virtual bool isOnline() = 0;
    virtual bool deleteUnit() = 0;  // `delete` in the unit's own vocabulary
    virtual bool setIdentify() = 0;
    virtual bool hasAutolaunchSet() = 0;
    // True for the larger interface, whose resource image is compared and written too.
    virtual bool isChoraleSubDevice() const { return false; }

    // Reads every part's version from the unit into `vers` afresh; a part whose read fails
    // has no entry afterwards. The same for every unit.
    void updateHardwareVersionsAndTypes();
};

using UpdateDevicePtr = std::shared_ptr<UpdateDeviceProtocol>;

// A listener on the unit list, told after the list has changed.
class devicesChangedNotificationProtocol {
public:
    virtual ~devicesChangedNotificationProtocol() = default;
    virtual void devicesChanged() = 0;
};

// Whether this very object is among `units`. A unit the list no longer holds has left, even when
// it is back by now (as a new object): a replug shows in the list after it is over.
inline bool unitIsListed(const std::vector<UpdateDevicePtr>& units, const UpdateDevicePtr& unit) {
    return unit && std::find(units.begin(), units.end(), unit) != units.end();
}

// The provider of the unit list.
class UpdateDevicesManagerProtocol {
public:
    virtual ~UpdateDevicesManagerProtocol() = default;
    // The updatable units known now, as a copy of the provider's list. A unit keeps its object
    // while it stays; one that left and came back is listed as a new object.
    virtual std::vector<UpdateDevicePtr> devices() const = 0;
    virtual std::vector<std::weak_ptr<devicesChangedNotificationProtocol>> deviceChangeListeners() const = 0;
    virtual void setDeviceChangeListeners(std::vector<std::weak_ptr<devicesChangedNotificationProtocol>> l) = 0;
};

}  // namespace updater

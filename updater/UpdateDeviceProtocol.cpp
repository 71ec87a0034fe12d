/*
 * Refreshes a unit's version map: copies it, asks the unit for each part in turn, then stores the
 * result with a single setVers.
 */
#include "updater/UpdateDeviceProtocol.h"

namespace updater {

void UpdateDeviceProtocol::updateHardwareVersionsAndTypes() {
    myprint("updateHardwareVersionsAndTypes");
    VersionMap versions = vers();
    for (int raw = rawValue(FacetsFirmwareIndex::MainHardware); raw <= rawValue(FacetsFirmwareIndex::MainResource);
         ++raw) {
        const auto index = *facetsFirmwareIndexFromRaw(raw);
        // Erased before the read, so a failed read cannot leave the old version standing.
        versions.erase(index);
        if (auto version = getVersionInfoFromHardware(index)) versions[index] = *version;
    }
    setVers(std::move(versions));
}

}  // namespace updater

#pragma once

#include "catalogue/ElementRules.h"
#include "updater/CoreAudioDevice.h"
#include "updater/UpdateDeviceProtocol.h"

namespace updater {

// An updatable unit: a unit of a model the updater knows, updated through the firmware-update
// properties of its owner device at the unit's elements.
class ChoraleFacetSubDevice : public CoreAudioSubDevice, public UpdateDeviceProtocol {
public:
    ChoraleFacetSubDevice(FacetsModel model, AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner);

    // The numbers of a part's version element ("ZFt1") and update element ("ZFFU"); the element
    // used is the number plus 1.
    virtual std::optional<int> firmwareIndexForDevice(FacetsFirmwareIndex index) const;
    virtual std::optional<int> firmwareUpdateIndexForDevice(FacetsFirmwareIndex index) const;

    // UpdateDeviceProtocol
    bool setUpdatesBegin() override;
    bool setUpdatesEnd() override;
    bool sendUpdateStart(FacetsFirmwareIndex index) override;
    bool sendUpdateStop(FacetsFirmwareIndex index) override;
    bool sendUpdatePacket(FacetFirmwareType type, const std::vector<uint8_t>& bytes) override;
    ZelmarProgressStatus getFirmwareStatus(FacetsFirmwareIndex index) override;
    std::optional<ZelmarVersionInfo> getVersionInfoFromHardware(FacetsFirmwareIndex index) override;
    VersionMap vers() const override;
    void setVers(VersionMap versions) override;
    bool automaticPowerDownIfCapable() override { return false; }
    std::string nameForModel() const override { return "unkown"; }
    FacetsModel modelType() const override { return model_; }
    bool isOnline() override;
    bool deleteUnit() override;
    bool setIdentify() override;
    bool hasAutolaunchSet() override;

protected:
    // Reads up to `count` bytes of a custom property into a preset value; false when the read fails.
    bool readInto(uint32_t selector, uint32_t element, void* value, size_t count) const;

private:
    const FacetsModel model_;
    mutable std::mutex versMutex_;
    VersionMap vers_;
};

// One of the three small interfaces.
class FacetSubDevice : public ChoraleFacetSubDevice {
public:
    static std::shared_ptr<FacetSubDevice> create(FacetsModel model, AudioObjectID theID,
                                                  const std::shared_ptr<CoreAudioObject>& owner);
    using ChoraleFacetSubDevice::ChoraleFacetSubDevice;
    std::string nameForModel() const override;
};

// The larger interface, whose parts sit at other element numbers and which has a resource image.
class ChoraleSubDevice : public ChoraleFacetSubDevice {
public:
    static std::shared_ptr<ChoraleSubDevice> create(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner);
    ChoraleSubDevice(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner)
        : ChoraleFacetSubDevice(FacetsModel::chorale, theID, owner) {}
    std::optional<int> firmwareIndexForDevice(FacetsFirmwareIndex index) const override;
    std::optional<int> firmwareUpdateIndexForDevice(FacetsFirmwareIndex index) const override;
    std::string nameForModel() const override { return std::string(modelInfo(FacetsModel::chorale).updaterName); }
    bool isChoraleSubDevice() const override { return true; }
};

}  // namespace updater

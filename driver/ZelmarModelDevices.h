#pragma once

#include <memory>

#include "driver/ZelmarTBTDevice.h"

// The device class of each unit type. Each fixes its channel counts, meter count, PCI device name
// and device UID format; the small models do not watch the PSoC's extra status word.

class com_zelmarworks_FacetsADevice : public com_zelmarworks_FacChoBaseDevice {
public:
    const char* getMetaClassName() const override { return "com_zelmarworks_FacetsADevice"; }
    bool start(platform::IOService* provider) override;
    void stop(platform::IOService* provider) override;
    bool _checkDeviceExtraInterruptStatus() override { return true; }
    uint32_t numberOfHostMeteringChannels() override { return 48; }
    void setDeviceUIDRegistryEntry() override;
};

class com_zelmarworks_FacetsBDevice : public com_zelmarworks_FacChoBaseDevice {
public:
    const char* getMetaClassName() const override { return "com_zelmarworks_FacetsBDevice"; }
    bool start(platform::IOService* provider) override;
    void stop(platform::IOService* provider) override;
    bool _checkDeviceExtraInterruptStatus() override { return true; }
    uint32_t numberOfHostMeteringChannels() override { return 52; }
    void setDeviceUIDRegistryEntry() override;
};

class com_zelmarworks_FacetsCDevice : public com_zelmarworks_FacChoBaseDevice {
public:
    const char* getMetaClassName() const override { return "com_zelmarworks_FacetsCDevice"; }
    bool start(platform::IOService* provider) override;
    void stop(platform::IOService* provider) override;
    bool _checkDeviceExtraInterruptStatus() override { return true; }
    uint32_t numberOfHostMeteringChannels() override { return 58; }
    void setDeviceUIDRegistryEntry() override;
};

class com_zelmarworks_Chorale2Device : public com_zelmarworks_FacChoBaseDevice {
public:
    const char* getMetaClassName() const override { return "com_zelmarworks_Chorale2Device"; }
    bool start(platform::IOService* provider) override;
    void stop(platform::IOService* provider) override;
    uint32_t numberOfHostMeteringChannels() override;
    void setDeviceUIDRegistryEntry() override;
};

// Matching: the device class for a PCI function by its identifiers, with the user-client class
// of its personality; nullptr when no class drives it.
std::shared_ptr<com_zelmarworks_FacChoBaseDevice> ZelmarDeviceForPCIFunction(platform::IOPCIDevice* pci);
// Matches, probes and starts the driver on a PCI device; nullptr when that fails.
std::shared_ptr<com_zelmarworks_FacChoBaseDevice> ZelmarStartDriver(platform::IOPCIDevice* pci);

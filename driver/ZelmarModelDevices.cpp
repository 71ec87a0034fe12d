/*
 * Chooses the device object for a unit from its PCI identifiers and holds what sets the models
 * apart. ZelmarStartDriver matches the PCI function, then probes and starts the chosen object; a
 * model's start fills in its channel counts and hands over to the base start through startModel.
 * That base start calls back into the model's setDeviceUIDRegistryEntry, so the UID string is
 * published during start, once the base has read the ID from the unit.
 */
#include "driver/ZelmarModelDevices.h"

#include <cstdio>

#include "driver/ZelmarTBTUserClient.h"

using namespace platform;

namespace {
// Publishes "Device UID" from a format with the high, then the low 32 bits of the unique ID.
void publishDeviceUID(com_zelmarworks_FacChoBaseDevice& device, const char* format) {
    char text[64] = {};
    // The padding to eight digits keeps both halves at full width: an ID of 0x0000000100000002
    // prints in full, where a plain %x would give 0x12.
    std::snprintf(text, sizeof text, format, device.getFPGAUIDWord(false), device.getFPGAUIDWord(true));
    device.setProperty("Device UID", std::string(text));
}

template <typename Device>
bool startModel(Device& device, IOService* provider, const char* name) {
    // The qualified name calls the base start directly; a virtual call would come back to the
    // model's own start and recurse without end.
    const bool ok = device.com_zelmarworks_FacChoBaseDevice::start(provider);
    if (ok && device.pciDevice()) device.pciDevice()->setProperty("name", name);
    return ok;
}

// The PCI device identifiers of the units (vendor in the low half of configuration word 0).
constexpr uint16_t kVendorID = 0x1D4E;
constexpr uint16_t kFacetADeviceID = 0x0A02;
constexpr uint16_t kFacetBDeviceID = 0x0B02;
constexpr uint16_t kFacetCDeviceID = 0x0C02;
constexpr uint16_t kChoraleDeviceID = 0x0D02;
}  // namespace

bool com_zelmarworks_FacetsADevice::start(IOService* provider) {
    // Set before startModel, because the base start sizes the audio buffers and the DMA lengths
    // from these counts.
    _outputChannels = 24;
    _inputChannels = 14;
    return startModel(*this, provider, "FacetA");
}

void com_zelmarworks_FacetsADevice::stop(IOService* provider) { com_zelmarworks_FacChoBaseDevice::stop(provider); }

void com_zelmarworks_FacetsADevice::setDeviceUIDRegistryEntry() {
    // The base call comes first: it reads the unique ID that publishDeviceUID then formats.
    com_zelmarworks_FacChoBaseDevice::setDeviceUIDRegistryEntry();
    publishDeviceUID(*this, "FacetA - 0x%08x%08x");
}

bool com_zelmarworks_FacetsBDevice::start(IOService* provider) {
    _outputChannels = 24;
    _inputChannels = 16;
    const bool ok = startModel(*this, provider, "FacetB");
    if (ok) _readRegister(BAR0_REGISTER_ID, false);
    return ok;
}

void com_zelmarworks_FacetsBDevice::stop(IOService* provider) {
    // Renamed before the base stop, which drops the PCI device and leaves pciDevice() null.
    if (pciDevice()) pciDevice()->setProperty("name", "FacetB unloaded");
    com_zelmarworks_FacChoBaseDevice::stop(provider);
}

void com_zelmarworks_FacetsBDevice::setDeviceUIDRegistryEntry() {
    com_zelmarworks_FacChoBaseDevice::setDeviceUIDRegistryEntry();
    publishDeviceUID(*this, "FacetB - 0x%08x%08x");
}

bool com_zelmarworks_FacetsCDevice::start(IOService* provider) {
    _outputChannels = 24;
    _inputChannels = 20;
    return startModel(*this, provider, "FacetC");
}

void com_zelmarworks_FacetsCDevice::stop(IOService* provider) { com_zelmarworks_FacChoBaseDevice::stop(provider); }

void com_zelmarworks_FacetsCDevice::setDeviceUIDRegistryEntry() {
    com_zelmarworks_FacChoBaseDevice::setDeviceUIDRegistryEntry();
    publishDeviceUID(*this, "FacetC- 0x%08x%08x");
}

bool com_zelmarworks_Chorale2Device::start(IOService* provider) {
    _outputChannels = 36;
    _inputChannels = 34;
    return startModel(*this, provider, "Chorale Thunderbolt");
}

void com_zelmarworks_Chorale2Device::stop(IOService* provider) { com_zelmarworks_FacChoBaseDevice::stop(provider); }

uint32_t com_zelmarworks_Chorale2Device::numberOfHostMeteringChannels() {
    // The count sits in the low half of the register. The base class writes its own meter count to
    // the high half, so the mask turns 0x00540046 into 0x46, which is 70.
    const uint32_t meters = _readRegister(BAR0_REGISTER_NUM_HOST_METERS, true) & 0xFFFF;
    setProperty("Number of Host Meters", meters, 32);
    return meters;
}

void com_zelmarworks_Chorale2Device::setDeviceUIDRegistryEntry() {
    com_zelmarworks_FacChoBaseDevice::setDeviceUIDRegistryEntry();
    publishDeviceUID(*this, "Chorale Thunderbolt - 0x%08x%08x");
}

std::shared_ptr<com_zelmarworks_FacChoBaseDevice> ZelmarDeviceForPCIFunction(IOPCIDevice* pci) {
    if (pci == nullptr) return nullptr;
    const uint32_t ids = pci->configRead32(0);
    // A configuration word of 0x0A021D4E splits into vendor 0x1D4E and device 0x0A02, which
    // selects the FacetA class.
    if ((ids & 0xFFFF) != kVendorID) return nullptr;
    std::shared_ptr<com_zelmarworks_FacChoBaseDevice> device;
    switch (ids >> 16) {
        case kFacetADeviceID: device = std::make_shared<com_zelmarworks_FacetsADevice>(); break;
        case kFacetBDeviceID: device = std::make_shared<com_zelmarworks_FacetsBDevice>(); break;
        case kFacetCDeviceID: device = std::make_shared<com_zelmarworks_FacetsCDevice>(); break;
        case kChoraleDeviceID: device = std::make_shared<com_zelmarworks_Chorale2Device>(); break;
        default: return nullptr;
    }
    // Attached before the device is started, since the base start registers the service and
    // clients can look for it from then on.
    IOServiceSetUserClientClass(device.get(), [] { return std::make_shared<com_zelmarworks_FacChoUserClient>(); });
    return device;
}

std::shared_ptr<com_zelmarworks_FacChoBaseDevice> ZelmarStartDriver(IOPCIDevice* pci) {
    auto device = ZelmarDeviceForPCIFunction(pci);
    if (!device) return nullptr;
    int32_t score = 0;
    if (device->probe(pci, &score) == nullptr) return nullptr;
    if (!device->start(pci)) return nullptr;
    return device;
}

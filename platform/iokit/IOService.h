#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/iokit/IOReturn.h"
#include "platform/iokit/OSObject.h"

namespace platform {

// A number of a given width in bits, as the registry holds it.
struct OSNumber {
    uint64_t value = 0;
    unsigned bits = 32;
    bool operator==(const OSNumber&) const = default;
};

using OSPropertyValue = std::variant<OSNumber, std::string>;

// An object in the registry with its property table.
class IORegistryEntry : public OSObject {
public:
    bool setProperty(const std::string& key, const std::string& value);
    bool setProperty(const std::string& key, const char* value) { return setProperty(key, std::string(value)); }
    bool setProperty(const std::string& key, uint64_t value, unsigned bits);
    void removeProperty(const std::string& key);
    std::optional<OSPropertyValue> getProperty(const std::string& key) const;
    std::optional<std::string> getStringProperty(const std::string& key) const;
    std::optional<uint64_t> getNumberProperty(const std::string& key) const;
    // Every property in the order it was first set.
    std::vector<std::pair<std::string, OSPropertyValue>> properties() const;

private:
    mutable std::mutex propertiesMutex_;
    std::vector<std::pair<std::string, OSPropertyValue>> properties_;
};

// One entry of a power driver's state table; fields not given are 0.
struct IOPMPowerState {
    unsigned long version = 1;
    unsigned long capabilityFlags = 0;
    unsigned long outputPowerCharacter = 0;
    unsigned long inputPowerRequirement = 0;
};

constexpr unsigned long kIOPMPowerOn = 0x2;
constexpr unsigned long kIOPMDeviceUsable = 0x8000;
constexpr unsigned long kIOPMConfigRetained = 0x1000;
constexpr unsigned long kIOPMPowerOff = 0x400;  // the "off" character of state 0 here
constexpr unsigned long kIOPMAckImplied = 0;

// A service: started on a provider, stopped, opened by clients, and a power-managed driver.
class IOService : public IORegistryEntry {
public:
    // Matching asks the service whether it drives the provider; the default answers itself.
    virtual IOService* probe(IOService* provider, int32_t* score);
    virtual bool start(IOService* provider);
    virtual void stop(IOService* provider);

    IOService* getProvider() const { return provider_; }

    // Makes the service visible to clients that look for it.
    void registerService();
    bool isRegistered() const { return registered_; }

    // Open and close by a client. The default admits one client at a time.
    bool open(IOService* forClient, IOOptionBits options = 0, void* arg = nullptr);
    void close(IOService* forClient, IOOptionBits options = 0);
    // Whether `forClient` has the service open, or with nullptr whether any client has.
    bool isOpen(const IOService* forClient = nullptr) const;

    virtual bool terminate(IOOptionBits options = 0);
    bool isInactive() const { return inactive_; }

    // Power management.
    virtual IOReturn setPowerState(unsigned long powerStateOrdinal, IOService* whatDevice);
    void PMinit();
    void PMstop();
    IOReturn registerPowerDriver(IOService* controllingDriver, const IOPMPowerState* states, unsigned long count);
    IOReturn requireMaxBusStall(uint32_t ns);
    bool isPMInitialized() const { return pmInitialized_; }
    std::vector<IOPMPowerState> powerStates() const;
    uint32_t maxBusStall() const { return maxBusStall_; }
    // What the power-management thread does on a transition: calls the power driver's setPowerState.
    IOReturn changePowerStateTo(unsigned long ordinal);

    // The user-client class of the service's matching personality: makes the object for a new
    // connection (nullptr when the service takes no connections).
    void setUserClientFactory(std::function<std::shared_ptr<IOService>()> factory);
    std::shared_ptr<IOService> newUserClient();

protected:
    virtual bool handleOpen(IOService* forClient, IOOptionBits options, void* arg);
    virtual void handleClose(IOService* forClient, IOOptionBits options);

private:
    IOService* provider_ = nullptr;
    std::atomic<bool> registered_{false};
    std::atomic<bool> inactive_{false};
    mutable std::mutex openMutex_;
    IOService* openClient_ = nullptr;
    std::atomic<bool> pmInitialized_{false};
    mutable std::mutex pmMutex_;
    std::vector<IOPMPowerState> powerStates_;
    IOService* powerDriver_ = nullptr;
    std::atomic<uint32_t> maxBusStall_{0};
    std::function<std::shared_ptr<IOService>()> userClientFactory_;
};

}  // namespace platform

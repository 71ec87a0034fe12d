/*
 * Supplies the basic behaviour of a driver object: a property table, opening by one client at a
 * time, life-cycle flags and power management. open() and close() take the lock and leave the
 * decision to handleOpen() and handleClose(). For power, PMinit() comes first, then
 * registerPowerDriver(), and after that changePowerStateTo() forwards requests to the registered
 * driver.
 */
#include "platform/iokit/IOService.h"

#include <algorithm>

namespace platform {

bool IORegistryEntry::setProperty(const std::string& key, const std::string& value) {
    std::lock_guard lock(propertiesMutex_);
    // An existing key is replaced in place, even when its value was a number, so keys stay unique
    // and keep their order of insertion.
    for (auto& [k, v] : properties_) {
        if (k == key) {
            v = value;
            return true;
        }
    }
    properties_.emplace_back(key, value);
    return true;
}

bool IORegistryEntry::setProperty(const std::string& key, uint64_t value, unsigned bits) {
    if (bits == 0 || bits > 64) return false;
    // Keeps the low bits only: 0x1FF with 8 bits is stored as 0xFF. Width 64 skips the mask
    // because shifting by 64 is undefined.
    if (bits < 64) value &= (uint64_t{1} << bits) - 1;
    std::lock_guard lock(propertiesMutex_);
    for (auto& [k, v] : properties_) {
        if (k == key) {
            v = OSNumber{value, bits};
            return true;
        }
    }
    properties_.emplace_back(key, OSNumber{value, bits});
    return true;
}

void IORegistryEntry::removeProperty(const std::string& key) {
    std::lock_guard lock(propertiesMutex_);
    std::erase_if(properties_, [&](const auto& p) { return p.first == key; });
}

std::optional<OSPropertyValue> IORegistryEntry::getProperty(const std::string& key) const {
    std::lock_guard lock(propertiesMutex_);
    for (const auto& [k, v] : properties_) {
        if (k == key) return v;
    }
    return std::nullopt;
}

std::optional<std::string> IORegistryEntry::getStringProperty(const std::string& key) const {
    auto v = getProperty(key);
    // A value of the other type counts as absent; nothing is converted.
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(*v);
}

std::optional<uint64_t> IORegistryEntry::getNumberProperty(const std::string& key) const {
    auto v = getProperty(key);
    if (!v || !std::holds_alternative<OSNumber>(*v)) return std::nullopt;
    return std::get<OSNumber>(*v).value;
}

std::vector<std::pair<std::string, OSPropertyValue>> IORegistryEntry::properties() const {
    std::lock_guard lock(propertiesMutex_);
    return properties_;
}

IOService* IOService::probe(IOService*, int32_t*) { return this; }

bool IOService::start(IOService* provider) {
    provider_ = provider;
    return true;
}

void IOService::stop(IOService*) {}

void IOService::registerService() { registered_ = true; }

bool IOService::open(IOService* forClient, IOOptionBits options, void* arg) {
    // After terminate() new opens are refused, but a client that already holds the service keeps
    // it until it closes.
    if (inactive_) return false;
    std::lock_guard lock(openMutex_);
    return handleOpen(forClient, options, arg);
}

void IOService::close(IOService* forClient, IOOptionBits options) {
    std::lock_guard lock(openMutex_);
    handleClose(forClient, options);
}

bool IOService::isOpen(const IOService* forClient) const {
    std::lock_guard lock(openMutex_);
    // A null client asks whether anyone has the service open.
    if (forClient == nullptr) return openClient_ != nullptr;
    return openClient_ == forClient;
}

bool IOService::handleOpen(IOService* forClient, IOOptionBits, void*) {
    // The holder may open again and succeeds, but opens are not counted, so its first close
    // releases the service.
    if (openClient_ != nullptr && openClient_ != forClient) return false;
    openClient_ = forClient;
    return true;
}

void IOService::handleClose(IOService* forClient, IOOptionBits) {
    // A close from a client that does not hold the service changes nothing.
    if (openClient_ == forClient) openClient_ = nullptr;
}

bool IOService::terminate(IOOptionBits) {
    inactive_ = true;
    return true;
}

IOReturn IOService::setPowerState(unsigned long, IOService*) { return kIOPMAckImplied; }

void IOService::PMinit() { pmInitialized_ = true; }

void IOService::PMstop() {
    pmInitialized_ = false;
    std::lock_guard lock(pmMutex_);
    // Without a driver, changePowerStateTo() answers kIOReturnBadArgument. The list of states is
    // kept and can still be read.
    powerDriver_ = nullptr;
}

IOReturn IOService::registerPowerDriver(IOService* controllingDriver, const IOPMPowerState* states, unsigned long count) {
    if (!pmInitialized_ || controllingDriver == nullptr || states == nullptr || count == 0) return kIOReturnBadArgument;
    std::lock_guard lock(pmMutex_);
    // The states are copied, so the caller's array need not outlive this call.
    powerStates_.assign(states, states + count);
    powerDriver_ = controllingDriver;
    return kIOReturnSuccess;
}

IOReturn IOService::requireMaxBusStall(uint32_t ns) {
    maxBusStall_ = ns;
    return kIOReturnSuccess;
}

std::vector<IOPMPowerState> IOService::powerStates() const {
    std::lock_guard lock(pmMutex_);
    return powerStates_;
}

IOReturn IOService::changePowerStateTo(unsigned long ordinal) {
    IOService* driver;
    {
        std::lock_guard lock(pmMutex_);
        // Ordinals index the registered list: with two states, 0 and 1 are accepted and 2 is
        // refused.
        if (powerDriver_ == nullptr || ordinal >= powerStates_.size()) return kIOReturnBadArgument;
        driver = powerDriver_;
    }
    // Called without the lock, so the driver can use this service's power methods while it changes
    // state.
    return driver->setPowerState(ordinal, this);
}

void IOService::setUserClientFactory(std::function<std::shared_ptr<IOService>()> factory) {
    std::lock_guard lock(pmMutex_);
    userClientFactory_ = std::move(factory);
}

std::shared_ptr<IOService> IOService::newUserClient() {
    std::function<std::shared_ptr<IOService>()> factory;
    {
        std::lock_guard lock(pmMutex_);
        factory = userClientFactory_;
    }
    // The factory runs on a copy outside the lock, so it may call back into the service. With no
    // factory set the result is nullptr.
    return factory ? factory() : nullptr;
}

}  // namespace platform

/*
 * Joins a PCI function to the host object that drivers use. An interrupt goes from
 * raiseInterrupt() through the line installed by withFunction() to deliverInterrupt(), which calls
 * the source attached at that index, all on the raising thread. Configuration reads, enables and
 * BAR access are passed on to the function.
 */
#include "platform/iokit/IOPCIDevice.h"

#include "platform/iokit/IOFilterInterruptEventSource.h"

namespace platform {

void IOPCIFunction::connectInterruptLine(std::function<void(int)> line) {
    std::lock_guard lock(lineMutex_);
    line_ = std::move(line);
}

// The line is called outside the lock, so it can be reconnected meanwhile. True means only that a
// line was connected, even if no source is attached at the index.
bool IOPCIFunction::raiseInterrupt(int index) {
    std::function<void(int)> line;
    {
        std::lock_guard lock(lineMutex_);
        line = line_;
    }
    if (!line) return false;
    line(index);
    return true;
}

std::shared_ptr<IOPCIDevice> IOPCIDevice::withFunction(std::shared_ptr<IOPCIFunction> function) {
    if (!function) return nullptr;
    auto device = std::shared_ptr<IOPCIDevice>(new IOPCIDevice());
    device->function_ = std::move(function);
    // The device owns the function and the function stores this callback, so a strong pointer here
    // would form a cycle that keeps both alive.
    std::weak_ptr<IOPCIDevice> weak = device;
    device->function_->connectInterruptLine([weak](int index) {
        if (auto d = weak.lock()) d->deliverInterrupt(index);
    });
    return device;
}

IOPCIDevice::~IOPCIDevice() {
    if (function_) function_->connectInterruptLine(nullptr);
}

uint32_t IOPCIDevice::configRead32(uint32_t offset) { return function_->configRead32(offset); }

std::shared_ptr<IOMemoryMap> IOPCIDevice::mapDeviceMemoryWithRegister(uint8_t reg, IOOptionBits) {
    if (reg != kIOPCIConfigBaseAddress0 || failBarMapping_) return nullptr;
    return IOMemoryMap::forDeviceMemory(function_, function_->bar0Length());
}

bool IOPCIDevice::setMemoryEnable(bool enable) {
    const bool previous = memoryEnabled_.exchange(enable);
    function_->setMemoryEnable(enable);
    return previous;
}

bool IOPCIDevice::setBusMasterEnable(bool enable) {
    const bool previous = busMasterEnabled_.exchange(enable);
    function_->setBusMasterEnable(enable);
    return previous;
}

IOReturn IOPCIDevice::getInterruptType(int source, int* interruptType) {
    const auto types = function_->interruptTypes();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (source < 0 || static_cast<size_t>(source) >= types.size()) return kIOReturnNoInterrupt;
    if (interruptType) *interruptType = types[static_cast<size_t>(source)];
    return kIOReturnSuccess;
}

IOReturn IOPCIDevice::joinPMtree(IOService* driver) {
    pmDriver_ = driver;
    return kIOReturnSuccess;
}

bool IOPCIDevice::attachInterruptSource(int index, IOFilterInterruptEventSource* source) {
    if (getInterruptType(index, nullptr) != kIOReturnSuccess) return false;
    std::lock_guard lock(interruptMutex_);
    // One source per index: emplace leaves an earlier source in place and the later one gets
    // false.
    auto [it, inserted] = interruptSources_.emplace(index, source);
    return inserted;
}

void IOPCIDevice::detachInterruptSource(int index, IOFilterInterruptEventSource* source) {
    // Taking the lock waits for a delivery that is running, so the source can go away after this.
    std::lock_guard lock(interruptMutex_);
    auto it = interruptSources_.find(index);
    // The pointer is compared so that a source refused at this index cannot remove the one that
    // holds it.
    if (it != interruptSources_.end() && it->second == source) interruptSources_.erase(it);
}

void IOPCIDevice::deliverInterrupt(int index) {
    // Held through the handler, so the handler must not attach or detach sources of this device on
    // the same thread.
    std::lock_guard lock(interruptMutex_);
    auto it = interruptSources_.find(index);
    if (it != interruptSources_.end()) it->second->interruptOccurred();
}

}  // namespace platform

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/iokit/IOMemoryDescriptor.h"
#include "platform/iokit/IOService.h"

namespace platform {

constexpr int kIOInterruptTypeEdge = 0;
constexpr int kIOInterruptTypeLevel = 1;
constexpr int kIOInterruptTypePCIMessaged = 0x10000;

constexpr uint8_t kIOPCIConfigBaseAddress0 = 0x10;

// The hardware side of a PCI function: what a unit (real or simulated) answers on the bus.
class IOPCIFunction {
public:
    virtual ~IOPCIFunction() = default;

    virtual uint32_t configRead32(uint32_t offset) = 0;
    // BAR0: its length and one naturally aligned word access inside it.
    virtual uint32_t bar0Length() const = 0;
    virtual uint32_t bar0Read32(uint32_t offset) = 0;
    virtual void bar0Write32(uint32_t offset, uint32_t value) = 0;
    // The types of the function's interrupt sources, by index.
    virtual std::vector<int> interruptTypes() const = 0;
    // The command bits of the configuration space.
    virtual void setMemoryEnable(bool) {}
    virtual void setBusMasterEnable(bool) {}

    // The host connects here the line on which the function raises its interrupts.
    void connectInterruptLine(std::function<void(int index)> line);

protected:
    // Raises interrupt `index` at the host; answers whether a host was connected.
    bool raiseInterrupt(int index);

private:
    std::mutex lineMutex_;
    std::function<void(int)> line_;
};

class IOFilterInterruptEventSource;

// The host's object for a PCI function: configuration reads, BAR mapping, enables, interrupts.
class IOPCIDevice : public IOService {
public:
    static std::shared_ptr<IOPCIDevice> withFunction(std::shared_ptr<IOPCIFunction> function);
    ~IOPCIDevice() override;

    uint32_t configRead32(uint32_t offset);
    uint32_t extendedConfigRead32(uint64_t offset) { return configRead32(static_cast<uint32_t>(offset)); }
    // Maps the memory of a base address register; nullptr when that cannot be done.
    std::shared_ptr<IOMemoryMap> mapDeviceMemoryWithRegister(uint8_t reg, IOOptionBits options = 0);
    bool setMemoryEnable(bool enable);
    bool setBusMasterEnable(bool enable);
    bool memoryEnabled() const { return memoryEnabled_; }
    bool busMasterEnabled() const { return busMasterEnabled_; }
    IOReturn getInterruptType(int source, int* interruptType);
    IOReturn joinPMtree(IOService* driver);
    IOService* pmDriver() const { return pmDriver_; }

    // Interrupt sources attach here; the function's interrupts reach the attached source.
    bool attachInterruptSource(int index, IOFilterInterruptEventSource* source);
    void detachInterruptSource(int index, IOFilterInterruptEventSource* source);

    // Failure injection for tests.
    void setFailBarMapping(bool fail) { failBarMapping_ = fail; }

    const std::shared_ptr<IOPCIFunction>& function() const { return function_; }

private:
    IOPCIDevice() = default;
    void deliverInterrupt(int index);

    std::shared_ptr<IOPCIFunction> function_;
    std::atomic<bool> memoryEnabled_{false};
    std::atomic<bool> busMasterEnabled_{false};
    std::atomic<bool> failBarMapping_{false};
    IOService* pmDriver_ = nullptr;
    std::mutex interruptMutex_;
    std::map<int, IOFilterInterruptEventSource*> interruptSources_;
};

}  // namespace platform

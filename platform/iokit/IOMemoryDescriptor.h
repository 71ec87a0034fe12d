#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/iokit/IOReturn.h"
#include "platform/iokit/OSObject.h"

namespace platform {

// Options of a buffer memory descriptor.
constexpr IOOptionBits kIODirectionIn = 0x1;   // the device writes into the buffer
constexpr IOOptionBits kIODirectionOut = 0x2;  // the device reads from the buffer
constexpr IOOptionBits kIOMemoryPhysicallyContiguous = 0x10;
constexpr IOOptionBits kIOMemoryKernelUserShared = 0x10000;

class IOBufferMemoryDescriptor;
class IOPCIFunction;

// A mapping of memory: either device memory (a function's BAR, reached word by word) or a
// buffer mapped into a client (reached through its address).
class IOMemoryMap : public OSObject {
public:
    static std::shared_ptr<IOMemoryMap> forDeviceMemory(std::shared_ptr<IOPCIFunction> function, uint32_t length);
    static std::shared_ptr<IOMemoryMap> forBuffer(std::shared_ptr<IOBufferMemoryDescriptor> buffer);

    uint64_t getLength() const { return length_; }
    // The address of a buffer mapping; nullptr for device memory.
    void* getVirtualAddress() const;
    // One naturally aligned 32-bit access. Outside the mapping or misaligned, a read answers all
    // ones and a write is dropped, as an access that no device claims.
    uint32_t read32(uint32_t offset) const;
    void write32(uint32_t offset, uint32_t value);
    bool contains(uint32_t offset, uint32_t bytes = 4) const {
        return offset % 4 == 0 && uint64_t{offset} + bytes <= length_;
    }

private:
    std::shared_ptr<IOPCIFunction> function_;
    std::shared_ptr<IOBufferMemoryDescriptor> buffer_;
    uint64_t length_ = 0;
};

// Kernel memory, optionally shared with user space and reachable by a device through DMA.
class IOBufferMemoryDescriptor : public OSObject {
public:
    ~IOBufferMemoryDescriptor() override;

    static std::shared_ptr<IOBufferMemoryDescriptor> withOptions(IOOptionBits options, size_t capacity,
                                                                  size_t alignment = 1);
    void* getBytesNoCopy() const { return bytes_; }
    size_t getCapacity() const { return capacity_; }
    size_t getLength() const { return capacity_; }
    IOOptionBits getOptions() const { return options_; }
    // Maps the buffer for a client.
    std::shared_ptr<IOMemoryMap> map(IOOptionBits options = 0);

    // Allocation failure injection for tests: the hook answers true for a request that must fail.
    static void setFailureHook(std::function<bool(IOOptionBits options, size_t capacity)> hook);

private:
    IOBufferMemoryDescriptor() = default;
    uint8_t* bytes_ = nullptr;
    size_t capacity_ = 0;
    IOOptionBits options_ = 0;
};

// The bus addresses that devices use to reach host memory. A DMA command maps its buffer here
// while prepared; a simulated device reaches the memory through access().
class IODMAMapper {
public:
    static IODMAMapper& shared();

    // Answers the bus address of a new mapping (never 0, page aligned, above 4 GiB).
    uint64_t map(uint8_t* host, size_t length);
    void unmap(uint64_t busAddress);
    // Runs `fn` on the host memory of [busAddress, busAddress + length) while the mapping cannot go
    // away; false when that range is not mapped.
    bool access(uint64_t busAddress, size_t length, const std::function<void(uint8_t*)>& fn);
    size_t mappingCount() const;

private:
    struct Mapping {
        uint8_t* host;
        size_t length;
    };
    mutable std::mutex mutex_;
    std::map<uint64_t, Mapping> mappings_;
    uint64_t next_ = 0x1'0000'0000ull;
};

struct IODMACommandSegment64 {
    uint64_t fIOVMAddr = 0;
    uint64_t fLength = 0;
};

// Prepares a buffer for DMA and answers its bus segments.
class IODMACommand : public OSObject {
public:
    ~IODMACommand() override;

    static std::shared_ptr<IODMACommand> withSpecification(uint8_t numAddressBits, uint64_t maxSegmentSize,
                                                           uint32_t mappingOptions, uint64_t maxTransferSize,
                                                           uint32_t alignment);
    IOReturn setMemoryDescriptor(std::shared_ptr<IOBufferMemoryDescriptor> memory, bool autoPrepare = true);
    IOReturn clearMemoryDescriptor(bool autoComplete = true);
    IOReturn prepare(uint64_t offset = 0, uint64_t length = 0, bool flushCache = true, bool synchronize = true);
    IOReturn complete(bool invalidateCache = true, bool synchronize = true);
    IOReturn genIOVMSegments(uint64_t* offset, IODMACommandSegment64* segments, uint32_t* numSegments);
    bool isPrepared() const { return busAddress_ != 0; }

    // Mapping failure injection for tests: the hook answers true for a buffer that must not map.
    static void setFailureHook(std::function<bool(const IOBufferMemoryDescriptor& memory)> hook);

private:
    IODMACommand() = default;
    std::shared_ptr<IOBufferMemoryDescriptor> memory_;
    uint64_t busAddress_ = 0;
    uint8_t addressBits_ = 64;
    uint32_t alignment_ = 1;
};

}  // namespace platform

/*
 * Models DMA on ordinary host memory. A buffer descriptor owns the bytes, an IODMACommand
 * registers them with the shared IODMAMapper, and a device reaches them by giving access() the bus
 * address it received. IOMemoryMap offers word access to either such a buffer or the BAR of a PCI
 * function. A command needs its memory set and prepared before it yields segments, and complete()
 * withdraws the bus address again.
 */
#include "platform/iokit/IOMemoryDescriptor.h"

#include <cstdlib>
#include <cstring>

#include "platform/iokit/IOPCIDevice.h"

namespace platform {

namespace {
// Guards both hooks. They are called with it held, so a hook must not allocate a buffer, prepare a
// command or set a hook itself.
std::mutex g_hookMutex;
std::function<bool(IOOptionBits, size_t)> g_allocationFailure;
std::function<bool(const IOBufferMemoryDescriptor&)> g_mappingFailure;
constexpr size_t kPage = 4096;
}  // namespace

std::shared_ptr<IOMemoryMap> IOMemoryMap::forDeviceMemory(std::shared_ptr<IOPCIFunction> function, uint32_t length) {
    if (!function) return nullptr;
    auto map = std::shared_ptr<IOMemoryMap>(new IOMemoryMap());
    map->function_ = std::move(function);
    map->length_ = length;
    return map;
}

// The map shares ownership of the buffer, so the bytes stay valid for a client after the other
// references are gone.
std::shared_ptr<IOMemoryMap> IOMemoryMap::forBuffer(std::shared_ptr<IOBufferMemoryDescriptor> buffer) {
    if (!buffer) return nullptr;
    auto map = std::shared_ptr<IOMemoryMap>(new IOMemoryMap());
    // Read the capacity before the move on the next line empties the pointer.
    map->length_ = buffer->getCapacity();
    map->buffer_ = std::move(buffer);
    return map;
}

void* IOMemoryMap::getVirtualAddress() const { return buffer_ ? buffer_->getBytesNoCopy() : nullptr; }

uint32_t IOMemoryMap::read32(uint32_t offset) const {
    // With a length of 16, offset 12 is the last one accepted; 13 is misaligned and 16 is outside.
    if (!contains(offset)) return 0xFFFFFFFFu;
    if (function_) return function_->bar0Read32(offset);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(buffer_->getBytesNoCopy()) + offset, 4);
    return v;
}

void IOMemoryMap::write32(uint32_t offset, uint32_t value) {
    if (!contains(offset)) return;
    if (function_) {
        function_->bar0Write32(offset, value);
        return;
    }
    std::memcpy(static_cast<uint8_t*>(buffer_->getBytesNoCopy()) + offset, &value, 4);
}

IOBufferMemoryDescriptor::~IOBufferMemoryDescriptor() { std::free(bytes_); }

std::shared_ptr<IOBufferMemoryDescriptor> IOBufferMemoryDescriptor::withOptions(IOOptionBits options, size_t capacity,
                                                                                 size_t alignment) {
    if (capacity == 0) return nullptr;
    {
        std::lock_guard lock(g_hookMutex);
        if (g_allocationFailure && g_allocationFailure(options, capacity)) return nullptr;
    }
    // Every buffer starts on a page, which satisfies any smaller alignment and the DMA engines.
    const size_t align = alignment > kPage ? alignment : kPage;
    // aligned_alloc wants a size that is a multiple of the alignment, so 5000 bytes become 8192 on
    // 4096-byte pages.
    const size_t rounded = (capacity + align - 1) / align * align;
    void* bytes = std::aligned_alloc(align, rounded);
    if (!bytes) return nullptr;
    std::memset(bytes, 0, rounded);
    auto md = std::shared_ptr<IOBufferMemoryDescriptor>(new IOBufferMemoryDescriptor());
    md->bytes_ = static_cast<uint8_t*>(bytes);
    // Keeps the requested size, not the rounded one, so bounds checks and DMA segments end where
    // the caller's request ended.
    md->capacity_ = capacity;
    md->options_ = options;
    return md;
}

std::shared_ptr<IOMemoryMap> IOBufferMemoryDescriptor::map(IOOptionBits) {
    return IOMemoryMap::forBuffer(std::static_pointer_cast<IOBufferMemoryDescriptor>(shared_from_this()));
}

void IOBufferMemoryDescriptor::setFailureHook(std::function<bool(IOOptionBits, size_t)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_allocationFailure = std::move(hook);
}

IODMAMapper& IODMAMapper::shared() {
    static IODMAMapper mapper;
    return mapper;
}

// Mapping 5000 bytes at 0x100000000 moves next_ by 8192 plus the 4096 guard, to 0x100003000.
// Addresses are not reused after unmap(), so a stale one does not reach a later buffer.
uint64_t IODMAMapper::map(uint8_t* host, size_t length) {
    std::lock_guard lock(mutex_);
    const uint64_t bus = next_;
    // Leave a guard page between mappings so a device that overruns one never lands in the next.
    next_ += (length + kPage - 1) / kPage * kPage + kPage;
    mappings_[bus] = Mapping{host, length};
    return bus;
}

void IODMAMapper::unmap(uint64_t busAddress) {
    std::lock_guard lock(mutex_);
    mappings_.erase(busAddress);
}

// The lock is held while fn runs, which makes unmap() wait until the access is over. For the same
// reason fn must not call back into the mapper.
bool IODMAMapper::access(uint64_t busAddress, size_t length, const std::function<void(uint8_t*)>& fn) {
    std::lock_guard lock(mutex_);
    // upper_bound gives the first mapping that starts beyond the address, so the one before it is
    // the only candidate.
    auto it = mappings_.upper_bound(busAddress);
    if (it == mappings_.begin()) return false;
    --it;
    const uint64_t offset = busAddress - it->first;
    // Comparing with the remaining length avoids an overflowing sum: at offset 4096 of a 5000-byte
    // mapping, up to 904 bytes are allowed.
    if (offset > it->second.length || length > it->second.length - offset) return false;
    fn(it->second.host + offset);
    return true;
}

size_t IODMAMapper::mappingCount() const {
    std::lock_guard lock(mutex_);
    return mappings_.size();
}

// This runs before memory_ is released, so the bus mapping is gone before the buffer can be freed.
IODMACommand::~IODMACommand() { complete(); }

std::shared_ptr<IODMACommand> IODMACommand::withSpecification(uint8_t numAddressBits, uint64_t, uint32_t, uint64_t,
                                                              uint32_t alignment) {
    if (numAddressBits == 0 || numAddressBits > 64) return nullptr;
    auto cmd = std::shared_ptr<IODMACommand>(new IODMACommand());
    cmd->addressBits_ = numAddressBits;
    cmd->alignment_ = alignment == 0 ? 1 : alignment;
    return cmd;
}

IOReturn IODMACommand::setMemoryDescriptor(std::shared_ptr<IOBufferMemoryDescriptor> memory, bool autoPrepare) {
    // A different buffer must first give up the old mapping, or prepare() would see a bus address
    // and keep the old one. Setting the same buffer again leaves its mapping in place.
    if (memory_ && memory != memory_) clearMemoryDescriptor(true);
    memory_ = std::move(memory);
    if (memory_ && autoPrepare) return prepare();
    return kIOReturnSuccess;
}

IOReturn IODMACommand::clearMemoryDescriptor(bool autoComplete) {
    if (autoComplete) complete();
    memory_.reset();
    return kIOReturnSuccess;
}

IOReturn IODMACommand::prepare(uint64_t, uint64_t, bool, bool) {
    if (!memory_) return kIOReturnNotReady;
    // Preparing twice succeeds without a second mapping, so calls are not counted and one
    // complete() undoes them. Zero can mark the unprepared state because the mapper's addresses
    // start at 4 GiB.
    if (busAddress_ != 0) return kIOReturnSuccess;
    {
        std::lock_guard lock(g_hookMutex);
        if (g_mappingFailure && g_mappingFailure(*memory_)) return kIOReturnNoResources;
    }
    const uint64_t bus = IODMAMapper::shared().map(static_cast<uint8_t*>(memory_->getBytesNoCopy()),
                                                   memory_->getCapacity());
    // A 64-bit shift would be undefined, hence the first test. With 32 address bits even the first
    // mapping at 0x100000000 leaves 1 after the shift and is refused, while 40 bits can reach it.
    if (addressBits_ < 64 && (bus + memory_->getCapacity()) >> addressBits_ != 0) {
        IODMAMapper::shared().unmap(bus);
        return kIOReturnNoResources;
    }
    busAddress_ = bus;
    return kIOReturnSuccess;
}

IOReturn IODMACommand::complete(bool, bool) {
    if (busAddress_ == 0) return kIOReturnNotReady;
    IODMAMapper::shared().unmap(busAddress_);
    busAddress_ = 0;
    return kIOReturnSuccess;
}

// Call it repeatedly with the same offset variable until it reports no segments. For a buffer of
// 8192 bytes and offset 4096, it gives one segment of 4096 bytes and moves the offset to 8192; the
// next call reports zero segments.
IOReturn IODMACommand::genIOVMSegments(uint64_t* offset, IODMACommandSegment64* segments, uint32_t* numSegments) {
    if (!offset || !segments || !numSegments || *numSegments == 0) return kIOReturnBadArgument;
    if (!memory_ || busAddress_ == 0) return kIOReturnNotReady;
    if (*offset >= memory_->getCapacity()) {
        *numSegments = 0;
        return kIOReturnSuccess;
    }
    // Buffers are one contiguous run of memory, so one segment covers the rest of the buffer.
    segments[0].fIOVMAddr = busAddress_ + *offset;
    segments[0].fLength = memory_->getCapacity() - *offset;
    *offset = memory_->getCapacity();
    *numSegments = 1;
    return kIOReturnSuccess;
}

void IODMACommand::setFailureHook(std::function<bool(const IOBufferMemoryDescriptor&)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_mappingFailure = std::move(hook);
}

}  // namespace platform

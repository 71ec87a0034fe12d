// The shared buffers, their DMA registration, the time stamp and the MSI interrupt.
#include <atomic>
#include <cstring>

#include "driver/ZelmarTBTDevice.h"
#include "platform/iokit/IOKitEnvironment.h"

using namespace platform;

namespace {
// Sets up the memory that the unit and user space share, and keeps a sample clock in part of it.
// Record, playback and meter buffers take one path: allocate, map to one bus address, register it;
// teardown stops the DMA before memory is released. The time stamp buffer has no DMA, as the
// interrupt filter advances it on the CPU. The stamp is cleared during interrupt setup, so its
// buffer has to exist by then. getMemoryBuffer reads the pointers inside the command gate, while
// the time stamp pointer is atomic because the filter runs outside it.
IOOptionBits optionsOfBufferType(uint32_t type) {
    switch (type) {
        // Directions are seen from host memory: playback goes out because the unit reads it,
        // record and meter data come in because the unit writes them. Contiguous pages let the
        // mapping come back as the single segment that _allocateDMAMemoryBuffers insists on.
        case eChorale2DriverMemoryBufferType_Playback:
            return kIOMemoryKernelUserShared | kIOMemoryPhysicallyContiguous | kIODirectionOut;
        case eChorale2DriverMemoryBufferType_Record:
        case eChorale2DriverMemoryBufferType_Meters:
            return kIOMemoryKernelUserShared | kIOMemoryPhysicallyContiguous | kIODirectionIn;
        default:
            return kIOMemoryKernelUserShared | kIODirectionIn;
    }
}

uint32_t dmaTypeOfBufferType(uint32_t type) {
    // Meters have a DMA type of their own; for playback and record the buffer type number is
    // passed on as the DMA type, so those two numberings must stay equal.
    return type == eChorale2DriverMemoryBufferType_Meters ? eChorale2DriverDMAType_Meters : type;
}
}  // namespace

bool com_zelmarworks_FacChoBaseDevice::_allocateMemoryBuffers(uint32_t inputs, uint32_t outputs) {
    uint32_t meters = numberOfHostMeteringChannels();
    _meterCount = meters;
    _allocateDMAMemoryBuffers(eChorale2DriverMemoryBufferType_Record, inputs * FRAMES_PER_BUFFER * 4);
    _allocateDMAMemoryBuffers(eChorale2DriverMemoryBufferType_Playback, outputs * FRAMES_PER_BUFFER * 4);
    // Two bytes per meter plus four more: 8 meters take 20 bytes, and the unit is told 8 << 16 =
    // 0x80000. The count goes to the unit only once the buffer exists; after a failure the
    // driver's own count drops to 0.
    if (_allocateDMAMemoryBuffers(eChorale2DriverMemoryBufferType_Meters, meters * 2 + 4)) {
        _writeRegister(BAR0_REGISTER_NUM_HOST_METERS, meters << 16);
    } else {
        _meterCount = 0;
    }
    _timeStampBuffer.store(IOBufferMemoryDescriptor::withOptions(kIOMemoryKernelUserShared | kIODirectionIn,
                                                                 sizeof(Chorale2DriverTimeStamp), 1));
    // A failed buffer does not fail the call. Its pointer keeps the value it had before, so users
    // of the buffers must check for null.
    return true;
}

com_zelmarworks_FacChoBaseDevice::DMABufferFields com_zelmarworks_FacChoBaseDevice::_dmaBufferFields(uint32_t type) {
    switch (type) {
        case eChorale2DriverMemoryBufferType_Playback:
            return {&_playbackBuffer, &_playbackDMACommand, &_playbackBusAddress, &_playbackBusLength};
        case eChorale2DriverMemoryBufferType_Record:
            return {&_recordBuffer, &_recordDMACommand, &_recordBusAddress, &_recordBusLength};
        case eChorale2DriverMemoryBufferType_Meters:
            return {&_meterBuffer, &_meterDMACommand, &_meterBusAddress, &_meterBusLength};
        default:
            return {};
    }
}

// Builds everything in locals and copies it to the members after the last check, so a failure
// leaves the members as they were and the caller just gets false.
bool com_zelmarworks_FacChoBaseDevice::_allocateDMAMemoryBuffers(uint32_t type, uint32_t bytes) {
    const DMABufferFields fields = _dmaBufferFields(type);
    if (fields.buffer == nullptr) return false;
    const char* failure =
        type == eChorale2DriverMemoryBufferType_Playback
            ? "Chorale Thunderbolt FATAL COULD NOT ALLOC PLAYBACK BUFFER, PLEASE REBOOT YOUR COMPUTER\n"
        : type == eChorale2DriverMemoryBufferType_Record
            ? "Chorale Thunderbolt FATAL COULD NOT ALLOC RECORD BUFFER, PLEASE REBOOT YOUR COMPUTER\n"
            : "Chorale Thunderbolt FATAL COULD NOT ALLOC METER BUFFER, PLEASE REBOOT YOUR COMPUTER\n";

    auto memory = IOBufferMemoryDescriptor::withOptions(optionsOfBufferType(type), bytes, 1);
    std::shared_ptr<IODMACommand> dma;
    IODMACommandSegment64 segment;
    bool ok = memory != nullptr;
    if (ok) {
        dma = IODMACommand::withSpecification(64, 0, 0, 0, 4096);
        ok = dma != nullptr;
    }
    // Passing true also prepares the memory, which is why both cleanup paths call complete before
    // they clear the descriptor.
    if (ok) ok = dma->setMemoryDescriptor(memory, true) == kIOReturnSuccess;
    if (ok) {
        uint64_t offset = 0;
        uint32_t count = 1;
        // The unit is given one start address per buffer, so a mapping split into several segments
        // is refused. So is address 0, the value that teardown registers when there is no buffer.
        ok = dma->genIOVMSegments(&offset, &segment, &count) == kIOReturnSuccess && count == 1 &&
             segment.fIOVMAddr != 0;
    }
    if (!ok) {
        if (dma) {
            dma->complete(true, true);
            dma->clearMemoryDescriptor(false);
        }
        IOLog("%s", failure);
        return false;
    }
    *fields.buffer = memory;
    *fields.command = dma;
    *fields.address = segment.fIOVMAddr;
    *fields.length = segment.fLength;
    _registerDMAAddress(dmaTypeOfBufferType(type), segment.fIOVMAddr);
    return true;
}

void com_zelmarworks_FacChoBaseDevice::_deallocateDMAMemoryBuffers(uint32_t type) {
    const DMABufferFields fields = _dmaBufferFields(type);
    if (fields.buffer == nullptr) return;
    const uint32_t dmaType = dmaTypeOfBufferType(type);
    // The order matters: the unit has to stop and lose the address before the mapping and the
    // memory go away, or it could still write to pages that now belong to something else.
    _startDMA(dmaType, false);
    _registerDMAAddress(dmaType, 0);
    if (*fields.command) {
        (*fields.command)->complete(true, true);
        (*fields.command)->clearMemoryDescriptor(false);
    }
    fields.command->reset();
    fields.buffer->reset();
    *fields.address = 0;
    *fields.length = 0;
}

void com_zelmarworks_FacChoBaseDevice::_deallocateMemoryBuffers() {
    _deallocateDMAMemoryBuffers(eChorale2DriverMemoryBufferType_Playback);
    _deallocateDMAMemoryBuffers(eChorale2DriverMemoryBufferType_Record);
    _deallocateDMAMemoryBuffers(eChorale2DriverMemoryBufferType_Meters);
    _timeStampBuffer.store(nullptr);
}

void com_zelmarworks_FacChoBaseDevice::_clearMemoryBuffer(uint32_t type) {
    std::shared_ptr<IOBufferMemoryDescriptor> buffer;
    switch (type) {
        case eChorale2DriverMemoryBufferType_Playback: buffer = _playbackBuffer; break;
        case eChorale2DriverMemoryBufferType_Record: buffer = _recordBuffer; break;
        case eChorale2DriverMemoryBufferType_TimeStamp: buffer = _timeStampBuffer.load(); break;
        case eChorale2DriverMemoryBufferType_Meters: buffer = _meterBuffer; break;
        default: return;
    }
    if (buffer) std::memset(buffer->getBytesNoCopy(), 0, buffer->getCapacity());
}

std::shared_ptr<IOBufferMemoryDescriptor> com_zelmarworks_FacChoBaseDevice::getMemoryBuffer(uint32_t type) {
    std::shared_ptr<IOBufferMemoryDescriptor> result;
    // The lookup runs inside the gate, in step with other gated work. With no gate, or for an
    // unknown type, the caller gets null.
    if (auto gate = _commandGate)
        gate->runAction([&](OSObject* owner) { return _getMemoryBufferCommandGate(owner, type, &result); });
    return result;
}

IOReturn com_zelmarworks_FacChoBaseDevice::_getMemoryBufferCommandGate(
    OSObject* owner, uint32_t type, std::shared_ptr<IOBufferMemoryDescriptor>* out) {
    auto* self = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner);
    if (self == nullptr || out == nullptr) return kIOReturnBadArgument;
    switch (type) {
        case eChorale2DriverMemoryBufferType_Playback: *out = self->_playbackBuffer; break;
        case eChorale2DriverMemoryBufferType_Record: *out = self->_recordBuffer; break;
        case eChorale2DriverMemoryBufferType_TimeStamp: *out = self->_timeStampBuffer.load(); break;
        case eChorale2DriverMemoryBufferType_Meters: *out = self->_meterBuffer; break;
        default:
            out->reset();
            return kIOReturnError;
    }
    return kIOReturnSuccess;
}

// Walks the interrupt types from first up to index 9 and stops at the first one the PCI device
// does not report. The result 0 covers no device and no match as well as a match at index 0.
uint32_t com_zelmarworks_FacChoBaseDevice::_findMSIInterruptTypeIndex(uint32_t first) {
    if (!_pciDevice) return 0;
    for (uint32_t index = first; index <= 9; ++index) {
        int type = 0;
        if (_pciDevice->getInterruptType(static_cast<int>(index), &type) != kIOReturnSuccess) break;
        if (type & kIOInterruptTypePCIMessaged) return index;
    }
    return 0;
}

bool com_zelmarworks_FacChoBaseDevice::_initMSIInterrupt() {
    if (!_interruptWorkLoop) _interruptWorkLoop = IOWorkLoop::workLoop("FacCho interrupt");
    if (!_interruptWorkLoop) return false;
    if (_interruptSource) return true;
    _interruptSource = IOFilterInterruptEventSource::filterInterruptEventSource(
        this, &_msiInterruptHandler, &_msiInterruptFilter, _pciDevice.get(), static_cast<int>(_msiIndex));
    // Without an interrupt source the driver runs on, without time stamps.
    if (!_interruptSource) return true;
    // The stamp is cleared before the source is enabled; done later, this could wipe out counts
    // the filter had already added.
    _initTimeStamp();
    _interruptWorkLoop->addEventSource(_interruptSource);
    _interruptSource->enable();
    return true;
}

void com_zelmarworks_FacChoBaseDevice::_uninitMSIInterrupt() {
    if (_interruptSource) {
        _interruptSource->disable();
        if (_interruptWorkLoop) _interruptWorkLoop->removeEventSource(_interruptSource);
        _interruptSource.reset();
    }
    _interruptWorkLoop.reset();
}

bool com_zelmarworks_FacChoBaseDevice::_msiInterruptFilter(OSObject* owner, IOFilterInterruptEventSource*) {
    uint64_t now = 0;
    clock_get_uptime(&now);
    auto* self = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner);
    if (self != nullptr) {
        // The loaded pointer holds a reference, so the memory stays valid here even if
        // _deallocateMemoryBuffers stores null meanwhile.
        if (auto buffer = self->_timeStampBuffer.load()) {
            auto* stamp = static_cast<Chorale2DriverTimeStamp*>(buffer->getBytesNoCopy());
            // Two stores, sample time first: the reader in user space relies on that order.
            std::atomic_ref<uint64_t> sampleTime(stamp->sampleTime), hostTime(stamp->hostTime);
            sampleTime.store(sampleTime.load(std::memory_order_relaxed) + FRAMES_PER_BUFFER, std::memory_order_release);
            hostTime.store(now, std::memory_order_release);
        }
    }
    // Returning false means the work loop is not woken: the work is done here and
    // _msiInterruptHandler stays empty.
    return false;
}

void com_zelmarworks_FacChoBaseDevice::_msiInterruptHandler(OSObject*, IOFilterInterruptEventSource*, int) {}

void com_zelmarworks_FacChoBaseDevice::enableTimeStamp(bool on) {
    if (on == _timeStampsEnabled) return;
    _timeStampsEnabled = on;
    if (on && !_running) return;  // running the hardware applies the flag
    _enableMSIInterrupt(2, on);
}

void com_zelmarworks_FacChoBaseDevice::_initTimeStamp() {
    // With this flag set the count goes on from its last value instead of starting again at 0.
    if (_restartOnWake) return;
    if (auto buffer = _timeStampBuffer.load()) std::memset(buffer->getBytesNoCopy(), 0, sizeof(Chorale2DriverTimeStamp));
}

void com_zelmarworks_FacChoBaseDevice::_updateTimeStamp(uint64_t hostTime) {
    if (auto buffer = _timeStampBuffer.load()) {
        auto* stamp = static_cast<Chorale2DriverTimeStamp*>(buffer->getBytesNoCopy());
        std::atomic_ref<uint64_t>(stamp->sampleTime).fetch_add(FRAMES_PER_BUFFER, std::memory_order_release);
        std::atomic_ref<uint64_t>(stamp->hostTime).store(hostTime, std::memory_order_release);
    }
}

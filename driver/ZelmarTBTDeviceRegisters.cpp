// Register access and the small register operations built on it.
#include "driver/ZelmarTBTDevice.h"

using namespace platform;

// Runs inside the command gate on behalf of _readRegister. A failed check still returns success
// and leaves *value as it was, so the caller must set it beforehand; _readRegister starts it at 0.
IOReturn com_zelmarworks_FacChoBaseDevice::_readRegisterCommandGate(OSObject* owner, IOMemoryMap* base,
                                                                    const uint32_t* offset, uint32_t* value) {
    if (OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner) == nullptr || !base || !offset || !value)
        return kIOReturnSuccess;
    *value = base->read32(*offset);
    return kIOReturnSuccess;
}

// Offset and value arrive by pointer and are read only when the action runs, so the caller's
// variables must outlive the gate call. A failed check writes nothing and still returns success.
IOReturn com_zelmarworks_FacChoBaseDevice::_writeRegisterCommandGate(OSObject* owner, IOMemoryMap* base,
                                                                     const uint32_t* offset, const uint32_t* value) {
    if (OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner) == nullptr || !base || !offset || !value)
        return kIOReturnSuccess;
    base->write32(*offset, *value);
    return kIOReturnSuccess;
}

// Returns 0 when BAR0 is not mapped, or when a gated read finds no gate, so a caller cannot tell
// these cases from a register that holds 0.
uint32_t com_zelmarworks_FacChoBaseDevice::_readRegister(uint32_t offset, bool useGate) {
    IOMemoryMap* base = _bar0Map.get();
    if (base == nullptr) return 0;
    if (!useGate) return base->read32(offset);
    uint32_t value = 0;
    if (auto gate = _commandGate) {
        gate->runAction([&](OSObject* owner) { return _readRegisterCommandGate(owner, base, &offset, &value); });
    }
    return value;
}

// Returns what the register reads after the write, which need not equal the value passed in. The
// read-back goes through the gate even when the write did not, so without a gate an ungated write
// still reaches the register but the result is 0.
uint32_t com_zelmarworks_FacChoBaseDevice::_writeRegister(uint32_t offset, uint32_t value, bool useGate) {
    IOMemoryMap* base = _bar0Map.get();
    if (base == nullptr) return 0;
    if (!useGate) {
        base->write32(offset, value);
    } else if (auto gate = _commandGate) {
        gate->runAction([&](OSObject* owner) { return _writeRegisterCommandGate(owner, base, &offset, &value); });
    }
    // The read-back flushes the posted write before the caller goes on.
    return _readRegister(offset, true);
}

// Returns the register's value after the change, or 0 without touching the register when there is
// no gate.
uint32_t com_zelmarworks_FacChoBaseDevice::_changeRegisterBits(uint32_t offset, uint32_t set, uint32_t clear) {
    // Held across the read and the write, so that two threads changing different bits of the same
    // register never lose each other's change.
    uint32_t result = 0;
    auto change = [&] {
        // Clearing comes before setting, so a bit named in both masks ends up set. With a register
        // of 0b0110, clear 0b0010 and set 0b0001, the value written is 0b0101.
        const uint32_t v = (_readRegister(offset, true) & ~clear) | set;
        result = _writeRegister(offset, v, true);
    };
    if (auto gate = _commandGate) {
        // The gated calls in change() enter the gate again from the thread that already holds it,
        // so the gate must stay recursive.
        gate->runAction([&](OSObject*) {
            change();
            return kIOReturnSuccess;
        });
    }
    return result;
}

// False means that a start was refused for want of a buffer. Stopping never needs a buffer, and an
// unknown type writes the register back unchanged and returns true.
bool com_zelmarworks_FacChoBaseDevice::_startDMA(uint32_t type, bool enable) {
    bool refused = false;
    // The general register is read once, edited in a local copy and written once, all inside the
    // gate. A change made by _changeRegisterBits therefore cannot fall between the read and the
    // write and be lost.
    auto run = [&] {
        uint32_t general = _readRegister(BAR0_REGISTER_GENERAL, true);
        // A direction whose buffer was never allocated has bus address 0 in its registers: the
        // unit must not be started on it.
        auto ready = [&](uint32_t dmaType) {
            if (_busAddressOfDMAType(dmaType) != 0) return true;
            refused = true;
            return false;
        };
        switch (type) {
            case eChorale2DriverDMAType_Playback:
                // Stopping clears the run bit alone and leaves the enable bit as it was; starting
                // sets both.
                if (!enable) general &= ~GENERAL_PLAYBACK_DMA_RUN;
                else if (ready(eChorale2DriverDMAType_Playback))
                    general |= GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_PLAYBACK_DMA_RUN;
                break;
            case eChorale2DriverDMAType_Record:
                if (!enable) general &= ~GENERAL_RECORD_DMA_RUN;
                else if (ready(eChorale2DriverDMAType_Record))
                    general |= GENERAL_RECORD_DMA_ENABLE | GENERAL_RECORD_DMA_RUN;
                break;
            case eChorale2DriverDMAType_Meters:
                if (!enable) {
                    general &= ~GENERAL_METER_DMA_RUN;
                } else if (ready(eChorale2DriverDMAType_Meters)) {
                    // The timer value depends on the core clock, so the clock bit picks the
                    // constant. The timer is written here, ahead of the run bit at the end, so
                    // that meter DMA starts with its rate already in place.
                    const bool fast = (_readRegister(BAR0_REGISTER_GENERAL, true) & GENERAL_CORE_CLOCK_125MHZ) != 0;
                    _writeRegister(BAR0_REGISTER_METER_TIMER, fast ? METER_TIMER_20HZ_125MHZ : METER_TIMER_20HZ_62MHZ);
                    general |= GENERAL_METER_DMA_ENABLE | GENERAL_METER_DMA_RUN;
                }
                break;
            case eChorale2DriverDMAType_Audio: {
                if (!enable) {
                    general &= ~(GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_RUN);
                    break;
                }
                // Both are checked, so that each missing buffer is noted as a refusal.
                const bool playback = ready(eChorale2DriverDMAType_Playback);
                const bool record = ready(eChorale2DriverDMAType_Record);
                // Audio starts in both directions or in neither: if only the record buffer is
                // missing, playback is not started either.
                if (playback && record)
                    general |= GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_ENABLE |
                               GENERAL_RECORD_DMA_RUN;
                break;
            }
            default:
                break;
        }
        _writeRegister(BAR0_REGISTER_GENERAL, general, true);
    };
    if (auto gate = _commandGate) {
        gate->runAction([&](OSObject*) {
            run();
            return kIOReturnSuccess;
        });
    }
    return !refused;
}

// An unknown type yields 0, the same answer as a buffer that was never allocated, so ready() in
// _startDMA refuses both.
uint64_t com_zelmarworks_FacChoBaseDevice::_busAddressOfDMAType(uint32_t dmaType) const {
    switch (dmaType) {
        case eChorale2DriverDMAType_Playback: return _playbackBusAddress;
        case eChorale2DriverDMAType_Record: return _recordBusAddress;
        case eChorale2DriverDMAType_Meters: return _meterBusAddress;
        default: return 0;
    }
}

// Tells the unit where a buffer lies; the type is checked before anything is written.
bool com_zelmarworks_FacChoBaseDevice::_registerDMAAddress(uint32_t type, uint64_t address) {
    uint32_t low;
    switch (type) {
        case eChorale2DriverDMAType_Playback: low = BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW; break;
        case eChorale2DriverDMAType_Record: low = BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW; break;
        case eChorale2DriverDMAType_Meters: low = BAR0_REGISTER_METER_ADDRESS_LOW; break;
        default: return false;
    }
    // The 64-bit address goes out as two 32-bit halves, the upper one in the register 4 bytes
    // further on. For 0x123456000, the low register gets 0x23456000 and the next one 0x1.
    _writeRegister(low, static_cast<uint32_t>(address));
    _writeRegister(low + 4, static_cast<uint32_t>(address >> 32));
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_setSampleDepth(uint32_t depth) {
    // A depth of 0 would wrap to all ones; the unit has no such depth.
    if (depth > 64 || depth == 0) return false;
    // The register holds the depth less one: 24 is written as 23, and the maximum of 64 as 63.
    _writeRegister(BAR0_REGISTER_SAMPLEDEPTH, depth - 1);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_setAudioBufferSize(uint32_t type, uint32_t samples) {
    if (type == eChorale2DriverDMAType_Playback) _writeRegister(BAR0_REGISTER_OUTPUT_AUDIO_BUFFER_SIZE, samples);
    else if (type == eChorale2DriverDMAType_Record) _writeRegister(BAR0_REGISTER_INPUT_AUDIO_BUFFER_SIZE, samples);
    else return false;
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_setNumberOfAudioChannels(uint32_t outputs, uint32_t inputs) {
    // Channels are counted in pairs, outputs in bits 0 to 7 and inputs in bits 16 to 23. With 32
    // outputs and 18 inputs this gives 16 | (9 << 16) = 0x00090010. An odd count loses its last
    // channel, since 5 / 2 is 2.
    const uint32_t value = ((outputs / 2) & 0xFF) | (((inputs / 2) & 0xFF) << 16);
    _writeRegister(BAR0_REGISTER_NUMBER_OF_CHANNELS, value);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_enableMSIInterrupt(uint32_t source, bool enable) {
    uint32_t bit;
    switch (source) {
        case 1: bit = INTERRUPT_SOURCE1; break;
        case 2: bit = INTERRUPT_TIMESTAMP; break;
        case 3: bit = INTERRUPT_SOURCE3; break;
        default: return false;
    }
    // Just one of the two masks is non-zero, so the other interrupt sources keep their state.
    _changeRegisterBits(BAR0_REGISTER_INTERRUPT, enable ? bit : 0, enable ? 0 : bit);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_setMeteringDMATimeHz(uint32_t rate) {
    // A rate of 0 would divide by zero below.
    if (rate == 0) return false;
    const bool fast = (_readRegister(BAR0_REGISTER_GENERAL) & GENERAL_CORE_CLOCK_125MHZ) != 0;
    // The division rounds down and the timer takes the quotient less one. A dividend of 1000 at
    // rate 30, for example, would give 33 - 1 = 32.
    _writeRegister(BAR0_REGISTER_METER_TIMER, (fast ? CORE_CLOCK_125MHZ_DIV512 : CORE_CLOCK_62MHZ_DIV512) / rate - 1);
    return true;
}

// Reads the clock bit afresh on each call. A read that yields 0 for want of a mapping is reported
// as 62.5 MHz.
uint32_t com_zelmarworks_FacChoBaseDevice::_coreFrequencyHz() {
    return (_readRegister(BAR0_REGISTER_GENERAL) & GENERAL_CORE_CLOCK_125MHZ) ? 125000000u : 62500000u;
}

// Sets the bit and does not clear it again; passing false leaves the register alone and still
// returns true.
bool com_zelmarworks_FacChoBaseDevice::_triggerResetPSOCMessageState(bool trigger) {
    if (trigger) _changeRegisterBits(BAR0_REGISTER_GENERAL, GENERAL_RESET_PSOC_MESSAGE_STATE, 0);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_triggerPSOCMessageAvailableInterrupt(bool trigger) {
    if (trigger) _changeRegisterBits(BAR0_REGISTER_GENERAL, GENERAL_PSOC_MESSAGE_AVAILABLE, 0);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_readUniqueID(uint64_t* out) {
    if (out == nullptr || !_pciDevice) return false;
    // Both halves are held in 64 bits because shifting a 32-bit value by 32 is undefined. A high
    // word of 1 and a low word of 2 combine to 0x0000000100000002.
    const uint64_t high = _readRegister(BAR0_REGISTER_UID_HIGH, false);
    const uint64_t low = _readRegister(BAR0_REGISTER_UID_LOW, false);
    *out = (high << 32) | low;
    return true;
}

// Takes the low byte of the PCI configuration dword at offset 8, the revision ID in the PCI
// standard; the upper three bytes hold the class code. This needs the PCI device but no BAR0
// mapping.
bool com_zelmarworks_FacChoBaseDevice::_readFPGAFirmwareVersion(uint32_t* out) {
    if (out == nullptr || !_pciDevice) return false;
    *out = _pciDevice->extendedConfigRead32(8) & 0xFF;
    return true;
}

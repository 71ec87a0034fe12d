// Misc requests, raw register access, remote I2C and the register dump.
#include <cstring>

#include "driver/ZelmarTBTDevice.h"
#include "platform/iokit/IOKitEnvironment.h"

using namespace platform;

namespace {
// Serves the requests that reach the hardware most directly: numbered misc requests, single reads
// and writes of mapped registers, I2C transfers through the unit and a printed register list.
// processMiscRequest takes its request number from the first input word, checks the word counts
// where the request needs them and then calls a helper or touches a register. accessBar0Register
// does its own range checks and refuses writes to the DMA address registers. The I2C helpers share
// one data window and one control register, so a transfer and its window access run under
// _i2cMutex.
struct NamedRegister {
    uint32_t offset;
    const char* name;
};

// The registers of the dump, in offset order.
constexpr NamedRegister kDumpedRegisters[] = {
    {BAR0_REGISTER_ID, "BAR0_REGISTER_ID"},
    {BAR0_REGISTER_SCRATCH1, "BAR0_REGISTER_SCRATCH1"},
    {BAR0_REGISTER_SCRATCH2, "BAR0_REGISTER_SCRATCH2"},
    {BAR0_REGISTER_GENERAL, "BAR0_REGISTER_GENERAL"},
    {BAR0_REGISTER_STATUS, "BAR0_REGISTER_STATUS"},
    {BAR0_REGISTER_INTERRUPT, "BAR0_REGISTER_INTERRUPT"},
    {BAR0_REGISTER_NUM_HOST_METERS, "BAR0_REGISTER_NUM_HOST_METERS"},
    {BAR0_REGISTER_METER_TIMER, "BAR0_REGISTER_METER_TIMER"},
    {BAR0_REGISTER_METER_ADDRESS_LOW, "BAR0_REGISTER_METER_ADDRESS_LOW"},
    {BAR0_REGISTER_METER_ADDRESS_HIGH, "BAR0_REGISTER_METER_ADDRESS_HIGH"},
    {BAR0_REGISTER_INPUT_AUDIO_BUFFER_SIZE, "BAR0_REGISTER_INPUT_AUDIO_BUFFER_SIZE"},
    {BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW, "BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW"},
    {BAR0_REGISTER_INPUT_AUDIO_ADDRESS_HIGH, "BAR0_REGISTER_INPUT_AUDIO_ADDRESS_HIGH"},
    {BAR0_REGISTER_CUR_INPUT_AUDIO_ADDRESS_LOW, "BAR0_REGISTER_CUR_INPUT_AUDIO_ADDRESS_LOW"},
    {BAR0_REGISTER_CUR_INPUT_AUDIO_ADDRESS_HIGH, "BAR0_REGISTER_CUR_INPUT_AUDIO_ADDRESS_HIGH"},
    {BAR0_REGISTER_OUTPUT_AUDIO_BUFFER_SIZE, "BAR0_REGISTER_OUTPUT_AUDIO_BUFFER_SIZE"},
    {BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW, "BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW"},
    {BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_HIGH, "BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_HIGH"},
    {BAR0_REGISTER_CUR_OUTPUT_AUDIO_ADDRESS_LOW, "BAR0_REGISTER_CUR_OUTPUT_AUDIO_ADDRESS_LOW"},
    {BAR0_REGISTER_CUR_OUTPUT_AUDIO_ADDRESS_HIGH, "BAR0_REGISTER_CUR_OUTPUT_AUDIO_ADDRESS_HIGH"},
    {BAR0_REGISTER_SAMPLEDEPTH, "BAR0_REGISTER_SAMPLEDEPTH"},
    {BAR0_REGISTER_NUMBER_OF_CHANNELS, "BAR0_REGISTER_NUMBER_OF_CHANNELS"},
    {BAR0_REGISTER_INFO, "BAR0_REGISTER_INFO"},
    {BAR0_REGISTER_HOST_CONTROL, "BAR0_REGISTER_HOST_CONTROL"},
    {BAR0_REGISTER_BERT_STATE, "BAR0_REGISTER_BERT_STATE"},
    {BAR0_REGISTER_SINE_PEAK, "BAR0_REGISTER_SINE_PEAK"},
    {BAR0_REGISTER_SINE_INCR, "BAR0_REGISTER_SINE_INCR"},
    {BAR0_REGISTER_SINE_CAPTUR, "BAR0_REGISTER_SINE_CAPTUR"},
    {BAR0_REGISTER_MUSYNC_CSR, "BAR0_REGISTER_MUSYNC_CSR"},
};

// The registers that hold the bus addresses the unit writes to: only the driver sets them.
bool isDMAAddressRegister(uint32_t offset) {
    switch (offset) {
        case BAR0_REGISTER_METER_ADDRESS_LOW:
        case BAR0_REGISTER_METER_ADDRESS_HIGH:
        case BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW:
        case BAR0_REGISTER_INPUT_AUDIO_ADDRESS_HIGH:
        case BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW:
        case BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_HIGH:
            return true;
        default:
            return false;
    }
}

// Rounds up to whole words: 0 bytes give 0, 4 give 1 and 5 give 2. The sum would wrap close to the
// 32-bit limit, so callers check bytes against I2C_MAX_TRANSFER_BYTES first.
uint32_t wordsForBytes(uint32_t bytes) { return (bytes + 3) / 4; }
}  // namespace

// The request number is in[0], and in[1] is its argument where one is needed. A null out is
// treated as zero output words, so the size checks below also cover that case.
IOReturn com_zelmarworks_FacChoBaseDevice::processMiscRequest(const uint32_t* in, uint32_t inWords, uint32_t* out,
                                                             uint32_t outWords) {
    if (!_commandGate) return kIOReturnBadArgument;
    if (in == nullptr || inWords < 1) return kIOReturnBadArgument;
    if (out == nullptr) outWords = 0;
    const uint32_t type = in[0];
    const bool hasArgument = inWords >= 2;
    // The status reads answer exactly one word.
    auto oneOutputWord = [&](const char* name) {
        if (outWords == 1) return true;
        IOLog("FacCho:[ERROR] %s with inNumberOfOutputData:%d\n", name, static_cast<int>(outWords));
        return false;
    };

    switch (type) {
        case eChorale2MiscRequestType_RemoteI2CEnable:
            if (!hasArgument) return kIOReturnBadArgument;
            _enableRemoteI2C(in[1] != 0);
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_RemoteI2CRead: {
            if (!hasArgument) return kIOReturnBadArgument;
            const uint32_t bytes = in[1];
            if (bytes > I2C_MAX_TRANSFER_BYTES) {
                IOLog("FacCho:[ERROR] Max I2C Read size is 1KB\n");
                return kIOReturnBadArgument;
            }
            // The size check comes before the transfer: 5 bytes need 2 output words, because the
            // data window is read in whole words.
            if (outWords < wordsForBytes(bytes)) return kIOReturnBadArgument;
            _readDataFromRemoteI2C(out, bytes);
            return kIOReturnSuccess;
        }
        case eChorale2MiscRequestType_RemoteI2CWrite: {
            if (!hasArgument) return kIOReturnBadArgument;
            const uint32_t bytes = in[1];
            if (bytes > I2C_MAX_TRANSFER_BYTES) {
                IOLog("FacCho:[ERROR] Max I2C Write size is 1KB\n");
                return kIOReturnBadArgument;
            }
            // The data starts at in[2]. The subtraction cannot go below zero, because hasArgument
            // has made sure of two words.
            if (inWords - 2 < wordsForBytes(bytes)) return kIOReturnBadArgument;
            _writeDataToRemoteI2C(in + 2, bytes);
            return kIOReturnSuccess;
        }
        case eChorale2MiscRequestType_InfoState: {
            if (outWords == 0) return kIOReturnBusy;
            // Bits 6 and 7 hold the state: a register value of 0x80 gives 2. Only 1 and 2 are
            // answers; for 0 and 3 the caller gets 0 and busy, and can ask again.
            const uint32_t v = (_readRegister(BAR0_REGISTER_INFO) >> 6) & 3;
            IOReturn result = kIOReturnSuccess;
            if (v == 1 || v == 2) {
                out[0] = v;
            } else {
                _readRegister(BAR0_REGISTER_ID);
                out[0] = 0;
                result = kIOReturnBusy;
            }
            _readRegister(BAR0_REGISTER_INFO);
            return result;
        }
        case eChorale2MiscRequestType_DetachFromUnit:
            if (!hasArgument) return kIOReturnBadArgument;
            // Exactly 1 detaches; any other value, 0 included, attaches.
            if (in[1] == 1) _detachDriverFromTheUnit();
            else _attachDriverToTheUnit();
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_ResetMessageBuffer:
            _initializeMessageBuffer(true);
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_EnableTimeStamp:
            if (!hasArgument) return kIOReturnBadArgument;
            enableTimeStamp(in[1] != 0);
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_SneakyMode:
            if (!hasArgument) return kIOReturnBadArgument;
            _setSneakyMode(in[1] != 0);
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_FixedValue:
            if (outWords == 0) return kIOReturnBadArgument;
            out[0] = 2048;
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_MultiUnitSyncStatus:
            if (!oneOutputWord("eChorale2MiscRequestType_MultiUnitSyncStatus")) return kIOReturnError;
            out[0] = _readRegister(BAR0_REGISTER_MUSYNC_CSR);
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_MultiUnitSyncControl: {
            if (inWords != 2) {
                IOLog("FacCho:[ERROR] eChorale2MiscRequestType_MultiUnitSyncControl with inNumberOfInputData:%d\n",
                      static_cast<int>(inWords));
                return kIOReturnError;
            }
            const uint32_t csr = _readRegister(BAR0_REGISTER_MUSYNC_CSR);
            // Bit 23 marks a pause in progress and the top byte is its count, so with 0x05800000
            // in the register the request is refused and count 5 is logged.
            if (csr & (1u << 23)) {
                IOLog("FacCho:[ERROR] Can not set MUSYNC_CSR Pause Count while a previous pause is in progress with "
                      "count:%d\n",
                      static_cast<int>(csr >> 24));
                return kIOReturnError;
            }
            // Just the low byte counts: 0x105 sets a pause of 5, while 0x100 becomes 0 and is
            // refused.
            const uint32_t count = in[1] & 0xFF;
            if (count == 0) {
                IOLog("FacCho:[ERROR] Setting MUSYNC_CSR Pause Count to 0 is meaningless.\n");
                return kIOReturnError;
            }
            _writeRegister(BAR0_REGISTER_MUSYNC_CSR, count);
            return kIOReturnSuccess;
        }
        case eChorale2MiscRequestType_HardwareOverUnderFlowStatus:
            if (!oneOutputWord("eChorale2MiscRequestType_HardwareOverUnderFlowStatus")) return kIOReturnError;
            out[0] = _readRegister(BAR0_REGISTER_OVER_UNDER_FLOW);
            // Clearing after the read makes the next request show what was recorded since this
            // one.
            _writeRegister(BAR0_REGISTER_OVER_UNDER_FLOW, 0);
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_DebugPrintRegisters:
            _debugPrintFPGARegisters(true);
            return kIOReturnBadArgument;
        case eChorale2MiscRequestType_ReadRegisterBlock:
            // The product is taken in 64 bits: 0x40000000 words would wrap to 0 bytes in 32 bits
            // and pass the check.
            if (!_bar0Map || uint64_t{outWords} * 4 > _bar0Map->getLength()) return kIOReturnBadArgument;
            for (uint32_t i = 0; i < outWords; ++i) out[i] = _readRegister(4 * i);
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_CantataAIM:
            if (!oneOutputWord("eChorale2MiscRequestType_CantataAIM")) return kIOReturnError;
            out[0] = _readRegister(BAR0_REGISTER_AIM) & 0xFF;
            return kIOReturnSuccess;
        case eChorale2MiscRequestType_GetFPGASneakyBit:
            if (!oneOutputWord("eChorale2MiscRequestType_GetFPGASneakyBit")) return kIOReturnError;
            // The same register answers two requests: its low byte is the CantataAIM value above,
            // and its top bit, moved down to give 0 or 1, is this one.
            out[0] = _readRegister(BAR0_REGISTER_AIM) >> 31;
            return kIOReturnSuccess;
        default:
            return kIOReturnBadArgument;
    }
}

// The input holds operation, offset and, for a write, the value: {1, 8} asks to read the register
// at byte offset 8 and {0, 8, 5} asks to write 5 to it. Reads need two words and writes three.
IOReturn com_zelmarworks_FacChoBaseDevice::accessBar0Register(const uint32_t* in, uint32_t inWords, uint32_t* out,
                                                             uint32_t outWords) {
    if (in == nullptr || inWords < 1) return kIOReturnBadArgument;
    if (out == nullptr) outWords = 0;
    const uint32_t operation = in[0];
    if (operation > 1) return kIOReturnBadArgument;
    if (inWords < 2) return kIOReturnBadArgument;
    const uint32_t offset = in[1];
    const uint64_t mapped = _bar0Map ? _bar0Map->getLength() : 0;
    // An access must be a whole aligned word inside the mapping. The end is computed in 64 bits,
    // since 0xFFFFFFFC + 4 would wrap to 0 in 32. Without a mapping the length is 0 and every
    // offset is refused.
    if (offset % 4 != 0 || uint64_t{offset} + 4 > mapped) return kIOReturnBadArgument;
    if (operation == 1) {
        if (outWords >= 1) out[0] = _readRegister(offset);
        return kIOReturnSuccess;
    }
    if (inWords < 3 || isDMAAddressRegister(offset)) return kIOReturnBadArgument;
    _writeRegister(offset, in[2]);
    return kIOReturnSuccess;
}

bool com_zelmarworks_FacChoBaseDevice::_enableRemoteI2C(bool on) {
    if (on) {
        _writeRegister(BAR0_REGISTER_I2C_CONTROL, 0x40000);
        _writeRegister(BAR0_REGISTER_I2C_CONTROL, 0x6C0036);
    } else {
        _writeRegister(BAR0_REGISTER_I2C_CONTROL, 0);
    }
    return true;
}

// The caller must provide room for wordsForBytes(bytes) words: for 5 bytes two words are written,
// the second with extra bytes after the requested one.
bool com_zelmarworks_FacChoBaseDevice::_readDataFromRemoteI2C(uint32_t* out, uint32_t bytes) {
    if (bytes > I2C_MAX_TRANSFER_BYTES) {
        IOLog("FacCho:[ERROR] Max I2C Read size is 1KB\n");
        return false;
    }
    // Held until the window has been copied, because another transfer could overwrite the same
    // window.
    std::lock_guard lock(_i2cMutex);
    _performRemoteI2CTransfer(false, bytes);
    for (uint32_t i = 0; i < wordsForBytes(bytes); ++i) out[i] = _readRegister(I2C_DATA_WINDOW + 4 * i);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_writeDataToRemoteI2C(const uint32_t* in, uint32_t bytes) {
    if (bytes > I2C_MAX_TRANSFER_BYTES) {
        IOLog("FacCho:[ERROR] Max I2C Write size is 1KB\n");
        return false;
    }
    std::lock_guard lock(_i2cMutex);
    // The window is filled before the transfer starts, as the unit sends from it.
    for (uint32_t i = 0; i < wordsForBytes(bytes); ++i) _writeRegister(I2C_DATA_WINDOW + 4 * i, in[i]);
    return _performRemoteI2CTransfer(true, bytes);
}

// Starts a transfer and waits for it to end. The caller must hold _i2cMutex, as the control
// register is read, changed and written back. Moving the data is left to the callers: into the
// window before a write, out of it after a read.
bool com_zelmarworks_FacChoBaseDevice::_performRemoteI2CTransfer(bool write, uint32_t bytes) {
    uint32_t v = _readRegister(BAR0_REGISTER_I2C_CONTROL) | (bytes << 8);
    if (write) v &= ~(I2C_CONTROL_START | I2C_CONTROL_READ);
    else v |= I2C_CONTROL_READ;
    _writeRegister(BAR0_REGISTER_I2C_CONTROL, v | I2C_CONTROL_START);
    // Nine clocks for each data byte and the address byte, at 150 kHz.
    IOSleep(9 * (bytes + 1) / 150);
    // The sleep covers the expected time in whole milliseconds: 1024 bytes take 9 * 1025 / 150 =
    // 61, and up to 15 bytes round down to 0.
    if (!(_readRegister(BAR0_REGISTER_I2C_CONTROL) & I2C_CONTROL_BUSY)) return true;
    // A unit that is still busy is polled up to a thousand times with 1 ms sleeps, so a transfer
    // that hangs holds the caller for about a second or longer before false comes back.
    for (int poll = 0; poll < 1000; ++poll) {
        IOSleep(1);
        if (!(_readRegister(BAR0_REGISTER_I2C_CONTROL) & I2C_CONTROL_BUSY)) return true;
    }
    IOLog(write ? "FacCho:[ERROR] I2C Write, Timeout waited for busy to long\n"
                : "FacCho:[ERROR] I2C Read, Timeout waited for busy to long\n");
    return false;
}

// Registers are read one at a time as they are printed, so the lines are not a snapshot of a
// single moment; useGate is handed on to each read.
void com_zelmarworks_FacChoBaseDevice::_debugPrintFPGARegisters(bool useGate) {
    IOLog("kext QRVX7K:====================\n");
    IOLog("kext QRVX7K:FPGA Registers:\n");
    for (const auto& r : kDumpedRegisters)
        IOLog("kext QRVX7K:[%02x]\t%s\t\t:0x%08X\n", r.offset, r.name, _readRegister(r.offset, useGate));
    IOLog("kext QRVX7K:====================\n");
}

/*
 * Holds the numbers and layouts the driver shares with the hardware and with its callers: register
 * offsets and bits, the message and I2C areas within BAR0, the command packet, and the codes for
 * buffers, DMA and requests. Nothing here runs; the one check is made at compile time. Several
 * values depend on each other, so a changed size or offset has to be carried through to its
 * neighbours.
 */
#pragma once

#include <cstdint>

// The driver's register map, packets and request types, shared by the device, its models and its
// user client.

// BAR0 registers (byte offsets).
constexpr uint32_t BAR0_REGISTER_ID = 0x00;
constexpr uint32_t BAR0_REGISTER_SCRATCH1 = 0x04;
constexpr uint32_t BAR0_REGISTER_SCRATCH2 = 0x08;
constexpr uint32_t BAR0_REGISTER_GENERAL = 0x0C;
constexpr uint32_t BAR0_REGISTER_STATUS = 0x10;
constexpr uint32_t BAR0_REGISTER_INTERRUPT = 0x14;
constexpr uint32_t BAR0_REGISTER_I2C_CONTROL = 0x18;
constexpr uint32_t BAR0_REGISTER_NUM_HOST_METERS = 0x1C;
constexpr uint32_t BAR0_REGISTER_METER_TIMER = 0x20;
// Addresses are split over a LOW and a HIGH register four bytes apart, here 0x24 and 0x28.
constexpr uint32_t BAR0_REGISTER_METER_ADDRESS_LOW = 0x24;
constexpr uint32_t BAR0_REGISTER_METER_ADDRESS_HIGH = 0x28;
constexpr uint32_t BAR0_REGISTER_INPUT_AUDIO_BUFFER_SIZE = 0x2C;
constexpr uint32_t BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW = 0x30;
constexpr uint32_t BAR0_REGISTER_INPUT_AUDIO_ADDRESS_HIGH = 0x34;
constexpr uint32_t BAR0_REGISTER_CUR_INPUT_AUDIO_ADDRESS_LOW = 0x38;
constexpr uint32_t BAR0_REGISTER_CUR_INPUT_AUDIO_ADDRESS_HIGH = 0x3C;
constexpr uint32_t BAR0_REGISTER_OUTPUT_AUDIO_BUFFER_SIZE = 0x40;
constexpr uint32_t BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW = 0x44;
constexpr uint32_t BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_HIGH = 0x48;
constexpr uint32_t BAR0_REGISTER_CUR_OUTPUT_AUDIO_ADDRESS_LOW = 0x4C;
constexpr uint32_t BAR0_REGISTER_CUR_OUTPUT_AUDIO_ADDRESS_HIGH = 0x50;
constexpr uint32_t BAR0_REGISTER_UID_LOW = 0x54;
constexpr uint32_t BAR0_REGISTER_UID_HIGH = 0x58;
constexpr uint32_t BAR0_REGISTER_OVER_UNDER_FLOW = 0x5C;
constexpr uint32_t BAR0_REGISTER_SAMPLEDEPTH = 0x60;
constexpr uint32_t BAR0_REGISTER_NUMBER_OF_CHANNELS = 0x64;
constexpr uint32_t BAR0_REGISTER_INFO = 0x68;
constexpr uint32_t BAR0_REGISTER_HOST_CONTROL = 0x6C;
constexpr uint32_t BAR0_REGISTER_BERT_STATE = 0x70;
constexpr uint32_t BAR0_REGISTER_SINE_PEAK = 0x74;
constexpr uint32_t BAR0_REGISTER_SINE_INCR = 0x78;
constexpr uint32_t BAR0_REGISTER_SINE_CAPTUR = 0x7C;
constexpr uint32_t BAR0_REGISTER_MUSYNC_CSR = 0x80;
constexpr uint32_t BAR0_REGISTER_AIM = 0x84;

// The highest offset the driver uses ends the mapping it relies on.
constexpr uint32_t BAR0_MAPPING_LENGTH = 0x4000;

// BAR0_REGISTER_GENERAL bits.
constexpr uint32_t GENERAL_RESET_PSOC_MESSAGE_STATE = 1u << 5;
constexpr uint32_t GENERAL_PSOC_MESSAGE_AVAILABLE = 1u << 6;
// Each DMA engine has an enable bit and a run bit two places above it: 21 and 23 for playback, 24
// and 26 for record, 27 and 29 for meters.
constexpr uint32_t GENERAL_PLAYBACK_DMA_ENABLE = 1u << 21;
constexpr uint32_t GENERAL_PLAYBACK_DMA_RUN = 1u << 23;
constexpr uint32_t GENERAL_RECORD_DMA_ENABLE = 1u << 24;
constexpr uint32_t GENERAL_RECORD_DMA_RUN = 1u << 26;
constexpr uint32_t GENERAL_METER_DMA_ENABLE = 1u << 27;
constexpr uint32_t GENERAL_METER_DMA_RUN = 1u << 29;
constexpr uint32_t GENERAL_CORE_CLOCK_125MHZ = 1u << 30;

// BAR0_REGISTER_INTERRUPT: the enable bit of each interrupt source.
constexpr uint32_t INTERRUPT_SOURCE1 = 1u << 22;
// The enable bits lie two apart (22, 24, 26), so a source's number cannot serve as the shift.
constexpr uint32_t INTERRUPT_TIMESTAMP = 1u << 24;
constexpr uint32_t INTERRUPT_SOURCE3 = 1u << 26;

// Meter timer values for 20 Hz and the core clock divided by 512.
constexpr uint32_t METER_TIMER_20HZ_62MHZ = 6102;
// Both timer values are the divided clock over 20, less one: 244140 / 20 = 12207 gives 12206, and
// 122070 / 20 = 6103, rounded down, gives 6102.
constexpr uint32_t METER_TIMER_20HZ_125MHZ = 12206;
// Worked from 62.5 MHz, not 62: 62,500,000 / 512 = 122070.3, with the fraction dropped.
constexpr uint32_t CORE_CLOCK_62MHZ_DIV512 = 122070;
constexpr uint32_t CORE_CLOCK_125MHZ_DIV512 = 244140;

// Message area.
constexpr uint32_t PSOC_TO_HOST_SLOTS = 0x400;
// Follows directly on the slots: 8 slots of 120 bytes take 0x3C0, and 0x400 + 0x3C0 = 0x7C0. The
// 0x20 bytes up to 0x7E0 leave one 32-bit word per slot.
constexpr uint32_t PSOC_TO_HOST_SLOT_STATES = 0x7C0;
constexpr uint32_t PSOC_EXTRA_STATUS = 0x7E0;
constexpr uint32_t HOST_TO_PSOC_SLOTS = 0x800;
// Same layout as the other direction: 0x800 + 0x3C0 = 0xBC0, with 0x20 bytes before the next
// register.
constexpr uint32_t HOST_TO_PSOC_SLOT_STATES = 0xBC0;
constexpr uint32_t PSOC_ACKNOWLEDGE = 0xBE0;
constexpr uint32_t PSOC_TO_HOST_WRITE_INDEX = 0xBE4;
constexpr uint32_t PSOC_TO_HOST_READ_INDEX = 0xBE8;
constexpr uint32_t HOST_TO_PSOC_WRITE_INDEX = 0xBEC;
constexpr uint32_t HOST_TO_PSOC_READ_INDEX = 0xBF0;
constexpr uint32_t MESSAGE_SLOT_BYTES = 120;
constexpr uint32_t MESSAGE_SLOT_COUNT = 8;
constexpr uint32_t MESSAGE_SLOT_FULL = 1u << 5;
// 29 words are 116 bytes, one word less than a slot; the 30 words of the other direction fill all
// 120.
constexpr uint32_t HOST_TO_PSOC_MAX_WORDS = 29;
constexpr uint32_t PSOC_TO_HOST_MAX_WORDS = 30;
constexpr uint32_t NOTIFICATION_MAX_DATA = 100;
constexpr uint32_t MESSAGE_POSTS_PER_TICK = 8;
// 10 ms per tick, so at 8 posts a tick no more than about 800 messages go out each second.
constexpr uint32_t MESSAGING_TIMER_US = 10000;
// The word the unit's PSoC firmware expects when it asks for an acknowledgement.
constexpr uint32_t PSOC_ACKNOWLEDGEMENT_WORD = 0x5A4D4143;

// Remote I2C.
constexpr uint32_t I2C_DATA_WINDOW = 0x3C00;
// A full transfer ends at 0x3C00 + 0x400 = 0x4000, exactly BAR0_MAPPING_LENGTH, so neither the
// window nor this limit can grow without a longer mapping.
constexpr uint32_t I2C_MAX_TRANSFER_BYTES = 1024;
constexpr uint32_t I2C_CONTROL_BUSY = 1u << 31;
constexpr uint32_t I2C_CONTROL_START = 1u << 30;
constexpr uint32_t I2C_CONTROL_READ = 1u << 7;

constexpr uint32_t FRAMES_PER_BUFFER = 8192;

// One command packet, in both directions (120 bytes).
#pragma pack(push, 1)
struct Chorale2DriverCommandPacket {
    uint8_t header[8];
    uint8_t command;
    uint8_t param1;
    uint8_t param2;
    uint8_t param3;
    // One byte can hold up to 255, more than the 107 bytes of data, so this field alone does not
    // bound a copy.
    uint8_t length;
    uint8_t data[107];
};
#pragma pack(pop)
// 8 header bytes, 5 single bytes and 107 data bytes make 120, the size of one message slot. A
// field added to the packet has to be taken out of data.
static_assert(sizeof(Chorale2DriverCommandPacket) == 120);

enum Chorale2DriverMemoryBufferType : uint32_t {
    eChorale2DriverMemoryBufferType_Playback = 0,
    eChorale2DriverMemoryBufferType_Record = 1,
    eChorale2DriverMemoryBufferType_TimeStamp = 2,
    eChorale2DriverMemoryBufferType_Meters = 3,
};

// Numbered apart from the buffer types: meters are 2 here but 3 there, so a value of one enum must
// not be passed as the other.
enum Chorale2DriverDMAType : uint32_t {
    eChorale2DriverDMAType_Playback = 0,
    eChorale2DriverDMAType_Record = 1,
    eChorale2DriverDMAType_Meters = 2,
    eChorale2DriverDMAType_Audio = 3,  // both audio directions
};

enum Chorale2DriverMessageSlotType : uint32_t {
    eChorale2DriverMessageSlotType_PSoCToHost = 0,
    eChorale2DriverMessageSlotType_HostToPSoC = 1,
};

// The values are written out because they identify requests between separately built sides; a new
// request should take a fresh number, not shift the existing ones.
enum Chorale2MiscRequestType : uint32_t {
    eChorale2MiscRequestType_RemoteI2CEnable = 0,
    eChorale2MiscRequestType_RemoteI2CRead = 1,
    eChorale2MiscRequestType_RemoteI2CWrite = 2,
    eChorale2MiscRequestType_InfoState = 3,
    eChorale2MiscRequestType_DetachFromUnit = 4,
    eChorale2MiscRequestType_ResetMessageBuffer = 5,
    eChorale2MiscRequestType_EnableTimeStamp = 6,
    eChorale2MiscRequestType_SneakyMode = 7,
    eChorale2MiscRequestType_FixedValue = 8,
    eChorale2MiscRequestType_MultiUnitSyncStatus = 9,
    eChorale2MiscRequestType_MultiUnitSyncControl = 10,
    eChorale2MiscRequestType_HardwareOverUnderFlowStatus = 11,
    eChorale2MiscRequestType_DebugPrintRegisters = 12,
    eChorale2MiscRequestType_ReadRegisterBlock = 13,
    eChorale2MiscRequestType_CantataAIM = 14,
    eChorale2MiscRequestType_GetFPGASneakyBit = 15,
};

// The time-stamp buffer.
struct Chorale2DriverTimeStamp {
    // Two 64-bit fields with no padding: sampleTime at offset 0, hostTime at 8, 16 bytes in all.
    uint64_t sampleTime;
    uint64_t hostTime;
};

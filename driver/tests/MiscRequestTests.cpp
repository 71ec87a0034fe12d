/*
 * Sends word vectors to the device's misc request and raw register entry points and checks what
 * comes back and what reaches the emulated unit. The helpers turn a vector into a pointer and a
 * count of 32-bit words. Results are then read from four places: the return code, the output
 * vector, the unit's registers with its access log, and the shared kernel log. The access log also
 * holds the writes made by the start in SetUp, so a test clears it before a step that must be
 * judged alone.
 */
#include <numeric>

#include "driver/tests/DriverFixture.h"

using namespace platform;

namespace {

struct MiscRequestTest : DriverFixture {
    void SetUp() override { startOn("FacetC"); }
    // The vector's size is the output room offered to the driver, counted in words, so a test must
    // size it before the call. Leaving it out passes a null pointer and a count of 0, which is how
    // requests without output are tested. The input is taken by value so that braces can be used
    // at the call and data() is writable.
    IOReturn misc(std::vector<uint32_t> in, std::vector<uint32_t>* out = nullptr) {
        return device->processMiscRequest(in.data(), static_cast<uint32_t>(in.size()), out ? out->data() : nullptr,
                                          out ? static_cast<uint32_t>(out->size()) : 0);
    }
    IOReturn raw(std::vector<uint32_t> in, std::vector<uint32_t>* out = nullptr) {
        return device->accessBar0Register(in.data(), static_cast<uint32_t>(in.size()), out ? out->data() : nullptr,
                                          out ? static_cast<uint32_t>(out->size()) : 0);
    }
};

}  // namespace

TEST_F(MiscRequestTest, RemoteI2CTransfersThroughTheWindow) {
    EXPECT_EQ(misc({0, 1}), kIOReturnSuccess);
    // The leading 0 was written at start, as the log has not been cleared yet; the request adds
    // the other two values.
    EXPECT_EQ(writes(BAR0_REGISTER_I2C_CONTROL), (std::vector<uint32_t>{0, 0x40000, 0x6C0036}));

    // A read of 6 bytes: no sleep before polling, two words back.
    unit->setI2CReadData({1, 2, 3, 4, 5, 6});
    std::vector<uint32_t> out(2);
    TimePoint before = clock.now();
    EXPECT_EQ(misc({1, 6}, &out), kIOReturnSuccess);
    // Bytes are packed low byte first: 1, 2, 3, 4 become 0x04030201, and the last two become
    // 0x0605 with the upper half zero.
    EXPECT_EQ(out, (std::vector<uint32_t>{0x04030201, 0x0605}));
    EXPECT_EQ(clock.now() - before, milliseconds(1));  // 0 ms, then one 1 ms poll

    // A write of 1024 bytes fills the window first, then starts, then waits 61 ms.
    std::vector<uint32_t> in(258);
    // The 258 words are two header words, type and byte count, followed by 256 data words, which
    // is 256 * 4 = 1024 bytes.
    in[0] = 2;
    in[1] = 1024;
    // The data words run from 0x100 to 0x1FF, so the last one, at window offset 4 * 255, can be
    // recognised by its value.
    std::iota(in.begin() + 2, in.end(), 0x100);
    unit->clearAccessLog();
    before = clock.now();
    EXPECT_EQ(misc(in), kIOReturnSuccess);
    EXPECT_GE(clock.now() - before, milliseconds(61));
    EXPECT_EQ(writes(I2C_DATA_WINDOW + 4 * 255), std::vector<uint32_t>{0x100 + 255});
    // Compares log positions. A missing write would give a negative position and pass as the
    // earlier one, which the check of the last data word above rules out.
    EXPECT_LT(firstWrite(I2C_DATA_WINDOW + 4 * 255, 0x1FF), firstWrite(BAR0_REGISTER_I2C_CONTROL, writes(BAR0_REGISTER_I2C_CONTROL)[0]));
    EXPECT_TRUE(writes(BAR0_REGISTER_I2C_CONTROL)[0] & I2C_CONTROL_START);
    EXPECT_FALSE(writes(BAR0_REGISTER_I2C_CONTROL)[0] & I2C_CONTROL_READ);
    ASSERT_EQ(unit->i2cWritten().size(), 1024u);
    // Byte 4 is the low byte of the second data word, 0x101.
    EXPECT_EQ(unit->i2cWritten()[4], 0x01);

    // A bus that stays busy times out with a log line; the request still succeeds.
    unit->setI2CStuckBusy(true);
    EXPECT_EQ(misc({1, 4}, &out), kIOReturnSuccess);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] I2C Read, Timeout waited for busy to long\n"), 1u);
}

TEST_F(MiscRequestTest, I2CRequestsThatDoNotFitAreRefused) {
    std::vector<uint32_t> out(300);
    unit->clearAccessLog();
    // The output has room for 1200 bytes, so only the 1024-byte limit can refuse this read.
    EXPECT_EQ(misc({1, 1025}, &out), kIOReturnBadArgument);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] Max I2C Read size is 1KB\n"), 1u);
    // 257 data words hold 1028 bytes, enough for the 1025 asked for, so again the limit is the
    // reason and not short data.
    std::vector<uint32_t> big(2 + 257, 0);
    big[0] = 2;
    big[1] = 1025;
    EXPECT_EQ(misc(big), kIOReturnBadArgument);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] Max I2C Write size is 1KB\n"), 1u);
    std::vector<uint32_t> one(1);
    // Eight bytes need two words in either direction, and both this read and the next write offer
    // one.
    EXPECT_EQ(misc({1, 8}, &one), kIOReturnBadArgument);   // output too small
    EXPECT_EQ(misc({2, 8, 0xAA}), kIOReturnBadArgument);    // data too short
    EXPECT_EQ(misc({1}, &one), kIOReturnBadArgument);       // no byte count
    EXPECT_EQ(misc({}), kIOReturnBadArgument);              // no type
    // Sizes are checked before the hardware is touched, so no refused request leaves a trace in
    // the access log.
    EXPECT_TRUE(unit->accessLog().empty());
}

TEST_F(MiscRequestTest, StatusRequestsCheckTheirSizes) {
    std::vector<uint32_t> one(1), two(2);
    unit->poke(BAR0_REGISTER_AIM, 0x80000012);
    // One register serves both requests: type 15 returns its top bit as 1, and type 14 returns
    // 0x12 = 18 without that bit.
    EXPECT_EQ(misc({15}, &one), kIOReturnSuccess);
    EXPECT_EQ(one[0], 1u);
    EXPECT_EQ(misc({14}, &one), kIOReturnSuccess);
    EXPECT_EQ(one[0], 18u);
    EXPECT_EQ(misc({8}, &one), kIOReturnSuccess);
    EXPECT_EQ(one[0], 2048u);
    EXPECT_EQ(misc({8}), kIOReturnBadArgument);
    unit->poke(BAR0_REGISTER_OVER_UNDER_FLOW, 0x5);
    EXPECT_EQ(misc({11}, &one), kIOReturnSuccess);
    EXPECT_EQ(one[0], 5u);
    // Asking for the status also resets it: the 5 is reported once and the register is back at
    // zero.
    EXPECT_EQ(unit->peek(BAR0_REGISTER_OVER_UNDER_FLOW), 0u);
    struct Case {
        uint32_t type;
        const char* line;
    };
    for (const Case& c : {Case{9, "eChorale2MiscRequestType_MultiUnitSyncStatus with inNumberOfOutputData:2\n"},
                          Case{11, "eChorale2MiscRequestType_HardwareOverUnderFlowStatus with inNumberOfOutputData:2\n"},
                          Case{14, "eChorale2MiscRequestType_CantataAIM with inNumberOfOutputData:2\n"},
                          Case{15, "eChorale2MiscRequestType_GetFPGASneakyBit with inNumberOfOutputData:2\n"}}) {
        // Two output words where one is expected give kIOReturnError and a log line with the
        // count, unlike the kIOReturnBadArgument for type 8 without output.
        EXPECT_EQ(misc({c.type}, &two), kIOReturnError);
        EXPECT_EQ(KernelLog::shared().count(std::string("FacCho:[ERROR] ") + c.line), 1u) << c.line;
    }
    EXPECT_EQ(misc({16}), kIOReturnBadArgument);
}

TEST_F(MiscRequestTest, InfoStateAnswersOnlyKnownStates) {
    std::vector<uint32_t> one(1);
    unit->poke(BAR0_REGISTER_INFO, 0xC0);
    EXPECT_EQ(misc({3}, &one), kIOReturnBusy);
    EXPECT_EQ(one[0], 0u);
    unit->poke(BAR0_REGISTER_INFO, 0x80);
    EXPECT_EQ(misc({3}, &one), kIOReturnSuccess);
    EXPECT_EQ(one[0], 2u);
    unit->clearAccessLog();
    // The register still holds the state that was just answered, yet without an output word the
    // request reports busy and does not even read it.
    EXPECT_EQ(misc({3}), kIOReturnBusy);
    EXPECT_TRUE(unit->accessLog().empty());
}

TEST_F(MiscRequestTest, MultiUnitSyncControl) {
    EXPECT_EQ(misc({10, 0x105}), kIOReturnSuccess);
    // Bit 8 of the argument does not reach the register: 0x105 is written as 5. For the same
    // reason 0x100 counts as 0 further down and is refused.
    EXPECT_EQ(writes(BAR0_REGISTER_MUSYNC_CSR), std::vector<uint32_t>{5});
    std::vector<uint32_t> one(1);
    EXPECT_EQ(misc({9}, &one), kIOReturnSuccess);
    // Bit 23 reads as 1 while the pause is in progress; the shift binds tighter than the mask.
    EXPECT_EQ(one[0] >> 23 & 1, 1u);
    // While that pause runs, no new count is written.
    unit->clearAccessLog();
    EXPECT_EQ(misc({10, 3}), kIOReturnError);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] Can not set MUSYNC_CSR Pause Count while a previous pause is in "
                                        "progress with count:5\n"),
              1u);
    EXPECT_TRUE(writes(BAR0_REGISTER_MUSYNC_CSR).empty());
    // The first pause has to run out here, or the next request would be refused for that reason
    // before its zero count is looked at.
    clock.advance(milliseconds(60));
    EXPECT_EQ(misc({10, 0x100}), kIOReturnError);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] Setting MUSYNC_CSR Pause Count to 0 is meaningless.\n"), 1u);
    EXPECT_EQ(misc({10, 1, 2}), kIOReturnError);
    EXPECT_EQ(KernelLog::shared().count("eChorale2MiscRequestType_MultiUnitSyncControl with inNumberOfInputData:3\n"), 1u);
}

TEST_F(MiscRequestTest, RegisterDumpAndBlockRead) {
    EXPECT_EQ(misc({12}), kIOReturnBadArgument);
    auto lines = KernelLog::shared().lines();
    size_t first = 0;
    while (first < lines.size() && lines[first] != "kext QRVX7K:====================\n") ++first;
    // The dump takes 32 lines: a rule, the title, 29 registers and a closing rule. If the opening
    // rule is not found, first equals the line count and this stops the test before any index goes
    // out of range.
    ASSERT_LT(first + 31, lines.size());
    EXPECT_EQ(lines[first + 1], "kext QRVX7K:FPGA Registers:\n");
    EXPECT_EQ(lines[first + 2], "kext QRVX7K:[00]\tBAR0_REGISTER_ID\t\t:0x46430002\n");
    EXPECT_EQ(lines[first + 31], "kext QRVX7K:====================\n");
    // rfind with position 0 tests for a prefix, so the register's value is left open.
    EXPECT_EQ(lines[first + 30].rfind("kext QRVX7K:[80]\tBAR0_REGISTER_MUSYNC_CSR", 0), 0u);

    std::vector<uint32_t> block(4);
    // The size of the output decides how many words are read, starting at the ID register. Zero
    // words are accepted, and one word more than the window holds is refused.
    EXPECT_EQ(misc({13}, &block), kIOReturnSuccess);
    EXPECT_EQ(block[0], unit->model().idRegister);
    EXPECT_EQ(misc({13}), kIOReturnSuccess);
    std::vector<uint32_t> tooMany(BAR0_MAPPING_LENGTH / 4 + 1);
    EXPECT_EQ(misc({13}, &tooMany), kIOReturnBadArgument);
}

TEST_F(MiscRequestTest, FlagsAndRingReset) {
    EXPECT_EQ(misc({7, 0}), kIOReturnSuccess);
    EXPECT_FALSE(device->sneakyMode());
    EXPECT_EQ(misc({6, 0}), kIOReturnSuccess);
    EXPECT_FALSE(device->timeStampsEnabled());
    auto packet = makePacket(4);
    // With the PSoC not consuming, the packet is not taken away by the unit, and the index is set
    // to 1 so that its return to 0 can only come from the reset.
    unit->setPSoCConsuming(false);
    unit->poke(HOST_TO_PSOC_READ_INDEX, 1);
    device->processRequest(&packet);
    unit->clearAccessLog();
    EXPECT_EQ(misc({5}), kIOReturnSuccess);
    EXPECT_EQ(device->messageQueue().size(), 0u);
    EXPECT_EQ(unit->peek(HOST_TO_PSOC_READ_INDEX), 0u);
    EXPECT_TRUE(writes(BAR0_REGISTER_GENERAL).back() & GENERAL_RESET_PSOC_MESSAGE_STATE);
}

TEST_F(MiscRequestTest, RawRegisterAccessStaysInsideTheWindow) {
    std::vector<uint32_t> one(1);
    // The first word selects the direction, 1 for a read and 0 for a write, and the second is a
    // byte offset. Offset 0x60 is the sample depth register, which holds 31 after the start.
    EXPECT_EQ(raw({1, 0x60}, &one), kIOReturnSuccess);
    EXPECT_EQ(one[0], 31u);
    EXPECT_EQ(raw({0, 0x60, 23}), kIOReturnSuccess);
    EXPECT_EQ(unit->peek(BAR0_REGISTER_SAMPLEDEPTH), 23u);
    EXPECT_EQ(raw({1, 0x60}), kIOReturnSuccess);
    unit->clearAccessLog();
    // In order: an unknown direction, no words, no offset, a write without a value, an unaligned
    // offset, the first offset past the window, an offset that would wrap to 0 if 4 were added,
    // and three aligned offsets inside the window that may not be written.
    for (auto in : std::vector<std::vector<uint32_t>>{{2, 0x60, 1}, {}, {1}, {0, 0x60}, {1, 0x62}, {1, 0x4000},
                                                      {0, 0xFFFFFFFC, 1}, {0, 0x44, 0}, {0, 0x28, 1}, {0, 0x30, 1}})
        EXPECT_EQ(raw(in, &one), kIOReturnBadArgument) << in.size();
    EXPECT_TRUE(unit->accessLog().empty());
    // The last whole word of the window is still allowed, which fixes the limit exactly between
    // 0x3FFC and 0x4000.
    EXPECT_EQ(raw({1, 0x3FFC}, &one), kIOReturnSuccess);
}

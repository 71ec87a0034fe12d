/*
 * Drives the bootloader protocol class over a scripted link and checks the bytes it sends, how it
 * judges answers and how often it retries. A test queues answers, makes a call, then looks at the
 * recorded packets, read lengths and log lines. Answers are handed out in the order queued, so the
 * first use of a flash array needs its range answer ahead of the row answers. The checksum type
 * and log sink are static, shared by all instances, so the fixture sets and resets them around
 * each test. Time is virtual.
 */
#include <gtest/gtest.h>

#include <deque>

#include "updater/PSoCBootloaderCommunication.h"

using namespace updater;
using Bytes = std::vector<uint8_t>;

namespace {

// A bootloader at the other end of a scripted link.
class FakeTransport : public PSoCBootloaderCommProtocol {
public:
    bool PSoCBootloaderComm_WritePacket(const Bytes& packet) override {
        // A failing write is recorded too, so `written` counts attempts, not deliveries.
        written.push_back(packet);
        if (failingWrites > 0) {
            --failingWrites;
            return false;
        }
        return true;
    }
    // The length asked for is only recorded; the whole queued answer comes back whatever its size.
    // An empty queue and a queued nullopt look the same to the caller.
    std::optional<Bytes> PSoCBootloaderComm_ReadPacketWithLength(int64_t length) override {
        readLengths.push_back(length);
        if (responses.empty()) return std::nullopt;
        auto r = responses.front();
        responses.pop_front();
        return r;
    }
    // Each poll counts, and the link is connected from poll pollsUntilConnected + 1 on; with 0 the
    // first poll succeeds.
    bool PSoCBootloaderComm_IsConnected() override { return ++connectPolls > pollsUntilConnected; }
    int64_t PSoCBootloaderComm_MaxPayloadSize() override { return maxPayload; }

    std::vector<Bytes> written;
    std::vector<int64_t> readLengths;
    std::deque<std::optional<Bytes>> responses;
    int failingWrites = 0;
    int connectPolls = 0;
    int pollsUntilConnected = 0;
    int64_t maxPayload = 64;
};

// A response packet with a good checksum (sum type).
Bytes response(uint8_t status, const Bytes& data) {
    PSoCBootloaderCommunication c;
    Bytes p = c.createPacketWithCommand(0, data, data.size());
    // An answer has its status where a request has its command. Changing that byte spoils the
    // checksum, so it is worked out again over all but the last three bytes and stored low byte
    // first.
    p[1] = status;
    const uint16_t v = c.CalculateChecksumFor(p.data(), p.size() - 3);
    p[p.size() - 3] = v & 0xFF;
    p[p.size() - 2] = v >> 8;
    return p;
}

struct Bootloader : ::testing::Test {
    platform::VirtualClock clock;
    std::shared_ptr<FakeTransport> link = std::make_shared<FakeTransport>();
    PSoCBootloaderCommunication boot{link, clock};
    std::vector<std::string> log;
    void SetUp() override {
        PSoCBootloaderCommunication::setCheckSumType(0);
        PSoCBootloaderCommunication::setLogSink([this](const std::string& m) { log.push_back(m); });
    }
    void TearDown() override {
        // The sink captures this fixture and must not outlive it, or a later log line would reach
        // a destroyed object.
        PSoCBootloaderCommunication::setLogSink(nullptr);
        PSoCBootloaderCommunication::setCheckSumType(0);
    }
    // Queues a range answer, each row number low byte first: 0x1FF travels as FF 01. It goes to
    // the transport `link` holds now, so a test that replaces the link does so first.
    void flashRange(uint16_t first, uint16_t last) {
        link->responses.push_back(response(0, {uint8_t(first & 0xFF), uint8_t(first >> 8), uint8_t(last & 0xFF),
                                               uint8_t(last >> 8)}));
    }
};

}  // namespace

TEST_F(Bootloader, PacketsAndBothChecksums) {
    // 0x01 + 0x38 = 0x39, and 0x10000 - 0x39 = 0xFFC7, stored as C7 FF. The next packet also sums
    // to 0x39 (0x01 + 0x32 + 0x01 + 0x05), its command 0x132 being cut to the low byte.
    EXPECT_EQ(boot.createPacketWithCommand(0x38), (Bytes{0x01, 0x38, 0x00, 0x00, 0xC7, 0xFF, 0x17}));
    EXPECT_EQ(boot.createPacketWithCommand(0x132, {0x05}, 1), (Bytes{0x01, 0x32, 0x01, 0x00, 0x05, 0xC7, 0xFF, 0x17}));
    EXPECT_TRUE(boot.createPacketWithCommand(0x37, {1, 2}, 3).empty());  // length beyond the data
    EXPECT_TRUE(boot.createPacketWithCommand(0x37, Bytes(0x10000), 0x10000).empty());

    const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(boot.CalculateChecksumFor(check.data(), 0), 0);
    // The characters 0x31 to 0x39 add up to 0x1DD; the sum type answers the two's complement,
    // 0xFE23.
    EXPECT_EQ(boot.CalculateChecksumFor(check.data(), check.size()), 0x10000 - 0x1DD);
    PSoCBootloaderCommunication::setCheckSumType(1);
    // CRC-16/X-25 of "123456789" is 0x906E; it travels high byte first.
    EXPECT_EQ(boot.CalculateChecksumFor(check.data(), check.size()), 0x6E90);
    EXPECT_EQ(boot.CalculateChecksumFor(check.data(), 0), 0);
    const Bytes enter = boot.createPacketWithCommand(0x38);
    const uint16_t v = boot.CalculateChecksumFor(enter.data(), 4);
    EXPECT_EQ(enter[4], v & 0xFF);
    EXPECT_EQ(enter[5], v >> 8);
    // Responses are checked with the same checksum.
    EXPECT_EQ(boot.basicResponseCheck(boot.createPacketWithCommand(0x00)), 0);
}

TEST_F(Bootloader, ResponseChecks) {
    // Nine bytes: four of header, data at 4 and 5, checksum at 6 and 7, end byte at 8.
    Bytes good = response(0, {1, 2});
    Bytes badStart = good;
    badStart[0] = 0x02;
    Bytes badChecksum = good;
    badChecksum[6] ^= 0xFF;
    Bytes badLength = response(0, {1, 2});
    badLength[2] = 3;
    // The checksum is made good again so that the length check is the one that fails: 3 data bytes
    // claim 7 + 3 = 10 bytes, and 9 arrived.
    const uint16_t v = boot.CalculateChecksumFor(badLength.data(), badLength.size() - 3);
    badLength[badLength.size() - 3] = v & 0xFF;
    badLength[badLength.size() - 2] = v >> 8;
    // A 7-byte error packet at the start of a 15-byte read.
    Bytes shortError = response(5, {});
    shortError.resize(15, 0xEE);
    Bytes noEnd = good;
    noEnd.back() = 0x00;

    struct Case {
        const char* what;
        std::optional<Bytes> bytes;
        int32_t result;
        std::string message;
    };
    const Case cases[] = {
        {"good", good, 0, ""},
        {"nothing", std::nullopt, 254, ""},
        {"six bytes", Bytes{1, 0, 0, 0, 0, 0x17}, 254, ""},
        {"bad start", badStart, 254, "Response start expecting 0x01 ...was 0x02\n"},
        {"bad checksum", badChecksum, 254, "Response has bad checksum\n"},
        {"bad length", badLength, 254, "Response length in packet : 10 ...expecting:9\n"},
        {"short error packet", shortError, 5, "Response received with code: The command is not recognized.\n"},
        {"no end", noEnd, 254, "B Response end expecting 0x17 ...was 0xFA\n"},
        {"status", response(10, {}), 10, "Response received with code: The flash row number is not valid.\n"},
    };
    for (const auto& c : cases) {
        // Without this, a message left by the case before could satisfy the check on log.back().
        log.clear();
        EXPECT_EQ(boot.basicResponseCheck(c.bytes), c.result) << c.what;
        if (c.message.empty()) EXPECT_TRUE(log.empty()) << c.what;
        else EXPECT_EQ(log.back(), c.message) << c.what;
    }
}

TEST_F(Bootloader, ErrorDescriptions) {
    EXPECT_EQ(PSoCBootloaderCommunication::longDescriptionForPSoCErrorCode(6), "Unknown code : 0x06");
    // The text is looked up by the whole value, so 0x1FE is unknown although 0xFE (254) has a
    // description; only the low byte is printed.
    EXPECT_EQ(PSoCBootloaderCommunication::longDescriptionForPSoCErrorCode(0x1FE), "Unknown code : 0xFE");
    EXPECT_EQ(PSoCBootloaderCommunication::longDescriptionForPSoCErrorCode(254), "Response packet formatting error.");
    EXPECT_EQ(PSoCBootloaderCommunication::longDescriptionForPSoCErrorCode(0),
              "The command was successfully received and executed.");
}

TEST_F(Bootloader, RowsGoOutInChunksSizedByTheLink) {
    // Link of 64 bytes: chunks of 53.
    struct Case {
        size_t rowBytes;
        std::vector<std::pair<uint8_t, size_t>> packets;  // command, data length
    };
    // A chunk is 64 - 11 = 53 row bytes. The last one goes out as 0x39 with three more bytes for
    // array and row, so 120 bytes travel as 53, 53 and 14 + 3 = 17. An empty row sends no row
    // packet and still succeeds.
    const Case cases[] = {
        {0, {}},
        {53, {{0x39, 56}}},
        {54, {{0x37, 53}, {0x39, 4}}},
        {120, {{0x37, 53}, {0x37, 53}, {0x39, 17}}},
    };
    for (const auto& c : cases) {
        link = std::make_shared<FakeTransport>();
        PSoCBootloaderCommunication b(link, clock);
        flashRange(0, 0x1FF);
        for (size_t i = 0; i < c.packets.size(); ++i) link->responses.push_back(response(0, {}));
        Bytes row(c.rowBytes);
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i);
        EXPECT_TRUE(b.programPSoCFirmwareRow(2, 0x0102, row)) << c.rowBytes;
        ASSERT_EQ(link->written.size(), c.packets.size() + 1) << c.rowBytes;
        EXPECT_EQ(link->written[0], b.createPacketWithCommand(0x32, {2}, 1));
        for (size_t i = 0; i < c.packets.size(); ++i) {
            const Bytes& p = link->written[i + 1];
            EXPECT_EQ(p[1], c.packets[i].first);
            EXPECT_EQ(size_t(p[2] | p[3] << 8), c.packets[i].second);
            EXPECT_EQ(p.size(), c.packets[i].second + 7);
            EXPECT_EQ(link->readLengths[i + 1], 7);
        }
        if (!c.packets.empty()) {
            const Bytes& last = link->written.back();
            EXPECT_EQ((Bytes{last[4], last[5], last[6]}), (Bytes{2, 0x02, 0x01}));
            // Two checksum bytes and the end byte follow the data, so the last data byte is at
            // size - 4.
            EXPECT_EQ(last[last.size() - 4], uint8_t(c.rowBytes - 1));  // the row's last byte
        }
    }
}

TEST_F(Bootloader, RowProgrammingFailures) {
    // A link that cannot carry more than the framing fails at once instead of looping.
    for (int64_t payload : {11, 5, 0, -3}) {
        link->maxPayload = payload;
        link->written.clear();
        flashRange(0, 10);
        EXPECT_FALSE(boot.programPSoCFirmwareRow(1, 3, Bytes(40))) << payload;
        EXPECT_LE(link->written.size(), 1u);
        // A range answer left unread would be taken by the next round as the reply to something
        // else.
        link->responses.clear();
    }
    link->maxPayload = 64;
    // Row outside the learned range, rejected response, missing response.
    EXPECT_FALSE(boot.programPSoCFirmwareRow(1, 11, Bytes(4)));
    EXPECT_EQ(log.back(), "rowID 1, rowNumber 11 cannot proceed because it is not validated");
    link->responses.push_back(response(3, {}));
    EXPECT_FALSE(boot.programPSoCFirmwareRow(1, 2, Bytes(4)));
    // The queue is empty now, so this call fails for want of an answer, not because of a status.
    EXPECT_FALSE(boot.programPSoCFirmwareRow(1, 2, Bytes(4)));
    PSoCBootloaderCommunication empty;
    EXPECT_FALSE(empty.programPSoCFirmwareRow(1, 2, Bytes(4)));
}

TEST_F(Bootloader, FlashRangesAreLearnedOncePerArray) {
    EXPECT_FALSE(boot.validatePSOCFirmwareRow(64, 0));
    EXPECT_EQ(log.back(), "validatePSOCFirmwareRow:64 rowNumber:0\n");
    EXPECT_TRUE(link->written.empty());

    flashRange(0x10, 0x1FF);
    EXPECT_TRUE(boot.validatePSOCFirmwareRow(3, 0x10));
    EXPECT_EQ(link->readLengths, std::vector<int64_t>{11});
    // Both ends belong to the range. This call and the next two are answered from what was
    // learned, so the count of written packets stays at 1.
    EXPECT_TRUE(boot.validatePSOCFirmwareRow(3, 0x1FF));
    EXPECT_FALSE(boot.validatePSOCFirmwareRow(3, 0x200));
    EXPECT_FALSE(boot.validatePSOCFirmwareRow(3, 0x0F));
    EXPECT_EQ(link->written.size(), 1u);
    EXPECT_EQ(boot.validFirmwareRow(3).endRow, 0x1FF);

    // A short (error-sized) answer that passes the check teaches nothing.
    Bytes shortOk = response(0, {});
    // The frame holds no data: bytes 4 to 7 are checksum, end byte and padding, and must not be
    // taken for row numbers.
    shortOk.resize(11, 0);
    link->responses.push_back(shortOk);
    EXPECT_FALSE(boot.validatePSOCFirmwareRow(4, 0));
    EXPECT_FALSE(boot.validFirmwareRow(4).updated);
}

TEST_F(Bootloader, VerifyRowComparesTheChipsChecksum) {
    flashRange(0, 100);
    link->responses.push_back(response(0, {0x5C}));
    EXPECT_TRUE(boot.verifyChecksumForRow(0, 7, 0x5C));
    EXPECT_EQ(link->written.back(), boot.createPacketWithCommand(0x3A, {0, 7, 0}, 3));
    EXPECT_EQ(link->readLengths.back(), 8);
    // The range of array 0 is known by now, so only the checksum answer is queued.
    link->responses.push_back(response(0, {0x5D}));
    EXPECT_FALSE(boot.verifyChecksumForRow(0, 7, 0x5C));
}

TEST_F(Bootloader, EnterSyncAndExitRetryABoundedNumberOfTimes) {
    for (int i = 0; i < 5; ++i) link->responses.push_back(response(4, Bytes(8)));
    const double t0 = clock.nowSeconds();
    EXPECT_FALSE(boot.EnterBootloader());
    EXPECT_EQ(link->written.size(), 5u);
    EXPECT_EQ(link->readLengths, std::vector<int64_t>(5, 15));
    // Five attempts at half a second each, the last one included.
    EXPECT_DOUBLE_EQ(clock.nowSeconds() - t0, 2.5);

    link->written.clear();
    link->responses.push_back(std::nullopt);
    link->responses.push_back(response(0, Bytes(8)));
    EXPECT_TRUE(boot.EnterBootloader());
    EXPECT_EQ(link->written.size(), 2u);

    link->written.clear();
    link->failingWrites = 10;
    EXPECT_FALSE(boot.SyncBootloader());
    EXPECT_EQ(link->written.size(), 10u);
    // Exit makes five attempts: four failures leave one that succeeds, five leave none. No answer
    // is queued, so success rests on the write alone.
    link->failingWrites = 4;
    EXPECT_TRUE(boot.ExitBootloader());
    link->failingWrites = 5;
    EXPECT_FALSE(boot.ExitBootloader());
    EXPECT_EQ(link->written.back(), boot.createPacketWithCommand(0x3B));

    PSoCBootloaderCommunication empty;
    EXPECT_FALSE(empty.EnterBootloader());
    EXPECT_FALSE(empty.SyncBootloader());
    EXPECT_FALSE(empty.ExitBootloader());
}

TEST_F(Bootloader, WaitingForTheLinkCountsPolls) {
    link->pollsUntilConnected = 3;
    const double t0 = clock.nowSeconds();
    EXPECT_TRUE(boot.waitForUSBConnectionWithTimeOut(1.0));
    // Polls 1 to 3 fail and poll 4 succeeds, 10 ms apart: 0.03 s.
    EXPECT_NEAR(clock.nowSeconds() - t0, 0.03, 1e-9);
    // The link would report connected by now, but with no time to wait the answer is still false.
    EXPECT_FALSE(boot.waitForUSBConnectionWithTimeOut(0));
    link->pollsUntilConnected = 1000;
    // The count runs on from the calls above, so it is set back before 0.5 s of 10 ms polls is
    // counted.
    link->connectPolls = 0;
    EXPECT_FALSE(boot.waitForUSBConnectionWithTimeOut(0.5));
    EXPECT_NEAR(link->connectPolls, 50, 1);
}

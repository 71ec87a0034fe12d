/*
 * Follows messages in both directions between the driver and the unit's PSoC. Outgoing requests
 * are turned into messages by processRequest(), wait in the queue and are posted by the messaging
 * timer into a ring of eight slots; incoming slots are read by the same timer, split into entries
 * and handed to the client as packets. Tests look at the queue, the registers or the recorded
 * packets, depending on the stage they check. Nothing moves until tick() advances the virtual
 * clock, so a test can prepare the queue and the rings beforehand.
 */
#include <cstring>

#include "driver/tests/DriverFixture.h"
#include "emulator/pcie/PSoCPeer.h"

using namespace platform;
using emulator::PSoCPeer;

namespace {

struct MessagingTest : DriverFixture {
    std::shared_ptr<RecordingUserClient> client = std::make_shared<RecordingUserClient>();

    void startWithClient(const std::string& model) {
        startOn(model);
        device->updateUserClient(client.get());
    }
    // The bytes of the queued messages, head first.
    std::vector<std::vector<uint8_t>> queued() {
        // Follows the links without popping, so the queue stays as it was. A paused queue hides
        // its head and would give an empty result.
        std::vector<std::vector<uint8_t>> out;
        for (auto* n = device->messageQueue().frontNode(); n; n = n->nextNode())
            out.emplace_back(n->getMessageBuffer(), n->getMessageBuffer() + n->getMessageBufferSize());
        return out;
    }
    // A message waiting in PSoC-to-host slot `slot` with the given state word.
    void placeInPSoCSlot(uint32_t slot, const std::vector<uint32_t>& words, uint32_t state) {
        // Slots are 120 bytes, or 30 words, apart: word 2 of slot 1 lies at 120 + 8 = 128 bytes
        // from the start.
        for (size_t i = 0; i < words.size(); ++i) unit->poke(PSOC_TO_HOST_SLOTS + 120 * slot + 4 * uint32_t(i), words[i]);
        unit->poke(PSOC_TO_HOST_SLOT_STATES + 4 * slot, state);
        // The index names the next slot to fill and wraps after the eighth, so slot 7 gives 0.
        unit->poke(PSOC_TO_HOST_WRITE_INDEX, (slot + 1) % 8);
    }
    void TearDown() override {
        // The client is detached before the base class stops and releases the device. The check
        // covers tests that have already torn down.
        if (device) device->updateUserClient(nullptr);
        DriverFixture::TearDown();
    }
};

// Taken by value so that it can be padded with zeros to whole words: 105 bytes would become 108,
// which is 27 words.
std::vector<uint32_t> entryWithBytes(std::vector<uint8_t> bytes) {
    while (bytes.size() % 4) bytes.push_back(0);
    std::vector<uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

}  // namespace

TEST_F(MessagingTest, RequestsBuildMessagesOfTheirCommand) {
    startOn("FacetC");
    struct Case {
        uint8_t command, length;
        size_t size;
    };
    // Command 2 takes 8 header bytes, then 5 bytes of command, parameters and length with the
    // data, rounded up to whole words. Length 3 gives 8 + 8 = 16, length 4 gives 8 + 12 = 20, and
    // 103 still fits in 8 + 108 = 116. The other commands take 8 + 4 = 12 whatever their length.
    for (const Case& c : {Case{2, 0, 16}, Case{2, 3, 16}, Case{2, 4, 20}, Case{2, 7, 20}, Case{2, 100, 116},
                          Case{2, 103, 116}, Case{1, 0, 12}, Case{3, 0, 12}, Case{4, 0, 12}}) {
        auto packet = makePacket(c.command, 1, 2, 3, c.length);
        ASSERT_EQ(device->processRequest(&packet), kIOReturnSuccess);
        // No tick happens in this test, so the messages pile up and the newest is the last.
        auto message = queued().back();
        SCOPED_TRACE(testing::Message() << "command " << int(c.command) << " length " << int(c.length));
        EXPECT_EQ(message.size(), c.size);
        EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.begin() + 8),
                  std::vector<uint8_t>(packet.header, packet.header + 8));
        EXPECT_EQ(message[8], c.command);
    }
    auto all = queued();
    EXPECT_EQ(all[6][11], 1);  // command 1 carries data[0], not param 3
    EXPECT_EQ(std::vector<uint8_t>(all[7].begin() + 8, all[7].end()), (std::vector<uint8_t>{3, 1, 2, 3}));
    // Command 4 goes out with zero parameters, although the packet held 1, 2 and 3.
    EXPECT_EQ(std::vector<uint8_t>(all[8].begin() + 8, all[8].end()), (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(all[4].begin() + 8, all[4].begin() + 16),
              (std::vector<uint8_t>{2, 1, 2, 3, 100, 1, 2, 3}));

    // Too long for one message, or not a request command: refused, nothing queued.
    const uint32_t before = device->messageQueue().size();
    // One byte over the limit: 5 + 104 = 109 rounds up to 112, which with the header makes 120
    // bytes.
    auto longer = makePacket(2, 1, 2, 3, 104);
    EXPECT_EQ(device->processRequest(&longer), kIOReturnBadArgument);
    // The values just outside the accepted range of 1 to 4.
    for (uint8_t command : {0, 5}) {
        auto bad = makePacket(command);
        EXPECT_EQ(device->processRequest(&bad), kIOReturnError);
    }
    EXPECT_EQ(device->processRequest(nullptr), kIOReturnBadArgument);
    EXPECT_EQ(device->messageQueue().size(), before);
}

TEST_F(MessagingTest, CommandOneValueComesFromDataWhateverParamThreeAndLengthHold) {
    startOn("FacetC");
    auto packet = makePacket(1, 4, 2, 0xEE, 0x55);
    packet.data[0] = 7;
    device->processRequest(&packet);
    EXPECT_EQ(queued().front()[11], 7);
}

TEST_F(MessagingTest, TimerPostsIntoTheHostRingAndRingsTheDoorbell) {
    startOn("FacetC");
    // With the PSoC idle, the posted slot, its state and the index stay in place to be read after
    // the tick.
    unit->setPSoCConsuming(false);
    auto packet = makePacket(1, 4, 2);
    packet.data[0] = 9;
    device->processRequest(&packet);
    unit->clearAccessLog();
    tick();
    EXPECT_EQ(device->messageQueue().size(), 0u);
    // The header bytes A0, A1, A2, A3 in little-endian order, the first one lowest.
    EXPECT_EQ(unit->peek(HOST_TO_PSOC_SLOTS), 0xA3A2A1A0u);
    EXPECT_EQ(unit->peek(HOST_TO_PSOC_SLOTS + 4), 0xA7A6A5A4u);
    EXPECT_EQ(unit->peek(HOST_TO_PSOC_SLOTS + 8), PSoCPeer::commandOneWord(4, 2, 9));
    // 0x20 marks the slot full and the low bits count its words: 12 bytes are 3 words, so 0x23.
    EXPECT_EQ(unit->peek(HOST_TO_PSOC_SLOT_STATES), 0x23u);
    EXPECT_EQ(unit->peek(HOST_TO_PSOC_WRITE_INDEX), 1u);
    // Slot words, then the state, then the index, then the doorbell.
    const long words = firstWrite(HOST_TO_PSOC_SLOTS + 8, PSoCPeer::commandOneWord(4, 2, 9));
    // The order matters to the reader on the other side: a state or index that arrived before the
    // words would announce a message that is not there yet.
    const long state = firstWrite(HOST_TO_PSOC_SLOT_STATES, 0x23);
    const long index = firstWrite(HOST_TO_PSOC_WRITE_INDEX, 1);
    auto general = writes(BAR0_REGISTER_GENERAL);
    ASSERT_FALSE(general.empty());
    EXPECT_TRUE(general.back() & GENERAL_PSOC_MESSAGE_AVAILABLE);
    EXPECT_LT(words, state);
    EXPECT_LT(state, index);
    EXPECT_LT(index, firstWrite(BAR0_REGISTER_GENERAL, general.back()));
}

TEST_F(MessagingTest, FullRingKeepsTheMessageUntilThePSoCMovesOn) {
    startOn("FacetC");
    unit->setPSoCConsuming(false);
    // Write index 3 with read index 4 is a full ring, because one slot stays empty to tell full
    // from empty: (3 + 1) % 8 = 4.
    unit->poke(HOST_TO_PSOC_WRITE_INDEX, 3);
    unit->poke(HOST_TO_PSOC_READ_INDEX, 4);
    auto packet = makePacket(4);
    device->processRequest(&packet);
    unit->clearAccessLog();
    tick();
    EXPECT_EQ(device->messageQueue().size(), 1u);
    EXPECT_EQ(writes(HOST_TO_PSOC_WRITE_INDEX).size(), 0u);
    // Slot 3's state word, 3 * 4 = 12 bytes in. The message must not be posted yet, nor lost from
    // the queue.
    EXPECT_EQ(writes(HOST_TO_PSOC_SLOT_STATES + 12).size(), 0u);
    // With the read index at 6 slot 3 may be filled, after which the write index moves to 4.
    unit->poke(HOST_TO_PSOC_READ_INDEX, 6);
    tick();
    EXPECT_EQ(device->messageQueue().size(), 0u);
    EXPECT_EQ(writes(HOST_TO_PSOC_SLOT_STATES + 12), std::vector<uint32_t>{0x20u | 3u});
    EXPECT_EQ(writes(HOST_TO_PSOC_WRITE_INDEX), std::vector<uint32_t>{4});
    EXPECT_TRUE(writes(BAR0_REGISTER_GENERAL).back() & GENERAL_PSOC_MESSAGE_AVAILABLE);
}

TEST_F(MessagingTest, AtMostEightPostsPerTick) {
    startOn("FacetC");
    // The PSoC has to take messages during the tick: an unread ring fills after seven, and the
    // limit of eight would not be reached.
    unit->setPSoCImmediate(true);
    for (int i = 0; i < 9; ++i) {
        auto packet = makePacket(1, 1, static_cast<uint8_t>(i));
        ASSERT_EQ(device->processRequest(&packet), kIOReturnSuccess);
    }
    tick();
    EXPECT_EQ(unit->messagesFromHost(), 8u);
    EXPECT_EQ(device->messageQueue().size(), 1u);
    tick();
    EXPECT_EQ(unit->messagesFromHost(), 9u);
}

TEST_F(MessagingTest, NotificationsAreParsedFromThePSoCRing) {
    startWithClient("FacetC");
    // One command-1 entry.
    unit->sendToHost({0x11, 0x22, PSoCPeer::commandOneWord(4, 2, 9)});
    // A command-2 entry with four data bytes, then a command-1 entry at word 5.
    std::vector<uint32_t> two{0x33, 0x44};
    // Five bytes and four of data round up to 12, so this entry takes words 2 to 4 and the next
    // one begins at word 5.
    for (uint32_t w : PSoCPeer::entryWords(2, 7, 8, 9, {1, 2, 3, 4})) two.push_back(w);
    two.push_back(PSoCPeer::commandOneWord(5, 6, 1));
    unit->sendToHost(two);
    tick();
    auto got = client->received();
    // Two messages, three packets: a message gives one packet per entry, and entries of the same
    // message share its header.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].command, 1);
    EXPECT_EQ(got[0].param1, 4);
    EXPECT_EQ(got[0].param2, 2);
    EXPECT_EQ(got[0].length, 1);
    EXPECT_EQ(got[0].data[0], 9);
    EXPECT_EQ(got[0].header[0], 0x11);
    EXPECT_EQ(got[1].command, 2);
    EXPECT_EQ(got[1].param3, 9);
    EXPECT_EQ(got[1].length, 4);
    EXPECT_EQ(std::vector<uint8_t>(got[1].data, got[1].data + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(got[2].command, 1);
    EXPECT_EQ(got[2].param1, 5);
    EXPECT_EQ(std::memcmp(got[1].header, got[2].header, 8), 0);
    EXPECT_EQ(got[2].header[0], 0x33);
    // One step for each of the two slots read, not for each entry.
    EXPECT_EQ(unit->peek(PSOC_TO_HOST_READ_INDEX), 2u);
}

TEST_F(MessagingTest, LongEntriesAreClampedAndAFullSlotStateReadsThirtyWords) {
    startWithClient("FacetC");
    // State 0x3F: full, 31 words, read as 30. A command-2 entry declaring 120 bytes is clamped to
    // 100, so the next entry is looked for 27 words on, at word 29.
    std::vector<uint8_t> bytes{2, 1, 1, 1, 120};
    for (int i = 0; i < 103; ++i) bytes.push_back(static_cast<uint8_t>(i));
    std::vector<uint32_t> words{0, 0};
    for (uint32_t w : entryWithBytes(bytes)) words.push_back(w);
    // 5 + 103 = 108 bytes are 27 words, and the two header words make 29, so the next entry lands
    // exactly where the parser looks after clamping.
    ASSERT_EQ(words.size(), 29u);
    words.push_back(PSoCPeer::commandOneWord(3, 3, 3));
    words.push_back(PSoCPeer::commandOneWord(4, 4, 4));  // word 30: beyond the 30 words read
    placeInPSoCSlot(0, words, 0x3F);
    tick();
    auto got = client->received();
    // The clamped entry and the one at word 29; the entry at word 30 is not read.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].length, 100);
    EXPECT_EQ(got[0].data[99], 99);
    EXPECT_EQ(got[1].param1, 3);
}

TEST_F(MessagingTest, MalformedMessagesEndParsingAndEmptySlotsAreConsumed) {
    startWithClient("FacetC");
    // An entry whose data runs past its message, after a good entry.
    std::vector<uint32_t> runsPast{0, 0, PSoCPeer::commandOneWord(1, 1, 1), 2u | (1u << 8) | (1u << 16) | (1u << 24), 20u};
    // Five words: the header, a good entry at word 2 and a bad one at word 3. The bad one declares
    // 20 bytes, so it needs 25 bytes, or 7 words, where 2 are left. The good entry is still
    // delivered.
    placeInPSoCSlot(0, runsPast, 0x20 | 5);
    tick();
    EXPECT_EQ(client->received().size(), 1u);
    EXPECT_EQ(KernelLog::shared().count(
                  "FacCho:[ERROR] _processPropertyNotificationFromHardware message error, cmd:2, word offset:3"),
              1u);
    // An unknown command.
    placeInPSoCSlot(1, {0, 0, 7}, 0x20 | 3);
    tick();
    EXPECT_EQ(KernelLog::shared().count("message error, cmd:7, word offset:2"), 1u);
    // A slot marked full with no words: consumed, and the timer goes on.
    placeInPSoCSlot(2, {}, 0x20);
    tick();
    // An empty slot still has to be stepped over and its state cleared, or the ring would stay
    // stuck on it.
    EXPECT_EQ(unit->peek(PSOC_TO_HOST_READ_INDEX), 3u);
    EXPECT_EQ(unit->peek(PSOC_TO_HOST_SLOT_STATES + 8), 0u);
    unit->sendToHost({0, 0, PSoCPeer::commandOneWord(9, 9, 9)});
    tick();
    // The good entry of the first slot and this last one; the bad slots in between gave no packets
    // but did not stop later messages.
    EXPECT_EQ(client->received().size(), 2u);
}

TEST_F(MessagingTest, ExtraStatusAcknowledgesAndHandlesAPSoCRestart) {
    startWithClient("Chorale");
    auto packet = makePacket(4);
    // Keeps the PSoC from taking anything, so the queue can be seen to empty through the restart
    // handling.
    unit->setPSoCConsuming(false);
    device->processRequest(&packet);
    unit->clearAccessLog();
    unit->poke(PSOC_EXTRA_STATUS, 3);
    tick();
    EXPECT_EQ(writes(PSOC_ACKNOWLEDGE).front(), PSOC_ACKNOWLEDGEMENT_WORD);
    EXPECT_EQ(writes(PSOC_EXTRA_STATUS).front(), 0u);
    EXPECT_FALSE(device->sneakyMode());
    auto got = client->received();
    ASSERT_EQ(got.size(), 1u);
    // The client is told of the restart by a packet of command 5, a value that processRequest()
    // refuses from the host.
    EXPECT_EQ(got[0].command, 5);
    EXPECT_EQ(device->messageQueue().size(), 0u);  // the rings were reset and the queue drained
    EXPECT_TRUE(writes(BAR0_REGISTER_GENERAL).size() >= 2u);
    // The restart sends the channel configuration again, and metering resumes because a client is
    // set.
    EXPECT_EQ(writes(BAR0_REGISTER_NUMBER_OF_CHANNELS), std::vector<uint32_t>(2, 0x00110012u));
    EXPECT_TRUE(unit->peek(BAR0_REGISTER_GENERAL) & GENERAL_METER_DMA_RUN);
    EXPECT_EQ(writes(BAR0_REGISTER_METER_TIMER), std::vector<uint32_t>{12206});
}

TEST_F(MessagingTest, AGoneUnitStopsTheTimerOnlyOnTheLargerModel) {
    // The same steps on two models; `stops` says whether the driver is expected to give up on the
    // unit.
    for (auto [model, stops] : {std::pair{"Chorale", true}, std::pair{"FacetA", false}}) {
        SCOPED_TRACE(model);
        startOn(model);
        unit->setPSoCConsuming(false);
        unit->poke(HOST_TO_PSOC_READ_INDEX, 1);  // ring full: messages stay queued
        auto packet = makePacket(4);
        device->processRequest(&packet);
        // All ones is what reads from a PCIe device that is no longer there return.
        unit->poke(PSOC_EXTRA_STATUS, 0xFFFFFFFFu);
        tick();
        // The ring is full, so the message cannot have left by being posted: an empty queue means
        // that the driver drained it.
        EXPECT_EQ(device->messageQueue().size(), stops ? 0u : 1u);
        EXPECT_EQ(device->messagingTimer()->isArmed(), !stops);
        unit->clearAccessLog();
        tick(3);
        // Three more periods tell the cases apart: a stopped timer touches no register, a running
        // one goes on polling.
        EXPECT_EQ(unit->accessLog().empty(), stops);
        TearDown();
    }
}

/*
 * Exercises the driver the way a client process does, through a connection with numbered methods,
 * memory maps and a notification port. A connection may exist without the device being open:
 * connecting makes the first client the notification receiver and runs the meter DMA, while
 * selector 0 opens the device and is needed before starting, stopping or sending requests.
 * Selector 1 closes it again. The tests check who may do what in which state, and what is undone
 * when a client goes away.
 */
#include <cstring>

#include "driver/tests/DriverFixture.h"
#include "emulator/pcie/PSoCPeer.h"

using namespace platform;

namespace {

IOTask administrator() { return IOTask{TaskCredential{1, 0, 0, {}}, "plug-in"}; }

struct UserClientTest : DriverFixture {
    std::unique_ptr<IOConnection> connection;

    void SetUp() override {
        startOn("FacetC");
        // Connects but does not open the device; tests that need it open call selector 0
        // themselves.
        ASSERT_EQ(IOConnection::open(device, administrator(), 0, &connection), kIOReturnSuccess);
    }
    void TearDown() override {
        // The connection goes first, so that the client's cleanup still finds a running device
        // behind it.
        connection.reset();
        DriverFixture::TearDown();
    }
    IOReturn call(uint32_t selector, const void* in, size_t inSize, size_t outSize = 0,
                  std::vector<uint8_t>* out = nullptr) {
        // The buffer keeps the size the test asked for, even if the call changes its own copy of
        // outSize, so a result compared as a whole includes any bytes that were not filled.
        std::vector<uint8_t> buffer(outSize);
        const IOReturn r = connection->callStructMethod(selector, in, inSize, buffer.data(), &outSize);
        if (out) *out = buffer;
        return r;
    }
    uint32_t general() { return unit->peek(BAR0_REGISTER_GENERAL); }
};

}  // namespace

TEST_F(UserClientTest, OnlyAdministratorsMayConnect) {
    std::unique_ptr<IOConnection> other;
    const IOTask user{TaskCredential{2, 4242, 4242, {4242}}, "someone"};
    EXPECT_EQ(IOConnection::open(device, user, 0, &other), kIOReturnNotPrivileged);
    EXPECT_EQ(other, nullptr);
    EXPECT_NE(device->userClient(), nullptr);  // the administrator's connection is still the receiver
}

TEST_F(UserClientTest, MethodsCheckTheirSizesAndResults) {
    // Depth 65 is one above the largest accepted, and 0 is refused with a different code.
    const uint32_t depth24 = 24, depth0 = 0, depth65 = 65;
    auto packet = makePacket(3, 1, 2, 3);
    const uint32_t misc8 = eChorale2MiscRequestType_FixedValue;
    const uint32_t rawRead[2] = {1, BAR0_REGISTER_SAMPLEDEPTH};
    const uint32_t rawPastWindow[2] = {1, 0x4000};
    struct Case {
        const char* what;
        uint32_t selector;
        const void* in;
        size_t inSize, outSize;
        IOReturn expected;
    };
    // The order matters, as the rows share one connection and move it from closed to open to
    // started to stopped. The rows before "open" use valid arguments, so kIOReturnNotOpen can only
    // come from the state. A row inserted in the wrong place changes what later rows should
    // return.
    const Case cases[] = {
        {"unknown selector", 7, nullptr, 0, 0, kIOReturnError},
        {"close before open", 1, nullptr, 0, 0, kIOReturnNotOpen},
        {"start before open", 2, &depth24, 4, 0, kIOReturnNotOpen},
        {"request before open", 4, &packet, 120, 0, kIOReturnNotOpen},
        {"misc before open", 5, &misc8, 4, 4, kIOReturnNotOpen},
        {"raw read before open", 6, rawRead, 8, 4, kIOReturnNotOpen},
        {"stop before open", 3, nullptr, 0, 0, kIOReturnNotOpen},
        {"open", 0, nullptr, 0, 0, kIOReturnSuccess},
        {"open with a structure", 0, &depth24, 4, 0, kIOReturnBadArgument},
        {"start with depth 0", 2, &depth0, 4, 0, kIOReturnError},
        {"start with depth 65", 2, &depth65, 4, 0, kIOReturnBadArgument},
        {"start with 2 bytes", 2, &depth24, 2, 0, kIOReturnBadArgument},
        {"start at 24 bits", 2, &depth24, 4, 0, kIOReturnSuccess},
        {"request of 100 bytes", 4, &packet, 100, 0, kIOReturnBadArgument},
        {"request", 4, &packet, 120, 0, kIOReturnSuccess},
        {"stop with output", 3, nullptr, 0, 4, kIOReturnBadArgument},
        {"misc", 5, &misc8, 4, 4, kIOReturnSuccess},
        {"misc without type", 5, nullptr, 0, 4, kIOReturnBadArgument},
        {"raw read", 6, rawRead, 8, 4, kIOReturnSuccess},
        {"raw read past the window", 6, rawPastWindow, 8, 4, kIOReturnBadArgument},
        {"stop", 3, nullptr, 0, 0, kIOReturnSuccess},
        {"start at 65 bits after a stop", 2, &depth65, 4, 0, kIOReturnBadArgument},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.selector, c.in, c.inSize, c.outSize), c.expected) << c.what;
    // 24 bits are written as 23. The last row asked for 65 after the stop, so this also shows that
    // a refused depth does not reach the register.
    EXPECT_EQ(writes(BAR0_REGISTER_SAMPLEDEPTH).back(), 23u);
    EXPECT_FALSE(device->isHardwareRunning());
    std::vector<uint8_t> out;
    EXPECT_EQ(call(5, &misc8, 4, 4, &out), kIOReturnSuccess);
    // The value 2048 is 0x0800, stored low byte first.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x08, 0, 0}));
    EXPECT_EQ(call(1, nullptr, 0), kIOReturnSuccess);
}

// A second administrator's connection neither takes the first one's notifications nor drives
// or closes a device it did not open; opening makes a client the receiver of notifications.
TEST_F(UserClientTest, OnlyTheOpenerDrivesAndNotificationsStayWithTheirOwner) {
    IOUserClient* first = connection->userClient();
    std::unique_ptr<IOConnection> second;
    ASSERT_EQ(IOConnection::open(device, administrator(), 0, &second), kIOReturnSuccess);
    // The second connection was let in, but it did not take over as receiver.
    EXPECT_EQ(static_cast<IOUserClient*>(device->userClient()), first);
    auto port = std::make_shared<MachPort>();
    ASSERT_EQ(connection->setNotificationPort(0, port, 0), kIOReturnSuccess);
    // The second client has a port of its own, so the message counted on the first port was
    // delivered by ownership and not for lack of another port.
    ASSERT_EQ(second->setNotificationPort(0, std::make_shared<MachPort>(), 0), kIOReturnSuccess);
    unit->sendToHost({0x04030201, 0x08070605, emulator::PSoCPeer::commandOneWord(4, 2, 9)});
    tick();
    EXPECT_EQ(port->pending(), 1u);

    // Up to here neither client had opened the device; the first was the receiver merely by
    // connecting first.
    ASSERT_EQ(call(0, nullptr, 0), kIOReturnSuccess);
    auto packet = makePacket(3, 1, 2, 3);
    const uint32_t depth = 24;
    size_t none = 0;
    // The packet and the depth below are valid, and the device is open, but by the other client.
    // The refusal therefore depends on who opened it.
    EXPECT_EQ(second->callStructMethod(4, &packet, sizeof packet, nullptr, &none), kIOReturnNotOpen);
    EXPECT_EQ(second->callStructMethod(2, &depth, 4, nullptr, &none), kIOReturnNotOpen);
    EXPECT_EQ(second->callStructMethod(1, nullptr, 0, nullptr, &none), kIOReturnNotOpen);
    EXPECT_TRUE(device->isOpen(static_cast<IOService*>(first)));
    second.reset();  // a connection that goes away takes nothing of the first one's with it
    EXPECT_EQ(static_cast<IOUserClient*>(device->userClient()), first);
    EXPECT_EQ(call(1, nullptr, 0), kIOReturnSuccess);
}

TEST_F(UserClientTest, ARequestReachesThePSoCWithinATick) {
    auto packet = makePacket(3, 9, 9, 0);
    // Keeps the unit from taking the message, so that the slot states can still be seen after the
    // tick.
    unit->setPSoCConsuming(false);
    ASSERT_EQ(call(0, nullptr, 0), kIOReturnSuccess);
    ASSERT_EQ(call(4, &packet, 120), kIOReturnSuccess);
    // The client hands over a fixed structure of 120 bytes, but only the words in use are queued:
    // 3 * 4 = 12 bytes.
    EXPECT_EQ(device->messageQueue().frontNode()->getMessageBufferSize(), 12u);
    tick();
    EXPECT_EQ(unit->peek(HOST_TO_PSOC_SLOT_STATES), 0x23u);
}

TEST_F(UserClientTest, OneOpenClientAtATime) {
    std::unique_ptr<IOConnection> second;
    ASSERT_EQ(IOConnection::open(device, administrator(), 0, &second), kIOReturnSuccess);
    EXPECT_EQ(call(0, nullptr, 0), kIOReturnSuccess);
    size_t none = 0;
    // Connecting twice is allowed, opening twice is not; after the first client closes, the same
    // call succeeds.
    EXPECT_EQ(second->callStructMethod(0, nullptr, 0, nullptr, &none), kIOReturnExclusiveAccess);
    EXPECT_EQ(call(1, nullptr, 0), kIOReturnSuccess);
    EXPECT_EQ(second->callStructMethod(0, nullptr, 0, nullptr, &none), kIOReturnSuccess);
}

TEST_F(UserClientTest, MemoryTypesMapTheSharedBuffers) {
    // The first two are FacetC's audio buffers, output then input: channels times 8192 samples of
    // 4 bytes.
    const uint64_t sizes[4] = {24u * 8192 * 4, 20u * 8192 * 4, 16, 58 * 2 + 4};
    for (uint32_t type = 0; type < 4; ++type) {
        std::shared_ptr<IOMemoryMap> map;
        ASSERT_EQ(connection->mapMemory(type, 0, &map), kIOReturnSuccess) << type;
        EXPECT_EQ(map->getLength(), sizes[type]);
        // The map must show the driver's own buffer and not a copy, since both sides exchange data
        // through it.
        EXPECT_EQ(map->getVirtualAddress(), device->getMemoryBuffer(type)->getBytesNoCopy());
    }
    std::shared_ptr<IOMemoryMap> map;
    // Type 4 is the first one past the end, and the map pointer stays null.
    EXPECT_EQ(connection->mapMemory(4, 0, &map), kIOReturnBadArgument);
    EXPECT_EQ(map, nullptr);
}

TEST_F(UserClientTest, MappingABufferThatWasNeverAllocatedFails) {
    // SetUp has already started a device with all its buffers, so it is taken down and started
    // again once the hook is in place. The hook has to come before startOn to affect its
    // allocations.
    connection.reset();
    TearDown();
    // Returning true makes an allocation fail. Only buffers with the out direction are hit, so
    // type 0 is missing while type 1 can still be mapped.
    IOBufferMemoryDescriptor::setFailureHook([](IOOptionBits options, size_t) { return (options & kIODirectionOut) != 0; });
    startOn("FacetC");
    ASSERT_EQ(IOConnection::open(device, administrator(), 0, &connection), kIOReturnSuccess);
    std::shared_ptr<IOMemoryMap> map;
    EXPECT_EQ(connection->mapMemory(0, 0, &map), kIOReturnNoMemory);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(connection->mapMemory(1, 0, &map), kIOReturnSuccess);
}

TEST_F(UserClientTest, ANotificationArrivesAsOneMessageOnThePort) {
    auto port = std::make_shared<MachPort>();
    unit->changeSettingOnUnit(1, 1, 1);
    tick();  // no port yet: dropped silently
    // Setting the port does not deliver what happened before; the single message received below is
    // the one sent after this line.
    EXPECT_EQ(connection->setNotificationPort(0, port, 0), kIOReturnSuccess);
    unit->sendToHost({0x04030201, 0x08070605, emulator::PSoCPeer::commandOneWord(4, 2, 9)});
    tick();
    auto message = port->receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(port->pending(), 0u);
    // A header of 32 bytes plus a body of 120.
    ASSERT_EQ(message->size(), 152u);
    mach_msg_header_t header;
    std::memcpy(&header, message->data(), 32);
    EXPECT_EQ(header.msgh_bits, 19u);
    EXPECT_EQ(header.msgh_size, 152u);
    EXPECT_EQ(header.msgh_remote_port, port->name());
    EXPECT_EQ(header.msgh_local_port, 0u);
    EXPECT_EQ(header.msgh_voucher_port, 0u);
    EXPECT_EQ(header.msgh_id, 0);
    // The two words sent first appear low byte first as the bytes 1 to 8. The command follows,
    // with its arguments 4 and 2 in the compared part and the 9 at byte 45, just after these 13
    // bytes.
    const std::vector<uint8_t> body(message->begin() + 32, message->begin() + 45);
    EXPECT_EQ(body, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 4, 2, 0, 1}));
    EXPECT_EQ((*message)[45], 9);
}

TEST_F(UserClientTest, MeterDmaRunsWhileAConnectionExists) {
    // The run bit is set although nobody called open: the connection made in SetUp is enough.
    EXPECT_TRUE(general() & GENERAL_METER_DMA_RUN);
    EXPECT_EQ(writes(BAR0_REGISTER_METER_TIMER), std::vector<uint32_t>{6102});
    clock.advance(seconds(0.5));
    // Lets the unit finish its pending work before the shared buffer is read.
    unit->waitUntilIdle();
    uint32_t updates = 0;
    std::memcpy(&updates, device->getAudioMeteringMemoryBuffer()->getBytesNoCopy(), 4);
    // Half a second at 20 Hz makes 10 updates; 9 leaves room for one that falls on the edge.
    EXPECT_GE(updates, 9u);
    EXPECT_EQ(connection->close(), kIOReturnSuccess);
    EXPECT_EQ(device->userClient(), nullptr);
    EXPECT_FALSE(general() & GENERAL_METER_DMA_RUN);
}

TEST_F(UserClientTest, AClientThatDiesWhileOpenStopsTheHardwareAndClosesTheDevice) {
    ASSERT_EQ(call(0, nullptr, 0), kIOReturnSuccess);
    const uint32_t depth = 24;
    ASSERT_EQ(call(2, &depth, 4), kIOReturnSuccess);
    IOUserClient* client = connection->userClient();
    // Holds a second reference, so that the client object can still be examined after the
    // connection has let go of it.
    auto keep = std::static_pointer_cast<IOUserClient>(client->shared_from_this());
    // Neither stop nor close was called, so everything checked below is the work of the client's
    // own cleanup.
    connection.reset();  // the task died
    EXPECT_EQ(device->userClient(), nullptr);
    EXPECT_FALSE(device->isHardwareRunning());
    EXPECT_FALSE(device->isOpen());
    EXPECT_TRUE(keep->isInactive());
    EXPECT_EQ(general() & (GENERAL_METER_DMA_RUN | GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_RUN), 0u);
}

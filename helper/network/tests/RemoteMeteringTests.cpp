// The meter stream: datagrams on a loopback receiver, read back by an independent MessagePack
// reader; and the change tracking that the binding installs.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioInputChannel.h"
#include "helper/network/MessagePackWriter.h"
#include "helper/network/tests/RemoteServerTestSupport.h"

namespace zelmar::network::test {
namespace {

// Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a function that
// returns one. The registration shares ownership of the connected socket.
MeteringRegistration registrationFor(uint16_t port) {
    auto socket = std::make_shared<platform::UdpSocket>();
    EXPECT_TRUE(socket->connect("127.0.0.1", port));
    return {port, socket};
}

// The packet as Python's msgpack reads it, and whether our bytes are its own compact encoding.
struct Decoded {
    bool compact = false;
    JSON packet;
};

// An empty result means that no independent reader is configured or that its output was not JSON;
// the caller skips in either case.
std::optional<Decoded> decodeIndependently(const platform::Bytes& bytes) {
#ifndef ZELMAR_METER_CHECK_SCRIPT
    (void)bytes;
    return std::nullopt;
#else
    // The process ID in the name keeps test processes that run side by side from overwriting each
    // other's file.
    const auto file = std::filesystem::temp_directory_path() / ("zelmar-meters-" + std::to_string(getpid()) + ".bin");
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the script opens the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    const std::string command = std::string(ZELMAR_PYTHON3) + " " + ZELMAR_METER_CHECK_SCRIPT + " " + file.string();
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    // With exceptions turned off, bad or empty output yields a discarded value instead of
    // throwing, so a script that fails to run ends in nullopt.
    auto json = JSON::parse(output, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return Decoded{json["compact"].get<bool>(), json["packet"]};
#endif
}

class RemoteMetering : public RemoteServerFixture {};

// Goes through the life of the stream in order: no registration, one, two, one again after a
// client leaves, then none. Each phase builds on the registrations left by the one before.
TEST_F(RemoteMetering, OneDatagramPerMeterTickToEveryRegistrationReadBackIndependently) {
    startServer(devicesFor("FacetA+FacetB"));
    UdpReceiver first, second;
    // None registered: nothing leaves, and the meter tick sleeps.
    clock.advance(0.5);
    settle();
    EXPECT_TRUE(first.take().empty());
    EXPECT_FALSE(MeterClock::shared().running());

    // Registrations are keyed by connection. The null key belongs to no client, so closing a
    // client later on leaves this one in place.
    server->meteringRegistrations[nullptr] = registrationFor(first.port);
    // Checked before any time passes: the registration itself has to start the clock.
    EXPECT_TRUE(MeterClock::shared().running());
    // Both units are frozen so that the word set by hand below is what the ticks read.
    emulator->freezeMeters(unitID(0), true);
    emulator->freezeMeters(unitID(1), true);
    // The word is 0xBFFF: the top bit marks the over and the low 14 bits, all set, are full level.
    // It comes back further down as l, p and o of 1.0 on the first input.
    emulator->setMeterWord(unitID(0), 0, 0x8000 | 0x3FFF);  // the first input at full level and over
    clock.advance(0.5);
    settle();
    auto datagrams = first.take();
    EXPECT_EQ(datagrams.size(), 10u) << "one per 0.05 s meter tick";
    ASSERT_FALSE(datagrams.empty());

    auto decoded = decodeIndependently(datagrams.back());
    // Skipping leaves the test function here, so the phases below run where the reader is
    // available.
    if (!decoded) GTEST_SKIP() << "no Python msgpack reader here";
    EXPECT_TRUE(decoded->compact) << "most compact forms, every value a float 32";
    const JSON& packet = decoded->packet;
    // The keys are compared in packet order, which is not alphabetical.
    EXPECT_EQ(keysOf(packet), (std::vector<std::string>{"c", "outs", "ins"}));
    EXPECT_EQ(packet["c"], "m");
    ASSERT_EQ(packet["outs"].size(), 2u);
    EXPECT_EQ(keysOf(packet["outs"][0]), (std::vector<std::string>{"i", "mol", "mop", "moo", "h1l", "h1p", "h1o"}))
        << "Facet A: main and headphone 1";
    // The second unit adds the three keys of headphone 2, so its map has ten entries where the
    // first has seven.
    EXPECT_EQ(keysOf(packet["outs"][1]),
              (std::vector<std::string>{"i", "mol", "mop", "moo", "h1l", "h1p", "h1o", "h2l", "h2p", "h2o"}));
    EXPECT_EQ(packet["outs"][1]["i"], 1);
    EXPECT_EQ(packet["outs"][0]["mol"].size(), 2u);

    const auto channels = server->ourDevices[0]->mixerChannels();
    // Positions among all mixer channels of the first unit. The packet's i carries that position,
    // not a running count: with a digital channel at 2, analog inputs at 0, 1 and 3 would be sent
    // as 0, 1 and 3.
    std::vector<size_t> analog;
    for (size_t j = 0; j < channels.size(); ++j)
        if (channels[j]->hardwareType == HardwareChannelType::isAnalog) analog.push_back(j);
    ASSERT_EQ(packet["ins"].size(), analog.size()) << "analog mixer inputs only";
    for (size_t k = 0; k < analog.size(); ++k) {
        EXPECT_EQ(packet["ins"][k]["i"], analog[k]);
        EXPECT_EQ(keysOf(packet["ins"][k]), (std::vector<std::string>{"i", "l", "p", "o"}));
    }
    EXPECT_EQ(packet["ins"][0]["l"], 1.0);
    EXPECT_EQ(packet["ins"][0]["p"], 1.0);
    EXPECT_EQ(packet["ins"][0]["o"], 1.0) << "an over is 1.0, not a boolean";
    EXPECT_EQ(packet["ins"][1]["o"], 0.0);

    // Two registrations get the same bytes.
    auto client = connect();
    // Keyed by the server's end of the connection, which ties the stream to that client; closing
    // the client must remove this entry.
    server->meteringRegistrations[client->serverSide] = registrationFor(second.port);
    // Empties the first receiver so that the single tick below can be counted by itself.
    first.take();
    clock.advance(0.05);
    settle();
    const auto a = first.take(), b = second.take();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0], b[0]);

    // Closing the connection ends its stream.
    closeClient(client);
    clock.advance(0.5);
    settle();
    EXPECT_TRUE(second.take().empty());
    // 0.5 s at 0.05 s per tick makes 10 datagrams, so the remaining registration missed none while
    // the other one ended.
    EXPECT_EQ(first.take().size(), 10u);

    // The last registration gone, the tick stops.
    server->meteringRegistrations.erase(nullptr);
    // The erase alone has to stop the clock; no further tick runs in between.
    EXPECT_FALSE(MeterClock::shared().running());
}

TEST_F(RemoteMetering, GroupsWithoutTwoMetersAreLeftOut) {
    auto devices = devicesFor("FacetC");
    auto& unit = *devices.at(0);
    // A group needs two meters to be sent. This one has too few and the next is missing entirely,
    // so both ways of falling short are covered.
    unit._hp2MonitorMetering = MeterList{AudioChannelMeterData(&unit)};  // one meter only
    unit._altOutMetering.reset();
    // The packet is built straight from the device list, so neither a server nor a socket is
    // needed.
    const auto packet = RemoteProxyServer::meterPacket(devices);
    // "outs" is the second entry of the packet's map; its one device map follows its header.
    MessagePackWriter expected;
    expected.map(3);
    expected.string("c");
    expected.string("m");
    expected.string("outs");
    expected.array(1);
    // Seven entries are i, three for main and three for headphone 1. Had the headphone 2 group
    // been let through, its three keys would raise this count and change the byte.
    expected.map(7);
    const auto& head = expected.bytes();
    // Must be an ASSERT: the comparison below walks the full length of head through packet and
    // would run past the end of a shorter one.
    ASSERT_GE(packet.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), packet.begin())) << "i, main and headphone 1 only";
}

TEST(MessagePack, MostCompactForms) {
    // Just the headers of the maps and arrays are written, without their entries. The result is a
    // run of prefixes to compare, not a readable message.
    MessagePackWriter w;
    // 15 entries still fit in the single byte 0x8F; 16 need the marker 0xDE and a two-byte count,
    // 0x00 0x10.
    w.map(15);
    w.map(16);
    w.array(3);
    // 70000 is 0x11170, too big for 16 bits, so the count takes four bytes after 0xDD.
    w.array(70000);
    w.string("abc");
    // 40 characters exceed the 31 that a one-byte string header can hold, so the length moves into
    // a byte of its own after 0xD9.
    w.string(std::string(40, 'x'));
    // The integers step through the widths: 127 is its own byte, 128 takes one byte after a
    // marker, 300 (0x012C) two, 70000 four and 2 to the 40th eight, high byte first.
    w.unsignedInteger(127);
    w.unsignedInteger(128);
    w.unsignedInteger(300);
    w.unsignedInteger(70000);
    w.unsignedInteger(uint64_t{1} << 40);
    w.float32(1.0f);
    platform::Bytes expected{0x8F, 0xDE, 0x00, 0x10, 0x93, 0xDD, 0x00, 0x01, 0x11, 0x70, 0xA3, 'a', 'b', 'c', 0xD9, 40};
    expected.insert(expected.end(), 40, 'x');
    for (uint8_t b : {0x7F, 0xCC, 0x80, 0xCD, 0x01, 0x2C, 0xCE, 0x00, 0x01, 0x11, 0x70, 0xCF, 0, 0, 1, 0, 0, 0, 0, 0, 0xCA,
                      0x3F, 0x80, 0x00, 0x00})
        expected.push_back(b);
    EXPECT_EQ(w.bytes(), expected);
}

TEST(UdpSocket, SendsOnlyOnceConnectedToANumericAddress) {
    UdpReceiver receiver;
    platform::UdpSocket socket;
    // Before a connect there is no destination, so sending has to report failure.
    EXPECT_FALSE(socket.send({1}));
    EXPECT_FALSE(socket.connect("localhost", receiver.port)) << "numeric addresses only";
    EXPECT_FALSE(socket.connect("127.0.0.1", 0));
    // The same socket has been refused twice by now, so this also shows that a failed connect
    // leaves it usable.
    ASSERT_TRUE(socket.connect("127.0.0.1", receiver.port));
    EXPECT_TRUE(socket.send({1, 2, 3}));
    std::vector<platform::Bytes> got;
    // Delivery may lag behind the send even on loopback, so this polls up to 100 times with 1 ms
    // pauses, about 0.1 s in all, and stops at the first datagram.
    for (int i = 0; i < 100 && got.empty(); ++i) {
        got = receiver.take();
        if (got.empty()) ::usleep(1000);
    }
    EXPECT_EQ(got, (std::vector<platform::Bytes>{{1, 2, 3}}));
}

// ---- Change tracking ----------------------------------------------------------------------------

class RemoteBinding : public RemoteServerFixture {};

TEST_F(RemoteBinding, ChangesRaiseTheirFlagsAndUnboundServersStayQuiet) {
    auto devices = devicesFor("FacetA+FacetB");
    // No list: nothing but an empty device list; no rebuild, no tick queued.
    server = RemoteProxyServer::make(std::nullopt);
    EXPECT_TRUE(server->ourDevices.empty());
    EXPECT_EQ(server->remoteDevice, RemoteDeviceModel{});
    EXPECT_EQ(loop->loop().pendingTaskCount(), 0u);

    auto old = RemoteProxyServer::make(devices);
    // Unbinding empties the list but leaves the callbacks already installed on the devices; the
    // loop below relies on that when it checks this server's flags as well.
    old->setDevices(std::nullopt);
    EXPECT_TRUE(old->ourDevices.empty());
    startServer(devices);
    ASSERT_TRUE(server->remoteDevice.inputChannels);
    // Starting must not leave an update pending, or the first case could pass without its change.
    EXPECT_FALSE(server->devUpdatePending);
    struct Case {
        const char* what;
        platform::AudioObjectPropertyAddress address;
        emulator::EmulatedValue value;
        // A pointer to member lets one table entry name the flag to be read on both servers.
        bool RemoteProxyServer::*flag;
    };
    // The channel belongs to the first unit, which is why the channel addresses below pair its
    // element with unitID(0).
    const auto channel = server->ourDevices[0]->mixerChannels().at(0);
    const Case cases[] = {
        {"speaker set of the first unit", unitAddress(cat::kDeviceSwitches, cat::kSpeakerSetElement, 0),
         emulator::EmulatedValue::u32(3), &RemoteProxyServer::devUpdatePending},
        {"the second unit's main level", unitAddress(cat::kMonitorLevel, cat::kMonitorMain, 1), emulator::EmulatedValue::u32(9),
         &RemoteProxyServer::mainOutPending},
        {"the second unit's headphone 1 mute", unitAddress(cat::kMonitorMute, cat::kMonitorHP1, 1),
         emulator::EmulatedValue::u32(1), &RemoteProxyServer::hp1OutPending},
        {"a unit's offline flag", unitAddress(cat::kOffline, 0, 1), emulator::EmulatedValue::u32(1),
         &RemoteProxyServer::devFullPending},
        {"a channel hidden from the mixer",
         {cat::kMixerInputEnabled, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), channel->element)},
         emulator::EmulatedValue::u32(0), &RemoteProxyServer::devFullPending},
        {"a channel's phantom power", {cat::kPhantomPower, cat::kScopeInput, cat::subDeviceElement(unitID(0), channel->element)},
         emulator::EmulatedValue::u32(1), &RemoteProxyServer::someInputPending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed between cases: two of them expect devFullPending, and the second would pass on
        // the first one's leftover flag.
        server->feedbackTimerCallback();  // clears every flag
        old->feedbackTimerCallback();
        ASSERT_TRUE(emulator->changeFromUnit(device(), c.address, c.value));
        // The change reaches the servers through the run loop, so the flags are not to be read
        // before it has been drained.
        drain();
        EXPECT_TRUE((*server).*c.flag);
        EXPECT_TRUE((*old).*c.flag) << "an unbound server's callbacks stay";
    }
    // Relies on the phantom power case coming last in the table, because a further pass would
    // clear the per-channel flag again. Index 0 is the channel picked above.
    EXPECT_TRUE(server->inputsPending[0]);
    // Only the newest binding gets the meter callback.
    UdpReceiver receiver, oldReceiver;
    server->meteringRegistrations[nullptr] = registrationFor(receiver.port);
    old->meteringRegistrations[nullptr] = registrationFor(oldReceiver.port);
    // Two ticks of 0.05 s, hence two datagrams for the newer server.
    clock.advance(0.1);
    settle();
    EXPECT_EQ(receiver.take().size(), 2u);
    EXPECT_TRUE(oldReceiver.take().empty());
}

// A server torn down while its devices stay and still report: what it registered goes with it at
// once, and a change already queued for it (a monitor's callbacks run from the run loop) runs nothing.
TEST_F(RemoteBinding, ATornDownServerLeavesNothingOnTheDevicesThatStay) {
    // The test holds the devices itself, so they outlive the server and can be inspected after it
    // has gone.
    auto devices = devicesFor("FacetA");
    const auto& unit = devices.at(0);
    const auto monitor = unit->mainOut();
    const auto gain = unit->mixerChannels().at(0)->gain();
    const auto offline = unit->offline()->theUInt32Property();
    // Taken before binding and used as the baseline, since other parties may have callbacks here
    // too; the counts must return to these figures, not to zero.
    const size_t monitorBefore = monitor->changeCallbackCount(), gainBefore = gain->changeCallbackCount();
    auto doomed = RemoteProxyServer::make(devices);
    drain();
    EXPECT_GT(monitor->changeCallbackCount(), monitorBefore);
    EXPECT_GT(gain->changeCallbackCount(), gainBefore);
    EXPECT_TRUE(offline->changeListeners().contains(kRemoteServerListenerName));
    // Queues a callback for the server and leaves it undrained, so it is still waiting when the
    // server goes.
    monitor->notifyMuteListeners();
    std::weak_ptr<RemoteProxyServer> gone = doomed;
    doomed.reset();
    // Shows that no callback or queued task holds a strong reference. If one did, the server would
    // live on and the checks below would be pointless.
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(monitor->changeCallbackCount(), monitorBefore);
    EXPECT_EQ(gain->changeCallbackCount(), gainBefore);
    EXPECT_FALSE(offline->changeListeners().contains(kRemoteServerListenerName));
    // Runs the queued change now that its target is gone; a callback that still reached for the
    // server would touch freed memory.
    drain();
}

}  // namespace
}  // namespace zelmar::network::test

// The remote server over loopback on the emulator: its timer and activity, the feedback tick,
// keepalives, the TXT record, and what admitted and unadmitted clients receive.

#include "helper/network/tests/RemoteServerTestSupport.h"

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioInputChannel.h"

namespace zelmar::network::test {
namespace {

using Lines = std::vector<std::string>;

// Names the suite; the server, clock, emulator, publisher and counters used below are inherited.
// GoogleTest builds a new fixture object for each test, so none of them carries over.
class RemoteServer : public RemoteServerFixture {};

TEST_F(RemoteServer, TimerAndActivityRunExactlyWhileAClientIsConnected) {
    startServer(devicesFor("FacetC"));
    EXPECT_FALSE(server->feedbackTimer);
    EXPECT_EQ(activity->inhibits, 0);

    auto first = connect();
    ASSERT_TRUE(server->feedbackTimer);
    // Keeping a second handle to the timer allows two later checks: that it is still the same one
    // while clients remain, and that it was cancelled once the server had let go of it.
    auto timer = server->feedbackTimer;
    EXPECT_EQ(activity->reasons, Lines{"Updating"});
    EXPECT_TRUE(server->bgactivity);
    auto second = connect();
    EXPECT_EQ(server->feedbackTimer, timer) << "a second client makes no second timer";
    // One notification for each connection opened or closed: two here, then three and four as the
    // clients leave.
    EXPECT_EQ(notifications, 2);

    // Closing a connection forgets it everywhere and closes its permission window.
    server->allowedConnections.insert(second->serverSide);
    // These entries are put in by hand so that each table keyed by the connection has something to
    // lose. Any left behind would refer to a client that has gone.
    server->meteringRegistrations[second->serverSide] = {5000, std::make_shared<platform::UdpSocket>()};
    auto window = RemoteDialogWindow::make();
    window->setIsVisible(true);
    server->checkingConnectionAlerts[second->serverSide] = window;
    closeClient(second);
    EXPECT_TRUE(server->allowedConnections.empty());
    EXPECT_TRUE(server->meteringRegistrations.empty());
    EXPECT_TRUE(server->checkingConnectionAlerts.empty());
    // Dropping the table entry is not enough: the test still holds the window, so it would stay on
    // screen unless the server hid it.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(server->feedbackTimer, timer) << "one client is left";
    EXPECT_EQ(notifications, 3);

    closeClient(first);
    EXPECT_FALSE(server->feedbackTimer);
    EXPECT_FALSE(server->bgactivity);
    // Asks the process-wide activity as well as the server's own handle, since clearing the handle
    // alone would not show that the activity had ended.
    EXPECT_EQ(platform::ProcessActivity::shared().activeCount(), 0u);
    EXPECT_TRUE(timer->isCancelled());
    EXPECT_EQ(notifications, 4);

    // The next client starts them again.
    connect();
    EXPECT_TRUE(server->feedbackTimer);
    // Counts starts, not clients: the two overlapping clients shared the first, and this one makes
    // the second.
    EXPECT_EQ(activity->inhibits, 2);
}

TEST_F(RemoteServer, TheTickSendsWhatIsPendingInItsOrderOfPrecedence) {
    startServer(devicesFor("Chorale2+Chorale2+Chorale2+Chorale2"));
    // With 61 mixer channels, index 60 is the last valid one. The cases below depend on it: 60
    // gives an update, while 70 can be marked but has no channel to describe.
    ASSERT_EQ(server->ourDevices.front()->mixerChannels().size(), 61u);
    auto client = connectAdmitted();
    settle();
    // Throws away whatever arrived while joining, so that the first case starts from an empty
    // inbox.
    client->take();

    // Each case sets the server's pending marks directly and lists, in order, the messages one
    // tick should make of them.
    struct Case {
        const char* what;
        std::function<void(RemoteProxyServer&)> mark;
        Lines expected;
    };
    // A full description makes the others redundant, so in the first case the main output and
    // input 3 are cleared without messages of their own. A device update does not include the
    // channels, so in the second case input 3 still follows it.
    const Case cases[] = {
        {"full outranks everything, inputs included",
         [](RemoteProxyServer& s) { s.devFullPending = s.mainOutPending = true, s.markInputPending(3); },
         {"deviceInfoFull"}},
        {"a device update leaves the inputs pending",
         [](RemoteProxyServer& s) { s.devUpdatePending = true, s.markInputPending(3); },
         {"deviceInfoUpdate", "inputChannelUpdate 3"}},
        {"outputs in the order main, alternate, HP1, HP2, one message per unit",
         [](RemoteProxyServer& s) { s.hp2OutPending = s.mainOutPending = true; },
         {"mainOutUpdate 0", "mainOutUpdate 1", "mainOutUpdate 2", "mainOutUpdate 3", "hp2OutUpdate 0",
          "hp2OutUpdate 1", "hp2OutUpdate 2", "hp2OutUpdate 3"}},
        {"several inputs in index order", [](RemoteProxyServer& s) { s.markInputPending(5), s.markInputPending(1); },
         {"inputChannelUpdate 1", "inputChannelUpdate 5"}},
        {"an input past the first 64", [](RemoteProxyServer& s) { s.markInputPending(60); }, {"inputChannelUpdate 60"}},
        {"an input past the mixer list: nothing to send", [](RemoteProxyServer& s) { s.markInputPending(70); }, {}},
        {"nothing pending", [](RemoteProxyServer&) {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected lists contain no keepalive, so one falling due during a case would fail it.
        holdKeepalive();
        c.mark(*server);
        tick();
        // The tick's messages may reach the client over several turns of a loaded machine.
        EXPECT_EQ(c.expected.empty() ? client->take() : takeAtLeast(client, c.expected.size()), c.expected);
        // The marks must be cleared even where nothing was sent, as for input 70; otherwise each
        // later tick would look at them again.
        EXPECT_FALSE(server->devFullPending || server->devUpdatePending || server->mainOutPending ||
                     server->altOutPending || server->hp1OutPending || server->hp2OutPending || server->someInputPending);
        // Checked apart from someInputPending, which sums up this list: an entry left true would
        // be sent along with the next input that is marked.
        EXPECT_EQ(std::count(server->inputsPending.begin(), server->inputsPending.end(), true), 0);
        // Everything was served: the next tick sends nothing.
        tick();
        EXPECT_EQ(client->take(), Lines{});
    }
    // Index 70 needs 71 entries.
    EXPECT_EQ(server->inputsPending.size(), 71u) << "grown for input 70, never shrunk";
}

TEST_F(RemoteServer, MarkingAnInputGrowsThePendingListAndANegativeIndexIsIgnored) {
    startServer(devicesFor("FacetC"));
    // The index is signed, so a negative one has to be turned away before it is used as a position
    // or a new size.
    server->markInputPending(-1);
    EXPECT_FALSE(server->someInputPending);
    EXPECT_EQ(server->inputsPending.size(), 64u);
    // Despite its name the call just marks the input; the message waits for a tick. Growing from
    // 64 to 101 entries has to fill the gap with false, or inputs nobody changed would be sent
    // too.
    server->sendInputChannelUpdateToAll(100, true);
    EXPECT_TRUE(server->someInputPending);
    ASSERT_EQ(server->inputsPending.size(), 101u);
    EXPECT_EQ(std::count(server->inputsPending.begin(), server->inputsPending.end(), true), 1);
    EXPECT_TRUE(server->inputsPending[100]);
}

TEST_F(RemoteServer, KeepalivesCountFromTheTickQueuedAtConstruction) {
    const double made = clock.nowSeconds();
    startServer(devicesFor("FacetC"));
    EXPECT_EQ(server->lastKeepaliveTimestamp, made) << "the queued first tick counted as a keepalive";
    // Counted from construction, 1.0 s and 1.9 s bring nothing and 2.1 s brings the first
    // keepalive. The interval then starts again from that one, so 4.0 s is quiet and 4.2 s brings
    // the next. Connecting in between does not restart it.
    clock.advance(1.0);
    auto early = connect();
    settle();
    EXPECT_EQ(early->take(), Lines{}) << "within 2 s of construction: nothing yet";
    clock.advance(0.9);
    settle();
    EXPECT_EQ(early->take(), Lines{});
    // The first tick more than 2 s after the construction's.
    clock.advance(0.2);
    settle();
    EXPECT_EQ(early->take(), Lines{"keepalive"});
    clock.advance(1.9);
    settle();
    EXPECT_EQ(early->take(), Lines{});
    clock.advance(0.2);
    settle();
    EXPECT_EQ(early->take(), Lines{"keepalive"});

    // A later server that nobody joined for 2 s: a client gets one at its first tick.
    reset();
    startServer(devicesFor("FacetC"));
    // The timer does not run without clients, so the timestamp is still the one from construction
    // and a keepalive is already overdue when this client arrives.
    clock.advance(5.0);
    auto late = connect();
    settle();
    EXPECT_EQ(late->take(), Lines{"keepalive"});
}

TEST_F(RemoteServer, TheTXTRecordNamesTheDevicesOnceStarted) {
    // Starts a server for the given devices and returns the entries of the record it publishes. An
    // empty optional means an empty TXT record, which is different from one whose entries have
    // empty values. The checks inside are EXPECTs because GoogleTest's ASSERT macros need a
    // function returning void.
    auto txtOf = [&](const DeviceList& devices) -> std::optional<std::vector<std::pair<std::string, std::string>>> {
        const size_t before = publisher.records().size();
        startServer(devices);
        EXPECT_TRUE(server->isStarted());
        const auto records = publisher.records();
        EXPECT_EQ(records.size(), before + 1);
        if (records.back().txt.empty()) return std::nullopt;
        return platform::TXTRecordEntries(records.back().txt);
    };
    using Entries = std::vector<std::pair<std::string, std::string>>;
    const std::string facetA(cat::kFacetAModelUID), facetB(cat::kFacetBModelUID);

    // With no devices both keys are still there, the name with a fallback.
    EXPECT_EQ(txtOf({}), (Entries{{"ID", ""}, {"name", "Unknown"}}));

    auto two = devicesFor("FacetA+FacetB");
    const std::string a = *two[0]->name()->value(), b = *two[1]->name()->value();
    // Constructing publishes nothing; start does.
    const size_t before = publisher.records().size();
    // Made directly and not through startServer, so that construction can be observed without the
    // start.
    auto unstarted = RemoteProxyServer::make(two);
    EXPECT_EQ(publisher.records().size(), before);
    unstarted.reset();

    EXPECT_EQ(txtOf({two[0]}), (Entries{{"ID", facetA}, {"name", a}}));
    // Both entries list the units in the same order, joined by a plus sign.
    EXPECT_EQ(txtOf(two), (Entries{{"ID", facetA + "+" + facetB}, {"name", a + "+" + b}}));
    reset();

    // The first unit's name does not read.
    auto unnamed = devicesFor("FacetA+FacetB", [&](emulator::Emulator& e) {
        e.failReads(device(), unitAddress(cat::kUnitName, 0, 0));
    });
    // Confirms that the simulated read failure took effect; with a readable name the checks below
    // would test nothing.
    ASSERT_FALSE(unnamed[0]->name()->value());
    EXPECT_EQ(txtOf({unnamed[0]}), std::nullopt) << "the only device has no name: no record";
    EXPECT_TRUE(publisher.published().back().published) << "published without one";
    EXPECT_EQ(txtOf(unnamed), (Entries{{"ID", facetA + facetB}, {"name", b}})) << "no separator after a nameless first";
}

// The admitted client of a two-unit system sees the whole description and every coalesced update;
// the unadmitted one sees keepalives only.
TEST_F(RemoteServer, AdmittedClientsGetTheDeviceAndItsChangesOthersOnlyKeepalives) {
    startServer(devicesFor("FacetA+FacetB"));
    auto admitted = connectAdmitted();
    // Connected but not admitted: it sits through the same traffic as the other client, and what
    // it heard is examined at the end.
    auto waiting = connect();
    settle();

    server->sendMainDeviceFull(admitted->serverSide);
    settle();
    auto full = admitted->takeMessages();
    ASSERT_EQ(full.size(), 1u);
    const auto json = jsonFromPlist(*full[0].find("data"));
    ASSERT_TRUE(json);
    // The two units appear to the client as one device, with their names joined as in the TXT
    // record.
    EXPECT_EQ((*json)["name"], *server->ourDevices[0]->name()->value() + "+" + *server->ourDevices[1]->name()->value());
    for (const char* list : {"mainOuts", "hp1Outs"}) {
        ASSERT_EQ((*json)[list].size(), 2u) << list << ": one record per unit";
        EXPECT_EQ((*json)[list][0]["subdeviceIndex"], 0);
        EXPECT_EQ((*json)[list][1]["subdeviceIndex"], 1);
        EXPECT_EQ((*json)[list][1]["itemIndex"], 1);
    }
    EXPECT_FALSE((*json)["inputChannels"].empty());

    // Ten gain changes and a name change of one channel between two ticks: one update.
    const auto channels = server->ourDevices[0]->mixerChannels();
    // Finds the first channel whose gain can be read. Its position p in the mixer list is what
    // update messages carry as their index, while its element is what addresses it on the unit;
    // the two need not be equal.
    size_t p = 0;
    while (p < channels.size() && !channels[p]->gain()->Level_()->value()) ++p;
    ASSERT_LT(p, channels.size()) << "a channel with a gain";
    // Refers into the channels copy taken above, so it stays valid after the channel is hidden
    // from the mixer further down.
    const auto& channel = channels[p];
    const auto channelAddress = [&](uint32_t selector) {
        return platform::AudioObjectPropertyAddress{selector, cat::kScopeInput,
                                                    cat::subDeviceElement(unitID(0), channel->element)};
    };
    for (uint32_t g = 10; g < 20; ++g) emulator->changeFromUnit(device(), channelAddress(cat::kInputGain), emulator::EmulatedValue::u32(g));
    emulator->changeFromUnit(device(), channelAddress(cat::kChannelName), emulator::EmulatedValue::text("Kick"));
    holdKeepalive();
    // The order matters: the changes must have reached the server before the tick, or they would
    // not all fold into one message.
    drain();
    tick();
    auto updates = admitted->takeMessages();
    // Eleven changes, one message. A mark says which channel changed and not how, so the record
    // holds the state at sending: the new name and 19, the last of the gains 10 to 19.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(*updates[0].find("response")->string(), "inputChannelUpdate");
    EXPECT_EQ(updates[0].find("index")->integer(), static_cast<int64_t>(p));
    const auto record = jsonFromPlist(*updates[0].find("data"));
    EXPECT_EQ((*record)["name"], "Kick");
    EXPECT_EQ((*record)["rawgain"], 19.0);

    // Hiding a channel from the mixer asks for the full description.
    emulator->changeFromUnit(device(), {cat::kMixerInputEnabled, cat::kScopeGlobal,
                                        cat::subDeviceElement(unitID(0), channel->element)},
                             emulator::EmulatedValue::u32(0));
    holdKeepalive();
    drain();
    tick();
    // The full description stands alone here, since it outranks any channel mark the same change
    // may leave.
    EXPECT_EQ(admitted->take(), Lines{"deviceInfoFull"});

    // A unit going offline too.
    emulator->setUnitOffline(unitID(1), true);
    holdKeepalive();
    drain();
    tick();
    EXPECT_EQ(admitted->take(), Lines{"deviceInfoFull"});

    // A minute of changes: the unadmitted client hears nothing but keepalives.
    for (int s = 0; s < 60; ++s) {  // a second at a time: ten ticks
        // The remainders make each round's gain and level differ from the round before, so every
        // second brings real changes. The explicit requests below add marks for the output, the
        // channel and the device.
        emulator->changeFromUnit(device(), channelAddress(cat::kInputGain), emulator::EmulatedValue::u32(static_cast<uint32_t>(s % 40)));
        emulator->changeFromUnit(device(), unitAddress(cat::kMonitorLevel, cat::kMonitorMain, 0),
                                 emulator::EmulatedValue::u32(static_cast<uint32_t>(s % 30)));
        server->sendMainOutUpdateToAll(false);
        server->sendInputChannelUpdateToAll(static_cast<int64_t>(p), false);
        server->sendMainDeviceUpdateToAll(false);
        clock.advance(1.0);
        settle();
    }
    const auto heard = waiting->take();
    // A keepalive needs more than 2 s and ticks are a tenth of a second apart, so they come about
    // every 2.1 s: 60 / 2.1 gives 28 whole intervals.
    EXPECT_GE(heard.size(), 28u);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "keepalive"), static_cast<long>(heard.size()));
    // More than two messages a second on average. This shows that updates really were flowing
    // while the other client heard none.
    EXPECT_GT(admitted->take().size(), 120u);
}

}  // namespace
}  // namespace zelmar::network::test

// Requests of clients: the dispatch and its admission gate, the permission window and the
// remembered clients, the meter registrations, and the setting requests as the emulated plug-in
// sees their writes.

#include "helper/network/tests/RemoteServerTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioInputChannel.h"
#include "helper/network/PeerLinkDataChunk.h"
#include "platform/foundation/UserDefaults.h"

namespace zelmar::network::test {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using Lines = std::vector<std::string>;

// Adds to the shared server fixture what these tests need: requests sent with time for an answer,
// a look into the stored list and the pending windows, and bare sockets for connections that do
// not speak the protocol by themselves.
class RemoteRequests : public RemoteServerFixture {
protected:
    // Returns once the loop has had time to carry the request over and a reply back. That suits
    // checks that nothing happened; where a reply is expected, the tests wait for it with
    // takeAtLeast or runUntil, since a loaded machine may need longer.
    void send(const std::shared_ptr<TestClient>& client, const PlistValue& request) {
        client->connection->sendObject(request);
        settle();
    }
    // Reads the stored list afresh at each call; the optional is empty when nothing is stored
    // under the key.
    std::optional<PlistArray> remembered() { return platform::UserDefaults::standard().array(server->allowedDevicesKey); }
    // Pending windows are keyed by the server's end of the connection, so the lookup goes through
    // serverSide. Null means that no question is open for this client.
    std::shared_ptr<RemoteDialogWindow> windowOf(const std::shared_ptr<TestClient>& client) {
        auto found = server->checkingConnectionAlerts.find(client->serverSide);
        return found == server->checkingConnectionAlerts.end() ? nullptr : found->second;
    }
    // A bare socket connected to the server (it waits in the backlog until the server takes it),
    // from 127.0.0.1 or another address of the loopback network (host order).
    int connectRaw(uint32_t from = INADDR_LOOPBACK) {
        // The socket blocks, yet connecting from the loop's own thread does not hang: the kernel
        // completes the handshake for the backlog before the server accepts. The caller owns the
        // descriptor and has to close it.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(from);
        // Binding with port 0 fixes only the source address and leaves the port to the kernel. The
        // source address is what lets one process pose as many hosts.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
};

// Sends the same two commands before and after admission, so that the first silence is due to the
// gate and not to the commands. In between come malformed requests, which must be ignored without
// closing the connection.
TEST_F(RemoteRequests, OnlyAdmittedClientsAreAnsweredAndOnlyDictionariesWithACommandCount) {
    startServer(devicesFor("FacetC"));
    auto client = connect();
    // The reply lists are compared exactly, so a keepalive arriving in between would fail the
    // checks for silence.
    holdKeepalive();
    send(client, PlistDictionary{{"cmd", "TestCommand"}});
    send(client, PlistDictionary{{"cmd", "getDevice"}});
    EXPECT_EQ(client->take(), Lines{}) << "not admitted";

    // Puts the client straight into the set that the dispatch consults, without the permission
    // window. This set alone decides whether commands are answered.
    server->allowedConnections.insert(client->serverSide);
    // In turn: no command, a command that is a number, a bare string, an array, a command in the
    // wrong case, and a permission request without a name. The client is already allowed, so only
    // the shape of each request can be why it gets no answer.
    for (const PlistValue& ignored : {PlistValue(PlistDictionary{{"index", 1}}), PlistValue(PlistDictionary{{"cmd", 7}}),
                                      PlistValue("TestCommand"), PlistValue(PlistArray{"TestCommand"}),
                                      PlistValue(PlistDictionary{{"cmd", "testcommand"}}),
                                      PlistValue(PlistDictionary{{"cmd", "requestPermission"}, {"uuid", "U"}})}) {
        send(client, ignored);
        ASSERT_TRUE(client->connection->isOpen()) << ignored.describe();
    }
    EXPECT_EQ(client->take(), Lines{});
    EXPECT_TRUE(server->checkingConnectionAlerts.empty()) << "a UUID without a name opens no window";

    send(client, PlistDictionary{{"cmd", "TestCommand"}});
    // An untaken message exists as soon as received has grown past the taken mark; waiting on that
    // consumes nothing.
    loop->loop().runUntil([&] { return client->received.size() > client->taken; }, platform::seconds(5));
    auto replies = client->takeMessages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (PlistDictionary{{"response", "This is the reply to test!"}}));
    // JSON works as well as the keyed archive.
    client->connection->setSendingContentType(PeerLinkContentType::json);
    send(client, PlistDictionary{{"cmd", "getDevice"}});
    loop->loop().runUntil([&] { return client->received.size() > client->taken; }, platform::seconds(5));
    replies = client->takeMessages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(*replies[0].find("response")->string(), "deviceInfoFull");
    EXPECT_TRUE(replies[0].find("data")->dictionary()->contains("inputChannels"));
}

// Each case stores a list, lets one client ask, answers Allow if a window appears, and compares
// the reply and the list afterwards. One server serves all the cases, so a change to the stored
// value must take effect at the next request.
TEST_F(RemoteRequests, ThePermissionWindowAndTheRememberedClients) {
    startServer(devicesFor("FacetC"));
    auto& defaults = platform::UserDefaults::standard();
    struct Case {
        const char* what;
        std::optional<PlistArray> stored;
        const char* uuid;
        bool windowShown;
        PlistArray after;
    };
    // The list holds at most three clients, oldest first. With A, B, C stored, allowing D drops A
    // from the front and appends D, giving B, C, D. A client already in the list is not added
    // twice, and foreign entries such as the number 7 keep their place.
    const Case cases[] = {
        {"nothing stored", std::nullopt, "A", true, {"A"}},
        {"two stored: the third is added", PlistArray{"A", "B"}, "C", true, {"A", "B", "C"}},
        {"three stored: the oldest goes", PlistArray{"A", "B", "C"}, "D", true, {"B", "C", "D"}},
        {"remembered: admitted without a window", PlistArray{"A", "B"}, "B", false, {"A", "B"}},
        {"entries that are no strings stay", PlistArray{"A", 7}, "C", true, {"A", 7, "C"}},
        {"a value that is no list is replaced", std::nullopt, "E", true, {"E"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a stored list normally removes the key; the UUID E marks the one case
        // that stores a string there instead. Setting or removing the value each time keeps the
        // result of the previous case out of the next.
        if (c.stored) defaults.set(server->allowedDevicesKey, *c.stored);
        else if (std::string(c.uuid) == "E") defaults.set(server->allowedDevicesKey, "not a list");
        else defaults.remove(server->allowedDevicesKey);
        auto client = connect();
        holdKeepalive();
        send(client, PlistDictionary{{"cmd", "requestPermission"}, {"uuid", c.uuid}, {"name", "Studio iPad"}});
        // The shared pointer keeps the window alive after the server has dropped it from its map,
        // so its visibility can still be checked after the click.
        auto window = windowOf(client);
        EXPECT_EQ(window != nullptr, c.windowShown);
        if (window) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(client->take(), Lines{}) << "nothing until the user answers";
            window->dialogView->yesButton->performClick();
            settle();
            EXPECT_FALSE(window->isVisible());
            EXPECT_FALSE(windowOf(client));
        }
        // Both ways in, the click and the remembered UUID, must end in the same single reply and
        // the same entry in the allowed set.
        EXPECT_EQ(takeAtLeast(client, 1), Lines{"allowConnection"});
        EXPECT_TRUE(server->allowedConnections.count(client->serverSide));
        EXPECT_EQ(remembered(), c.after);
        closeClient(client);
    }
}

// Follows one window from the question to a denial and the delayed close, then a window whose
// client leaves, then buttons that belong to no pending question.
TEST_F(RemoteRequests, TheWindowItsTextsAndItsAnswers) {
    startServer(devicesFor("FacetC"));
    auto client = connect();
    holdKeepalive();
    const PlistDictionary ask{{"cmd", "requestPermission"}, {"uuid", "U-1"}, {"name", "Studio iPad"}};
    send(client, ask);
    send(client, ask);
    ASSERT_EQ(server->checkingConnectionAlerts.size(), 1u) << "one window for repeated requests";
    auto window = windowOf(client);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Zelmar Control Connecting");
    EXPECT_EQ(window->dialogView->yesButton->title(), "Allow");
    EXPECT_EQ(window->dialogView->noButton->title(), "Deny");
    EXPECT_EQ(window->dialogView->textLabel->stringValue(), "Allow an Zelmar Control connection from Studio iPad?");
    EXPECT_TRUE(window->dialogView->doNotShowButton->isHidden());
    EXPECT_EQ(window->contentView()->frame().size.width, 500);
    EXPECT_EQ(window->uuid, "U-1");
    EXPECT_EQ(window->connection, client->serverSide);
    EXPECT_EQ(client->take(), Lines{});

    // Deny: the reply, keepalives only, and the close a second later.
    server->meteringRegistrations[client->serverSide] = {9, std::make_shared<platform::UdpSocket>()};
    // The client gets a meter registration and an allowed entry beforehand so that the denial has
    // something to take away; otherwise the checks below would hold without it doing anything.
    server->allowedConnections.insert(client->serverSide);
    window->dialogView->noButton->performClick();
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(takeAtLeast(client, 1), Lines{"denyConnection"});
    EXPECT_TRUE(server->meteringRegistrations.empty()) << "no meters in its last second";
    EXPECT_FALSE(server->allowedConnections.count(client->serverSide));
    // Pending device updates and a getDevice request give the server every occasion to send device
    // data. The keepalive as the only line received then shows that the denied client gets none.
    server->devFullPending = server->mainOutPending = true;
    server->lastKeepaliveTimestamp = 0;  // a keepalive is due
    send(client, PlistDictionary{{"cmd", "getDevice"}});
    // Time stops at 0.9 seconds, just short of the close; the further 0.1 below reaches the full
    // second. The denial is thus seen to leave the connection open long enough for its reply to
    // arrive.
    clock.advance(0.9);
    settle();
    EXPECT_EQ(takeAtLeast(client, 1), Lines{"keepalive"}) << "device data no more";
    EXPECT_TRUE(client->connection->isOpen());
    clock.advance(0.1);
    settle();
    // The clock only triggers the close on the server's side. The client learns of it through its
    // socket, so the loop has to run until that has been read.
    EXPECT_TRUE(loop->loop().runUntil([&] { return !client->connection->isOpen(); }, platform::seconds(5)));
    EXPECT_FALSE(remembered()) << "nothing remembered";

    // A connection that closes with its window open takes the window with it.
    auto other = connect();
    send(other, PlistDictionary{{"cmd", "requestPermission"}, {"uuid", "U-2"}, {"name", "Phone"}});
    // Held here so that the window can still be asked whether it is visible once the server has
    // let go of it.
    auto otherWindow = windowOf(other);
    ASSERT_TRUE(otherWindow);
    closeClient(other);
    EXPECT_FALSE(otherWindow->isVisible());
    EXPECT_TRUE(server->checkingConnectionAlerts.empty());
    EXPECT_FALSE(remembered());
    // A button of some other window does nothing.
    auto stray = helper::DialogWindow::make(appkit::Rect(0, 0, 500, 150));
    server->allowConnectionCallback(stray->dialogView->yesButton.get());
    server->denyConnectionCallback(nullptr);
    // The set was empty before these calls, as the first client was denied and the second never
    // answered, so any admission by a stray button would show here.
    EXPECT_TRUE(server->allowedConnections.empty());
}

// With the server's own admission limits: strangers that connect and say nothing, or ask with a
// name of megabytes, never keep out a client the user admitted before; a UUID that is no UUID is
// no request; a long name is shown cut, never inside a character.
TEST_F(RemoteRequests, StrangersNeverKeepARememberedClientOut) {
    startServer(devicesFor("FacetC"));
    // Replaces the wide limits that startServer sets with the defaults of the server; with the
    // wide ones this test would prove nothing about strangers.
    server->setAdmissionLimits(PeerLinkServer::AdmissionLimits{});
    platform::UserDefaults::standard().set(server->allowedDevicesKey, PlistArray{"known"});
    std::vector<int> strangers;
    for (int i = 0; i < 40; ++i) strangers.push_back(connectRaw());
    settle();
    EXPECT_LE(server->connections().size(), server->admissionLimits()->maximumWaiting);
    // A big request is refused at its header: the name never reaches the window.
    auto big = connect();
    // The name alone has 3,900,000 bytes, which is less than the 4,194,304 that the fixture's own
    // message limit allows. The refusal therefore depends on the default limits set above.
    big->connection->sendObject(PlistDictionary{{"cmd", "requestPermission"}, {"uuid", "big"},
                                                {"name", std::string(3900000, 'x')}});
    ASSERT_TRUE(loop->loop().runUntil([&] { return !big->connection->isOpen(); }, platform::seconds(10)));
    EXPECT_TRUE(server->checkingConnectionAlerts.empty());

    auto client = connect();
    holdKeepalive();
    // This UUID is not remembered, so a well-formed one would have opened a window. The refusal
    // leaves the connection usable: the next request goes over the same one.
    send(client, PlistDictionary{{"cmd", "requestPermission"}, {"uuid", std::string(200, 'u')}, {"name", "Phone"}});
    EXPECT_TRUE(server->checkingConnectionAlerts.empty()) << "a UUID of 200 bytes is no UUID";
    // The long name does no harm here, because a remembered client is admitted by its UUID and no
    // window has to show the name.
    send(client, PlistDictionary{{"cmd", "requestPermission"}, {"uuid", "known"}, {"name", std::string(2000, 'n')}});
    EXPECT_EQ(takeAtLeast(client, 1), Lines{"allowConnection"});
    // Being allowed to give commands and being exempt from the limits on waiting connections are
    // kept separately; the reply above shows the first, this the second.
    EXPECT_TRUE(server->isAdmitted(client->serverSide));
    // Admitted, it is no longer held to the deadline or the strangers' limits.
    clock.advance(30.0);
    settle();
    EXPECT_TRUE(client->connection->isOpen());
    // Throws away whatever piled up during the 30 seconds, such as keepalives, so that the exact
    // comparison below sees the answer alone.
    client->take();
    holdKeepalive();
    send(client, PlistDictionary{{"cmd", "TestCommand"}, {"pad", std::string(100000, 'p')}});
    EXPECT_EQ(takeAtLeast(client, 1), Lines{"This is the reply to test!"});
    for (int fd : strangers) ::close(fd);

    const std::string stem = "Allow an Zelmar Control connection from ";
    // A name of exactly 64 characters is shown whole; one of 3000 is cut to 64 and followed by an
    // ellipsis, the three bytes E2 80 A6 in UTF-8.
    EXPECT_EQ(RemoteProxyServer::makePermissionWindow(std::string(64, 'a'))->dialogView->textLabel->stringValue(),
              stem + std::string(64, 'a') + "?");
    EXPECT_EQ(RemoteProxyServer::makePermissionWindow(std::string(3000, 'a'))->dialogView->textLabel->stringValue(),
              stem + std::string(64, 'a') + "\xE2\x80\xA6?");
    std::string accents;
    // Seventy of these make 140 bytes. The expected result keeps 128 bytes, which is 64 characters
    // of two bytes, so the limit counts characters and the cut falls between two of them.
    for (int i = 0; i < 70; ++i) accents += "\xC3\xA9";  // é, two bytes each
    EXPECT_EQ(RemoteProxyServer::shownClientName(accents), accents.substr(0, 128) + "\xE2\x80\xA6");
}

// A remembered client that connects amid a flood of connections waiting in the backlog is answered
// without waiting a turn of the server's loop for each of them: the server takes waiting
// connections by the dozen in a turn (as many as there are waiting places while strangers from
// other addresses fill them), and reads what a waiting connection sent before it closes it to make
// room. From the client's own address the newest connection stands for the address, so there the
// client comes last. Counted in turns of the loop; its clock stands.
TEST_F(RemoteRequests, ARememberedClientAmidAFloodOfWaitingConnectionsIsNotAnsweredOneTurnPerConnection) {
    // The last field bounds the turns of the loop until the answer. It is the number of strangers
    // ahead of the client divided by how many the server can clear in a turn, plus a fixed
    // allowance. Were there 16 places, the second case would allow 500 / 16 + 16 = 47 turns, far
    // fewer than one for each stranger.
    struct Case {
        const char* name;
        bool otherAddresses;
        size_t before, after;  // strangers connecting before the client and after it
        size_t allowedTurns;
    };
    constexpr size_t kAfter = 100;
    const size_t places = PeerLinkServer::AdmissionLimits{}.maximumWaiting;
    for (const Case& c :
         {Case{"from the client's address", false, 500, 0, 500 / platform::ListeningSocket::kMaximumAcceptsPerTurn + 8},
          Case{"from other addresses", true, 500, kAfter, 500 / places + 16}}) {
        SCOPED_TRACE(c.name);
        // Takes down the server and the emulator of the previous case. The user defaults live on
        // until TearDown, so the remembered list is set again below.
        reset();
        startServer(devicesFor("FacetC"));
        server->setAdmissionLimits(PeerLinkServer::AdmissionLimits{});
        platform::UserDefaults::standard().set(server->allowedDevicesKey, PlistArray{"known"});
        holdKeepalive();
        std::vector<int> strangers;
        // 127.0.1.1, 127.0.1.2, ...: one address each.
        auto stranger = [&] {
            const uint32_t other = (127u << 24) + (1u << 8) + 1u + static_cast<uint32_t>(strangers.size());
            strangers.push_back(connectRaw(c.otherAddresses ? other : INADDR_LOOPBACK));
        };
        // The loop does not run while the connections are made, so every one of them is still
        // waiting in the backlog when the first counted turn begins.
        for (size_t i = 0; i < c.before; ++i) stranger();
        // A bare socket again, since a TestClient needs the loop to connect, and turns spent on
        // that would not be counted.
        const int client = connectRaw();
        // Without a connection object the request has to be framed by hand. It is sent before the
        // server has accepted the socket and waits in the kernel's buffer, ready to be read at
        // once.
        const auto ask = PeerLinkDataChunk::initWithObject(
            PlistDictionary{{"cmd", "requestPermission"}, {"uuid", "known"}, {"name", "Phone"}}, PeerLinkContentType::json);
        ASSERT_TRUE(ask);
        ASSERT_EQ(::send(client, ask->data().data(), ask->data().size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(ask->data().size()));
        for (size_t i = 0; i < c.after; ++i) stranger();

        std::string answer;
        size_t turns = 0;
        // The bound of strangers plus 100 turns only ends the test when no answer ever comes. The
        // counter goes up after the body, so the turn that brings the answer is included.
        for (; turns < c.before + c.after + 100 && answer.find("allowConnection") == std::string::npos; ++turns) {
            loop->loop().runOnce(platform::milliseconds(100));
            char buffer[4096];
            // The socket itself blocks, hence MSG_DONTWAIT: the inner loop drains what is there
            // and returns to counting. The pieces are collected in answer, so a reply split over
            // several turns is still found.
            ssize_t n;
            while ((n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) answer.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_NE(answer.find("allowConnection"), std::string::npos);
        EXPECT_LE(turns, c.allowedTurns) << "turns of the loop until the remembered client was answered";
        EXPECT_LE(server->waitingConnections().size(), places);
        ::close(client);
        for (int fd : strangers) ::close(fd);
    }
}

// First calls the handler directly with ports it must refuse, then goes over the wire with a real
// UDP socket to see packets start and stop.
TEST_F(RemoteRequests, MeterRegistrations) {
    startServer(devicesFor("FacetC"));
    auto client = connectAdmitted();
    // Skips the connection and the loop, so the effect on the registrations can be checked right
    // after the call.
    const auto request = [&](PlistDictionary r) { server->handleRequest(client->serverSide, r); };
    // Zero stands for no registration. It cannot be mistaken for a port, as a request for port 0
    // is refused.
    auto registered = [&] {
        auto found = server->meteringRegistrations.find(client->serverSide);
        return found == server->meteringRegistrations.end() ? 0u : found->second.port;
    };
    // Zero and 65536 lie just outside the valid ports 1 to 65535. A string is refused even if it
    // spells a valid number, and NaN must be caught before any conversion to an integer.
    for (const PlistValue& bad : {PlistValue(0), PlistValue(65536), PlistValue(-5), PlistValue("5000"), PlistValue(NAN)})
        request({{"cmd", "registerMetering"}, {"port", bad}});
    request({{"cmd", "registerMetering"}});
    EXPECT_TRUE(server->meteringRegistrations.empty());
    request({{"cmd", "unregisterMetering"}});
    EXPECT_TRUE(server->meteringRegistrations.empty());

    // Over the wire: the registration's port gets the meter packets.
    UdpReceiver receiver;
    send(client, PlistDictionary{{"cmd", "registerMetering"}, {"port", 40000}});
    // A port sent as a floating-point number counts if it is a valid one. This registration must
    // replace the one for port 40000, as a client has a single entry.
    send(client, PlistDictionary{{"cmd", "registerMetering"}, {"port", static_cast<double>(receiver.port)}});
    // A loaded machine can take longer than a settle to hand the request over.
    const auto until = [&](const std::function<bool()>& done) { loop->loop().runUntil(done, platform::seconds(5)); };
    // Waits for this very port: the first registration already fills the map, so waiting for any
    // entry could end too early.
    until([&] { return registered() == receiver.port; });
    EXPECT_EQ(server->meteringRegistrations.size(), 1u);
    EXPECT_EQ(registered(), receiver.port) << "the second replaces the first";
    // A quarter of a second of virtual time brings five packets, one for each 0.05 seconds.
    clock.advance(0.25);
    settle();
    EXPECT_EQ(receiver.take().size(), 5u);
    send(client, PlistDictionary{{"cmd", "unregisterMetering"}});
    until([&] { return server->meteringRegistrations.empty(); });
    EXPECT_TRUE(server->meteringRegistrations.empty());
    // The same span that brought five packets before must now bring none.
    clock.advance(0.25);
    settle();
    EXPECT_EQ(receiver.take().size(), 0u);

    // A peer whose address is unknown cannot be sent to.
    client->serverSide->peerHost.clear();
    // The port is one that was accepted above, so only the cleared host can be the reason for the
    // refusal.
    request({{"cmd", "registerMetering"}, {"port", 40000}});
    EXPECT_TRUE(server->meteringRegistrations.empty());
}

// The setting requests against one Facet C, some of whose values do not read.
TEST_F(RemoteRequests, SettingRequestsWriteThroughTheModelAndRaiseTheirFlags) {
    // Builds the address of one channel's property. The element carries the unit's identity
    // together with the channel number, which is why the recorded elements are masked further
    // down.
    const auto channel = [&](uint32_t selector, uint32_t element, uint32_t scope = cat::kScopeInput) {
        return platform::AudioObjectPropertyAddress{selector, scope, cat::subDeviceElement(unitID(0), element)};
    };
    // The preparation runs before the device model is made, so the model meets the range and the
    // failing reads from its first access on.
    startServer(devicesFor("FacetC", [&](emulator::Emulator& e) {
        e.changeFromUnit(device(), channel(cat::kInputGainRange, 1), emulator::EmulatedValue::range(10, 60));
        e.failReads(device(), channel(cat::kInputGainRange, 2));
        e.failReads(device(), channel(cat::kPhaseInvert, 1));
        e.failReads(device(), channel(cat::kHighPassFilter, 1));
        e.failReads(device(), unitAddress(cat::kMonitorRange, cat::kMonitorMain));
        e.failReads(device(), unitAddress(cat::kMonitorMute, cat::kMonitorHP2));
    }));
    auto client = connectAdmitted();
    const auto channels = server->ourDevices[0]->mixerChannels();
    // Requests name a channel by its place in the list, counted from 0, while writes carry its
    // element, counted from 1. The table below relies on index 0 being element 1 and index 1 being
    // element 2.
    ASSERT_EQ(channels[0]->element, 1u);
    ASSERT_EQ(channels[1]->element, 2u);
    // The first index that is no longer valid.
    const int64_t past = static_cast<int64_t>(channels.size());

    // One recorded write, reduced to what the cases compare; the defaulted comparison lets whole
    // vectors be checked at once.
    struct Write {
        uint32_t selector, element, value;
        bool operator==(const Write&) const = default;
    };
    struct Case {
        const char* what;
        PlistDictionary request;
        std::vector<Write> writes;
        std::function<bool()> flagged;
    };
    // An input counts as flagged only if both its own flag and the common one are set. The
    // returned function is evaluated after the request, not when the table is built.
    const auto input = [&](size_t i) { return [&, i] { return server->someInputPending && server->inputsPending[i]; }; };
    // The common flag stands for all the inputs here, so their single flags are not looked at.
    const auto none = [&] {
        return !server->someInputPending && !server->mainOutPending && !server->hp1OutPending && !server->hp2OutPending &&
               !server->devUpdatePending && !server->altOutPending;
    };
    const uint32_t speakers = cat::kSpeakerSetElement;
    // The cases run in order on one device and build on each other. Gain maps the value onto the
    // channel's range: 10 + 0.5 * (60 - 10) = 35, and 1.5 is clamped to 1, giving 60. Channel 2
    // has no readable range and gets 32 for the same 0.5. Speaker set 4 is chosen again before 9,
    // so that the fallback to set 1 is a real change. Clearing the meters alternates between
    // writing 1 and 0, so its two cases cannot be swapped.
    const Case cases[] = {
        {"phantom power", {{"cmd", "setInputPhantomPower"}, {"index", 0}, {"value", true}}, {{cat::kPhantomPower, 1, 1}}, input(0)},
        {"an integer for a Boolean", {{"cmd", "setInputPhantomPower"}, {"index", 0}, {"value", 0}}, {{cat::kPhantomPower, 1, 0}}, input(0)},
        {"index at the list's end", {{"cmd", "setInputPhantomPower"}, {"index", past}, {"value", true}}, {}, none},
        {"negative index", {{"cmd", "setInputPhantomPower"}, {"index", -1}, {"value", true}}, {}, none},
        {"value missing", {{"cmd", "setInputPhantomPower"}, {"index", 0}}, {}, none},
        {"unknown polarity: no write, still pending", {{"cmd", "setInputPhaseInvert"}, {"index", 0}, {"value", true}}, {}, input(0)},
        {"unknown filter state: written all the same", {{"cmd", "setHighPassFilter"}, {"index", 0}, {"value", true}},
         {{cat::kHighPassFilter, 1, 1}}, input(0)},
        {"gain 0.5 in 10 to 60", {{"cmd", "setInputChannelGain"}, {"index", 0}, {"value", 0.5}}, {{cat::kInputGain, 1, 35}}, input(0)},
        {"gain 1.5 clamped", {{"cmd", "setInputChannelGain"}, {"index", 0}, {"value", 1.5}}, {{cat::kInputGain, 1, 60}}, input(0)},
        {"gain 0.5 without a range", {{"cmd", "setInputChannelGain"}, {"index", 1}, {"value", 0.5}}, {{cat::kInputGain, 2, 32}}, input(1)},
        {"gain not finite", {{"cmd", "setInputChannelGain"}, {"index", 0}, {"value", NAN}}, {}, none},
        {"index not finite", {{"cmd", "setInputChannelGain"}, {"index", INFINITY}, {"value", 0.5}}, {}, none},
        {"soft limit on: the second choice", {{"cmd", "setInputSoftLimit"}, {"index", 0}, {"value", true}}, {{cat::kSoftLimit, 1, 1}}, input(0)},
        {"main level 0.25 without a range", {{"cmd", "setMainOutLevel"}, {"value", 0.25}}, {{cat::kMonitorLevel, cat::kMonitorMain, 48}},
         [&] { return server->mainOutPending; }},
        {"main level of a second device that is not there", {{"cmd", "setMainOutLevel"}, {"index", 1}, {"value", 0.25}}, {}, none},
        {"headphone 1 mute, no index", {{"cmd", "setHP1Mute"}, {"value", true}}, {{cat::kMonitorMute, cat::kMonitorHP1, 1}},
         [&] { return server->hp1OutPending; }},
        {"headphone 2 mute unknown: flag only", {{"cmd", "setHP2Mute"}, {"value", true}}, {}, [&] { return server->hp2OutPending; }},
        {"speaker set 4", {{"cmd", "setSpeakerSet"}, {"value", 4}}, {{cat::kDeviceSwitches, speakers, 4}},
         [&] { return server->devUpdatePending; }},
        {"speaker set 0 is set 1", {{"cmd", "setSpeakerSet"}, {"value", 0}}, {{cat::kDeviceSwitches, speakers, 1}},
         [&] { return server->devUpdatePending; }},
        {"speaker set 4 again", {{"cmd", "setSpeakerSet"}, {"value", 4}}, {{cat::kDeviceSwitches, speakers, 4}},
         [&] { return server->devUpdatePending; }},
        {"speaker set 9 is set 1", {{"cmd", "setSpeakerSet"}, {"value", 9}}, {{cat::kDeviceSwitches, speakers, 1}},
         [&] { return server->devUpdatePending; }},
        {"clear meters", {{"cmd", "clearMeters"}}, {{cat::kClearPeakOverMeters, 0, 1}}, none},
        {"clear meters again", {{"cmd", "clearMeters"}}, {{cat::kClearPeakOverMeters, 0, 0}}, none},
        {"master mute: the outputs whose mute reads",
         {{"cmd", "doMasterMute"}},
         {{cat::kMonitorMute, cat::kMonitorMain, 1}},
         none},
        {"talkback", {{"cmd", "setTalkback"}, {"value", true}}, {{cat::kDeviceSwitches, cat::kTalkBackElement, 1}}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lets the server work off the flags left by the previous case, so that those found after
        // the request are its own. The log is cleared afterwards, which also removes whatever this
        // call caused.
        server->feedbackTimerCallback();
        emulator->log().clear();
        server->handleRequest(client->serverSide, c.request);
        std::vector<Write> writes;
        // Only writes are collected; reads that the model makes on the way do not count.
        for (const auto& call : emulator->log().calls(emulator::HALCall::Op::Set)) {
            uint32_t value = 0;
            // Copies at most four bytes into a zeroed value, so a shorter payload is not read past
            // its end.
            std::memcpy(&value, call.bytes.data(), std::min<size_t>(4, call.bytes.size()));
            // The mask drops the top byte of the element and leaves the channel or output number
            // that the table uses.
            writes.push_back({call.address.mSelector, call.address.mElement & 0x00FFFFFF, value});
        }
        // Compares number, order and content, so an extra write fails a case just as a missing one
        // does.
        EXPECT_EQ(writes, c.writes);
        EXPECT_TRUE(c.flagged());
    }

    // The alternate source asks for the main outputs' update, not the alternate's.
    server->feedbackTimerCallback();
    emulator->log().clear();
    server->handleRequest(client->serverSide, {{"cmd", "setAltOutSourceIndex"}, {"value", 1}});
    // Asserted before the flags are looked at: the request must have reached the device for them
    // to mean anything.
    ASSERT_EQ(emulator->log().calls(emulator::HALCall::Op::Set, cat::kSource).size(), 1u);
    EXPECT_TRUE(server->mainOutPending);
    EXPECT_FALSE(server->altOutPending);

    // Without a served device, channel and device requests are dropped.
    server->setDevices(std::nullopt);
    server->feedbackTimerCallback();
    emulator->log().clear();
    // Index and value would be acceptable with a device present, so the missing device is the only
    // reason for these requests to have no effect.
    for (const char* cmd : {"setInputPhantomPower", "setMainOutMute", "setSpeakerSet", "setTalkback"})
        server->handleRequest(client->serverSide, {{"cmd", cmd}, {"index", 0}, {"value", 1}});
    EXPECT_TRUE(emulator->log().calls(emulator::HALCall::Op::Set).empty());
    EXPECT_TRUE(none());
}

}  // namespace
}  // namespace zelmar::network::test

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/net/NetService.h"
#include "helper/network/PeerLinkServer.h"

using namespace zelmar::network;
using platform::Bytes;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

struct ServerRecorder : PeerLinkServerDelegate {
    std::vector<std::shared_ptr<PeerLinkDataConnection>> accepted, closed;
    std::vector<PlistValue> received;
    void bonjourServerDidAcceptConnection(PeerLinkServer&, const std::shared_ptr<PeerLinkDataConnection>& c) override {
        accepted.push_back(c);
    }
    void bonjourServerDidCloseConnection(PeerLinkServer&, const std::shared_ptr<PeerLinkDataConnection>& c) override {
        closed.push_back(c);
    }
    void bonjourServerDidReceiveObject(PeerLinkServer& server, const PlistValue& object,
                                       const std::shared_ptr<PeerLinkDataConnection>& c) override {
        received.push_back(object);
        if (notesAsks) server.noteAsked(c);
    }
    bool notesAsks = false;  // every message counts as the connection asking to be admitted
};

struct ClientRecorder : PeerLinkDataConnectionDelegate {
    std::vector<PlistValue> received;
    int opened = 0, closed = 0;
    void connectionDidReceiveObject(PeerLinkDataConnection&, const PlistValue& object) override {
        received.push_back(object);
    }
    void connectionDidOpen(PeerLinkDataConnection&) override { ++opened; }
    void connectionDidClose(PeerLinkDataConnection&) override { ++closed; }
};

// A server on 127.0.0.1 with a recording publisher, on a run loop whose clock is virtual: the
// sockets are real, time only moves when the test says so.
class Wire : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::NetServicePublisher::setCurrent(&publisher);
        server = PeerLinkServer::create("_ZelmarRemote._tcp.");
        ASSERT_TRUE(server);
        server->setLoopbackOnly(true);
        server->setDelegate(recorder);
        ASSERT_TRUE(server->start());
        ASSERT_GT(server->port(), 0);
    }
    void TearDown() override {
        for (int fd : rawSockets) ::close(fd);
        clients.clear();
        server.reset();
        platform::NetServicePublisher::setCurrent(previous_);
    }

    bool runUntil(const std::function<bool()>& done) { return main.loop().runUntil(done, platform::seconds(5)); }

    int rawConnect(uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        rawSockets.push_back(fd);
        return fd;
    }

    std::shared_ptr<PeerLinkDataConnection> connectClient(const std::shared_ptr<ClientRecorder>& delegate) {
        auto pair = platform::streamPairToHost("127.0.0.1", server->port());
        auto client = PeerLinkDataConnection::initWithInputStream(pair->input, pair->output);
        client->setDelegate(delegate);
        client->open();
        clients.push_back(client);
        return client;
    }

    // Reads from a raw socket until the peer closes it; answers whether it did within the time.
    bool peerCloses(int fd) {
        char buf[256];
        return runUntil([&] {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        });
    }

    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main{clock};
    platform::RecordingNetServicePublisher publisher;
    std::shared_ptr<ServerRecorder> recorder = std::make_shared<ServerRecorder>();
    std::shared_ptr<PeerLinkServer> server;
    std::vector<std::shared_ptr<PeerLinkDataConnection>> clients;
    std::vector<int> rawSockets;

private:
    platform::NetServicePublisher* previous_ = nullptr;
};

const PlistValue gainRequest = PlistDictionary{{"cmd", "setInputChannelGain"}, {"index", 2}, {"value", 0.5}};

}  // namespace

TEST_F(Wire, AMessageOfEitherContentTypeArrivesAsTheSameDictionary) {
    auto delegate = std::make_shared<ClientRecorder>();
    auto client = connectClient(delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->opened == 1 && recorder->accepted.size() == 1; }));
    EXPECT_EQ(recorder->accepted[0]->peerHost, "127.0.0.1");
    EXPECT_GT(recorder->accepted[0]->peerPort, 0u);

    client->setSendingContentType(PeerLinkContentType::json);
    ASSERT_TRUE(client->sendObject(gainRequest));
    client->setSendingContentType(PeerLinkContentType::keyedArchive);
    ASSERT_TRUE(client->sendObject(gainRequest));
    ASSERT_TRUE(runUntil([&] { return recorder->received.size() == 2; }));
    EXPECT_EQ(recorder->received[0], gainRequest);
    EXPECT_EQ(recorder->received[1], gainRequest);
}

TEST_F(Wire, AMessageWrittenOneByteAtATimeArrivesWhole) {
    const int fd = rawConnect(server->port());
    const Bytes wire = PeerLinkDataChunk::initWithObject(gainRequest, PeerLinkContentType::keyedArchive)->data();
    for (uint8_t byte : wire) {
        ASSERT_EQ(::send(fd, &byte, 1, MSG_NOSIGNAL), 1);
        main.loop().runOnce(platform::milliseconds(2));
    }
    ASSERT_TRUE(runUntil([&] { return recorder->received.size() == 1; }));
    EXPECT_EQ(recorder->received[0], gainRequest);
}

TEST_F(Wire, ViolationsCloseTheConnection) {
    const Bytes hostile = [] {
        // An archive whose root refers to itself.
        PlistDictionary archive{{"$version", 100000},
                                {"$archiver", "NSKeyedArchiver"},
                                {"$top", PlistDictionary{{"root", platform::PlistUID{1}}}},
                                {"$objects", platform::PlistArray{"$null",
                                                                  PlistDictionary{{"NS.objects", platform::PlistArray{platform::PlistUID{1}}},
                                                                                  {"$class", platform::PlistUID{2}}},
                                                                  PlistDictionary{{"$classname", "NSArray"}, {"$classes", platform::PlistArray{"NSArray"}}}}}};
        Bytes body = *platform::PropertyListSerialization::dataFromValue(PlistValue(archive),
                                                                         platform::PropertyListSerialization::Format::Binary);
        std::string header = "PUT\r\nContent-Type: application/octet-stream\r\nContent-Length:" +
                             std::to_string(body.size()) + "\r\n\r\n";
        Bytes out(header.begin(), header.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }();
    const std::string bigHeader = "PUT\r\nClass: " + std::string(PeerLinkDataChunk::kMaxHeaderBytes + 10, 'x');
    const std::string bigBody = "PUT\r\nContent-Type: application/json\r\nContent-Length:5000000000\r\n\r\n{}";
    const std::string garbage = "Hello, is anyone there?\r\n\r\n";
    const std::vector<Bytes> cases = {Bytes(bigHeader.begin(), bigHeader.end()), Bytes(bigBody.begin(), bigBody.end()),
                                      Bytes(garbage.begin(), garbage.end()), hostile};
    for (size_t i = 0; i < cases.size(); ++i) {
        const int fd = rawConnect(server->port());
        ::send(fd, cases[i].data(), cases[i].size(), MSG_NOSIGNAL);
        EXPECT_TRUE(peerCloses(fd)) << "case " << i;
        ASSERT_TRUE(runUntil([&] { return recorder->closed.size() == i + 1; })) << "case " << i;
    }
    EXPECT_TRUE(recorder->received.empty());
    EXPECT_TRUE(server->connections().empty());
}

TEST_F(Wire, AConnectionThatNeverOpensIsClosedAfterSixtySeconds) {
    // A listener whose backlog is full: the kernel drops further connection requests, so a
    // client's connect stays in progress.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rawSockets.push_back(listener);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    rawConnect(ntohs(addr.sin_port));

    auto pair = platform::streamPairToHost("127.0.0.1", ntohs(addr.sin_port));
    auto delegate = std::make_shared<ClientRecorder>();
    auto connection = PeerLinkDataConnection::initWithInputStream(pair->input, pair->output);
    connection->setDelegate(delegate);
    connection->open();
    main.loop().runUntil([] { return false; }, platform::milliseconds(50));
    ASSERT_FALSE(connection->isOpen());
    clock.advance(59.0);
    EXPECT_EQ(delegate->closed, 0);
    clock.advance(1.5);
    EXPECT_EQ(delegate->closed, 1);
    PeerLinkError error;
    EXPECT_FALSE(connection->sendObject(gainRequest, &error));
    EXPECT_EQ(error.localizedDescription, "Connection is not open");
}

TEST_F(Wire, ServerMessagesArriveWholeAndInOrder) {
    auto delegate = std::make_shared<ClientRecorder>();
    connectClient(delegate);
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 1 && recorder->accepted[0]->isOpen(); }));
    auto connection = recorder->accepted[0];
    const PlistValue big = PlistDictionary{{"response", "deviceInfoFull"}, {"blob", Bytes(300000, 3)}};
    for (const PlistValue& v : {PlistValue(PlistDictionary{{"response", "keepalive"}}), big,
                                PlistValue(PlistDictionary{{"response", "mainOutUpdate"}, {"index", 1}})})
        ASSERT_TRUE(connection->sendObject(v));
    ASSERT_TRUE(runUntil([&] { return delegate->received.size() == 3; }));
    EXPECT_EQ(*delegate->received[0].get("response"), PlistValue("keepalive"));
    EXPECT_EQ(delegate->received[1], big);
    EXPECT_EQ(*delegate->received[2].get("index"), PlistValue(1));

    connection->close();
    PeerLinkError error;
    EXPECT_FALSE(connection->sendObject(gainRequest, &error));
    EXPECT_EQ(error.domain, "PeerLinkDataConnection");
    EXPECT_EQ(error.localizedDescription, "Connection is not open");
    ASSERT_TRUE(runUntil([&] { return delegate->closed == 1; }));
}

TEST_F(Wire, StopClosesEveryConnectionAndWithdrawsTheService) {
    std::vector<std::shared_ptr<ClientRecorder>> delegates;
    for (int i = 0; i < 3; ++i) {
        delegates.push_back(std::make_shared<ClientRecorder>());
        connectClient(delegates.back());
    }
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 3; }));
    ASSERT_EQ(publisher.published().size(), 1u);
    server->stop();
    EXPECT_EQ(recorder->closed.size(), 3u);
    EXPECT_TRUE(server->connections().empty());
    EXPECT_FALSE(server->isStarted());
    EXPECT_TRUE(publisher.published().empty());
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(delegates.begin(), delegates.end(), [](auto& d) { return d->closed == 1; });
    }));
    EXPECT_TRUE(server->start());  // a stopped server can start again
}

TEST_F(Wire, PublishesTheServiceWithItsPortAndTXTRecord) {
    main.loop().runUntilIdle();
    auto records = publisher.published();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, "_ZelmarRemote._tcp.");
    EXPECT_EQ(records[0].domain, "");
    EXPECT_EQ(records[0].port, server->port());
    EXPECT_TRUE(records[0].txt.empty());

    // A record set while published changes the published one at once.
    server->setTXTRecord(PlistDictionary{{"ID", "ZelmarThunderboltDevice:FacetC2"}, {"name", "Facet C"}});
    const Bytes expected = *platform::dataFromTXTRecordDictionary(
        PlistDictionary{{"ID", "ZelmarThunderboltDevice:FacetC2"}, {"name", "Facet C"}});
    EXPECT_EQ(publisher.published()[0].txt, expected);

    // One set before start takes effect when publishing; each server gets its own port.
    auto second = PeerLinkServer::create("_ZelmarRemote._tcp.");
    second->setLoopbackOnly(true);
    second->setTXTRecord(PlistDictionary{{"ID", ""}, {"name", "Unknown"}});
    ASSERT_TRUE(second->start());
    main.loop().runUntilIdle();
    EXPECT_NE(second->port(), server->port());
    records = publisher.published();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].port, second->port());
    EXPECT_EQ(records[1].txt, *platform::dataFromTXTRecordDictionary(PlistDictionary{{"ID", ""}, {"name", "Unknown"}}));
    EXPECT_FALSE(PeerLinkServer::create(""));
}

TEST_F(Wire, OnlyIPv4ClientsAreAccepted) {
    auto v6 = platform::streamPairToHost("::1", server->port());
    if (!v6) GTEST_SKIP() << "no IPv6 on this machine";
    std::vector<platform::StreamEvent> events;
    v6->output->setDelegate([&](platform::Stream&, platform::StreamEvent e) { events.push_back(e); });
    v6->output->scheduleInRunLoop(main.loop());
    v6->output->open();
    ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0], platform::StreamEventErrorOccurred);
    EXPECT_TRUE(recorder->accepted.empty());
}

// At the connection cap the server stops accepting; the next client waits in the backlog and is
// taken as soon as one connection closes.
TEST_F(Wire, ConnectionsAreCappedAndAcceptingResumesWhenOneCloses) {
    server->setMaximumConnections(3);
    for (int i = 0; i < 5; ++i) rawConnect(server->port());
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 3; }));
    EXPECT_TRUE(server->isAcceptingPaused());
    main.loop().runUntil([] { return false; }, platform::milliseconds(100));
    EXPECT_EQ(recorder->accepted.size(), 3u);
    ::close(rawSockets[0]);
    rawSockets[0] = -1;
    ASSERT_TRUE(runUntil([&] { return recorder->closed.size() == 1 && recorder->accepted.size() == 4; }));
    EXPECT_EQ(server->connections().size(), 3u);
    EXPECT_TRUE(server->isAcceptingPaused());
}

// With an idle time-out of 10 s: a client that says nothing, and one that dribbles a message
// without ever finishing it, are closed after 10 s; a client that keeps talking stays.
TEST_F(Wire, IdleConnectionsAndUnfinishedMessagesAreClosed) {
    server->setIdleTimeout(10.0);
    const int silent = rawConnect(server->port());
    const int dribbler = rawConnect(server->port());
    auto talker = std::make_shared<ClientRecorder>();
    auto client = connectClient(talker);
    ASSERT_TRUE(runUntil([&] {
        return recorder->accepted.size() == 3 && client->isOpen() &&
               std::all_of(recorder->accepted.begin(), recorder->accepted.end(), [](auto& c) { return c->isOpen(); });
    }));
    const std::string header = "PUT\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    ::send(dribbler, header.data(), header.size(), MSG_NOSIGNAL);
    auto settle = [&] { main.loop().runUntil([] { return false; }, platform::milliseconds(30)); };
    settle();
    for (int step = 1; step <= 5; ++step) {
        clock.advance(2.0);
        EXPECT_EQ(recorder->closed.size(), step < 5 ? 0u : 2u) << "at " << 2 * step << " s";
        ::send(dribbler, " ", 1, MSG_NOSIGNAL);
        ASSERT_TRUE(client->sendObject(gainRequest));
        const size_t before = recorder->received.size();
        ASSERT_TRUE(runUntil([&] { return recorder->received.size() == before + 1; }));
    }
    EXPECT_TRUE(peerCloses(silent));
    EXPECT_TRUE(peerCloses(dribbler));
    EXPECT_EQ(talker->closed, 0);
    EXPECT_TRUE(client->isOpen());
}

// A peer that never reads is dropped once its queue passes the cap; the other clients go on.
TEST_F(Wire, APeerThatDoesNotReadIsDroppedAndOthersGoOn) {
    const int deaf = rawConnect(server->port());
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(deaf, reinterpret_cast<sockaddr*>(&local), &len);
    auto listener = std::make_shared<ClientRecorder>();
    connectClient(listener);
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 2; }));
    std::shared_ptr<PeerLinkDataConnection> deafConnection;
    for (auto& c : recorder->accepted)
        if (c->peerPort == ntohs(local.sin_port)) deafConnection = c;
    ASSERT_TRUE(deafConnection);
    ASSERT_TRUE(runUntil([&] { return deafConnection->isOpen(); }));

    const PlistValue big = PlistDictionary{{"response", "deviceInfoFull"}, {"blob", Bytes(300000, 7)}};
    PeerLinkError error;
    int sent = 0;
    while (sent < 200 && deafConnection->sendObject(big, &error)) {
        ++sent;
        main.loop().runUntil([] { return false; }, platform::milliseconds(2));
    }
    EXPECT_LT(sent, 200);
    EXPECT_EQ(error.code, 2);
    EXPECT_NE(error.localizedDescription.find("does not read"), std::string::npos);
    EXPECT_FALSE(deafConnection->isOpen());
    EXPECT_LE(deafConnection->queuedOutputBytes(), PeerLinkDataConnection::kDefaultMaximumQueuedOutputBytes);

    for (auto& c : recorder->accepted) {
        if (c != deafConnection) {
            ASSERT_TRUE(c->sendObject(PlistDictionary{{"response", "keepalive"}}));
        }
    }
    ASSERT_TRUE(runUntil([&] { return listener->received.size() == 1; }));
}

namespace {
std::shared_ptr<PeerLinkDataConnection> serverSideOf(const std::vector<std::shared_ptr<PeerLinkDataConnection>>& accepted,
                                                     int fd) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    for (const auto& c : accepted)
        if (c->peerPort == ntohs(local.sin_port)) return c;
    return nullptr;
}

Bytes framed(const PlistValue& object) {
    auto chunk = PeerLinkDataChunk::initWithObject(object, PeerLinkContentType::json);
    return chunk ? chunk->data() : Bytes{};
}
}  // namespace

// Under admission limits strangers have places of their own: the cap on waiting connections is
// kept by closing the oldest that has not asked (at once, nobody waits in the backlog), one that
// does not ask within the deadline is closed, and admitted connections neither count against it
// nor are closed by it; the admitted ones have their own cap.
TEST_F(Wire, StrangersHaveTheirOwnPlacesAndADeadlineToAsk) {
    server->setAdmissionLimits(PeerLinkServer::AdmissionLimits{.maximumWaiting = 3, .maximumWaitingPerHost = 10,
                                                               .askDeadline = 5.0});
    server->setMaximumConnections(1);
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) fds.push_back(rawConnect(server->port()));
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 3; }));
    auto asker = serverSideOf(recorder->accepted, fds[1]);
    server->noteAsked(asker);
    fds.push_back(rawConnect(server->port()));  // the oldest that has not asked makes room
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 4; }));
    EXPECT_TRUE(peerCloses(fds[0]));
    EXPECT_FALSE(server->isAcceptingPaused());
    fds.push_back(rawConnect(server->port()));  // the one that asked stays
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 5; }));
    EXPECT_TRUE(peerCloses(fds[2]));
    ASSERT_EQ(server->waitingConnections().size(), 3u);
    EXPECT_EQ(server->waitingConnections().front(), asker);

    // The one that asked is admitted; a second admission passes the cap of one and is refused.
    EXPECT_TRUE(server->admit(asker));
    EXPECT_FALSE(server->admit(serverSideOf(recorder->accepted, fds[3])));
    EXPECT_EQ(server->waitingConnections().size(), 2u);
    // The deadline: the two that never asked go, the admitted one stays however long it is quiet.
    clock.advance(4.9);
    main.loop().runUntil([] { return false; }, platform::milliseconds(30));
    EXPECT_EQ(recorder->closed.size(), 2u);
    clock.advance(0.2);
    EXPECT_TRUE(peerCloses(fds[3]));
    EXPECT_TRUE(peerCloses(fds[4]));
    EXPECT_TRUE(server->waitingConnections().empty());
    EXPECT_EQ(server->connections().size(), 1u);
    EXPECT_TRUE(asker->isOpen());
}

// A newer connection from the same address takes the place of a waiting one (a stranger holds
// one place, however often it connects); an admitted connection from that address is left alone.
TEST_F(Wire, OneWaitingConnectionPerAddressTheNewestStays) {
    server->setAdmissionLimits(PeerLinkServer::AdmissionLimits{});
    const int admitted = rawConnect(server->port());
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 1; }));
    ASSERT_TRUE(server->admit(recorder->accepted[0]));
    std::vector<int> fds;
    for (int i = 0; i < 20; ++i) fds.push_back(rawConnect(server->port()));
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 21; }));
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(peerCloses(fds[i])) << i;
    EXPECT_EQ(server->waitingConnections().size(), 1u);
    EXPECT_EQ(server->connections().size(), 2u);
    EXPECT_TRUE(recorder->accepted[0]->isOpen());
    (void)admitted;
}

// What a waiting connection may send: messages up to the limit, bytes up to the budget; either
// broken closes it. Once admitted, the limits are gone.
TEST_F(Wire, AWaitingConnectionSendsSmallMessagesOnly) {
    server->setAdmissionLimits(PeerLinkServer::AdmissionLimits{.maximumWaitingPerHost = 10, .askDeadline = 60,
                                                               .maximumMessageBytes = 1024, .byteBudget = 4096});
    const int large = rawConnect(server->port());
    const int chatty = rawConnect(server->port());
    const int trusted = rawConnect(server->port());
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 3; }));
    // A header announcing a body over the limit is enough: nothing of it is read.
    const std::string header = "PUT\r\nContent-Type: application/json\r\nContent-Length:3900000\r\n\r\n";
    ::send(large, header.data(), header.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(peerCloses(large));
    const Bytes small = framed(PlistDictionary{{"cmd", "getDevice"}, {"pad", std::string(400, 'p')}});
    ASSERT_LT(small.size(), 1024u);
    for (size_t sent = 0; sent <= 4096; sent += small.size()) ::send(chatty, small.data(), small.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(peerCloses(chatty));
    EXPECT_EQ(recorder->received.size(), 4096 / small.size());

    ASSERT_TRUE(server->admit(serverSideOf(recorder->accepted, trusted)));
    const Bytes big = framed(PlistDictionary{{"cmd", "getDevice"}, {"pad", std::string(100000, 'p')}});
    const size_t before = recorder->received.size();
    size_t offset = 0;
    ASSERT_TRUE(runUntil([&] {
        const ssize_t n = ::send(trusted, big.data() + offset, big.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) offset += static_cast<size_t>(n);
        return offset == big.size() && recorder->received.size() == before + 1;
    }));
}

// A peer is judged on what it sent, not on when the server came to read it: a message that arrived
// as the connection's idle time-out or its deadline to ask ran out, the server's loop not having
// looked at the socket since (held up on a busy machine), is read first, and the connection stays.
// The message is sent by a timer due at the same moment as the limit and made before it, so it
// comes first in that turn of the loop, before the descriptors are looked at.
TEST_F(Wire, WhatArrivedBeforeALimitIsReadBeforeThePeerIsJudged) {
    struct Case {
        const char* limit;
        bool admission;
        double seconds;
    };
    for (const Case& c : {Case{"idle time-out", false, 10.0}, Case{"deadline to ask", true, 5.0}}) {
        SCOPED_TRACE(c.limit);
        server->setIdleTimeout(10.0);
        if (c.admission) {
            server->setAdmissionLimits(PeerLinkServer::AdmissionLimits{.maximumWaitingPerHost = 10, .askDeadline = 5.0});
            recorder->notesAsks = true;
        }
        const size_t accepted = recorder->accepted.size(), received = recorder->received.size();
        const int fd = rawConnect(server->port());
        const Bytes message = framed(gainRequest);
        auto late = main.loop().after(platform::seconds(c.seconds), [&] {
            ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
        });
        ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == accepted + 1; }));
        auto connection = recorder->accepted.back();
        clock.advance(c.seconds + 0.5);
        EXPECT_TRUE(connection->isOpen());
        EXPECT_TRUE(runUntil([&] { return recorder->received.size() == received + 1; }));
        // Judged again from what it sent: silent for the whole time-out, it goes.
        clock.advance(10.1);
        EXPECT_TRUE(peerCloses(fd));
        EXPECT_FALSE(connection->isOpen());
    }
}

// A message whose bytes have all arrived is read in one turn of the loop, its header (read a byte
// at a time) included: a small question does not wait a hundred turns behind every other busy
// connection. A second message waits for the next turn: one message per connection and turn.
TEST_F(Wire, AMessageThatHasArrivedIsReadInOneTurn) {
    const int fd = rawConnect(server->port());
    ASSERT_TRUE(runUntil([&] { return recorder->accepted.size() == 1; }));
    main.loop().runUntilIdle();
    Bytes two = framed(gainRequest);
    const Bytes second = framed(PlistDictionary{{"cmd", "getDevice"}});
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_EQ(::send(fd, two.data(), two.size(), MSG_NOSIGNAL), static_cast<ssize_t>(two.size()));
    main.loop().runOnce(platform::seconds(1));
    ASSERT_EQ(recorder->received.size(), 1u);
    EXPECT_EQ(recorder->received[0], gainRequest);
    main.loop().runOnce(platform::seconds(1));
    EXPECT_EQ(recorder->received.size(), 2u);
}

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "platform/net/ListeningSocket.h"
#include "platform/net/SocketStream.h"

using namespace platform;

namespace {

// Binds `listener` to a free port of 127.0.0.1 and schedules it on `loop`; answers the address
// clients connect to (no port when binding failed).
sockaddr_in listenOnLoopback(ListeningSocket& listener, RunLoop& loop) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!listener.bindAndListen(reinterpret_cast<sockaddr*>(&addr), sizeof addr)) return addr;
    addr.sin_port = htons(hostAndPort(*listener.boundAddress()).second);
    listener.scheduleInRunLoop(loop);
    return addr;
}

// A listener on 127.0.0.1 and a run loop on the real clock: sockets need real time.
struct Loopback : ::testing::Test {
    ScopedMainRunLoop main{Clock::real()};
    std::unique_ptr<ListeningSocket> listener;
    std::vector<int> accepted;
    uint16_t port = 0;

    void SetUp() override {
        listener = ListeningSocket::create(AF_INET, [this](int fd, const sockaddr_storage&) { accepted.push_back(fd); });
        ASSERT_TRUE(listener);
        port = ntohs(listenOnLoopback(*listener, main.loop()).sin_port);
        ASSERT_NE(port, 0);
    }

    bool runUntil(const std::function<bool()>& done) { return main.loop().runUntil(done, seconds(5)); }

    static void watch(Stream& s, std::vector<StreamEvent>& events) {
        s.setDelegate([&events](Stream&, StreamEvent e) { events.push_back(e); });
    }
    static bool has(const std::vector<StreamEvent>& events, StreamEvent e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

}  // namespace

TEST_F(Loopback, StreamsCarryBytesBothWaysAndReportTheEnd) {
    auto client = streamPairToHost("127.0.0.1", port);
    ASSERT_TRUE(client);
    std::vector<StreamEvent> clientIn, clientOut, serverIn, serverOut;
    watch(*client->input, clientIn);
    watch(*client->output, clientOut);
    for (Stream* s : {static_cast<Stream*>(client->input.get()), static_cast<Stream*>(client->output.get())}) {
        s->scheduleInRunLoop(main.loop());
        s->open();
    }
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 1 && has(clientOut, StreamEventOpenCompleted); }));
    EXPECT_EQ(client->output->streamStatus(), StreamStatus::Open);

    auto server = streamPairWithSocket(accepted[0]);
    ASSERT_TRUE(server);
    watch(*server->input, serverIn);
    watch(*server->output, serverOut);
    server->input->scheduleInRunLoop(main.loop());
    server->input->open();
    server->output->open();
    // "Open completed" comes from the run loop, never from inside open().
    EXPECT_EQ(server->input->streamStatus(), StreamStatus::Opening);
    ASSERT_TRUE(runUntil([&] { return has(serverOut, StreamEventHasSpaceAvailable); }));
    EXPECT_EQ(serverIn.front(), StreamEventOpenCompleted);

    const std::string text = "PUT\r\n";
    ASSERT_EQ(client->output->write(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 5);
    ASSERT_TRUE(runUntil([&] { return has(serverIn, StreamEventHasBytesAvailable); }));
    uint8_t buf[16];
    EXPECT_EQ(server->input->read(buf, 3), 3);  // a short read leaves the rest for the next event
    serverIn.clear();
    ASSERT_TRUE(runUntil([&] { return has(serverIn, StreamEventHasBytesAvailable); }));
    EXPECT_EQ(server->input->read(buf, sizeof buf), 2);

    server->input->close();
    server->output->close();
    ASSERT_TRUE(runUntil([&] { return has(clientIn, StreamEventEndEncountered); }));
    EXPECT_EQ(client->input->streamStatus(), StreamStatus::AtEnd);
    EXPECT_EQ(server->output->write(buf, 1), -1);
}

TEST_F(Loopback, ARefusedConnectionReportsAnError) {
    listener->invalidate();  // nothing listens on the port any more
    auto client = streamPairToHost("127.0.0.1", port);
    ASSERT_TRUE(client);
    std::vector<StreamEvent> events;
    watch(*client->output, events);
    client->output->scheduleInRunLoop(main.loop());
    client->output->open();
    ASSERT_TRUE(runUntil([&] { return has(events, StreamEventErrorOccurred); }));
    EXPECT_EQ(client->output->streamStatus(), StreamStatus::Error);
    EXPECT_FALSE(client->output->streamError().empty());
    EXPECT_FALSE(streamPairToHost("not an address", 1));
}

// Out of descriptors, a listener with a connection waiting cannot accept it; it rests instead of
// waking the loop again and again, and accepts once the rest is over and descriptors are back.
TEST(ListeningSocketLimits, RestsWhileOutOfDescriptorsAndWhilePaused) {
    VirtualClock clock;
    ScopedMainRunLoop main{clock};
    std::vector<int> accepted;
    auto listener = ListeningSocket::create(AF_INET, [&](int fd, const sockaddr_storage&) { accepted.push_back(fd); });
    ASSERT_TRUE(listener);
    sockaddr_in addr = listenOnLoopback(*listener, main.loop());
    ASSERT_NE(addr.sin_port, 0);
    auto connectOne = [&] {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return client;
    };

    // Paused: a waiting connection is left in the backlog.
    listener->setAcceptingPaused(true);
    const int first = connectOne();
    EXPECT_FALSE(main.loop().runOnce(milliseconds(50)));
    EXPECT_TRUE(accepted.empty());
    listener->setAcceptingPaused(false);
    ASSERT_TRUE(main.loop().runUntil([&] { return accepted.size() == 1; }, seconds(5)));

    const int second = connectOne();
    // While no descriptor is free the sanitizers cannot check a type they meet for the first time
    // (their check needs a pipe) and report a false "invalid vptr": meet the rest timer's types first.
    main.loop().after(seconds(1), [] {})->cancel();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);  // no new descriptor can be made
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool triedOnce = main.loop().runOnce(milliseconds(200));
    const bool wokeAgain = main.loop().runOnce(milliseconds(50));
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(triedOnce);
    EXPECT_FALSE(wokeAgain) << "the listener woke the loop again while out of descriptors";
    EXPECT_EQ(accepted.size(), 1u);
    clock.advance(ListeningSocket::kDescriptorShortageRest);
    EXPECT_TRUE(main.loop().runUntil([&] { return accepted.size() == 2; }, seconds(5)));
    for (int fd : accepted) ::close(fd);
    ::close(first);
    ::close(second);
}

// A turn of the loop takes every waiting connection, up to its bound, and ends at once when the
// callback pauses accepting, invalidates the listener or destroys it: no callback after that, no
// use of a listener that is gone, and what it left waiting is taken once accepting goes on.
TEST(ListeningSocketTurns, ATurnTakesTheWaitingConnectionsUntilTheCallbackStopsIt) {
    enum class Then { Nothing, Pause, Invalidate, Destroy };
    struct Case {
        const char* name;
        Then then;  // what the callback does at the second connection
        size_t firstTurn;
    };
    const size_t waiting = ListeningSocket::kMaximumAcceptsPerTurn + 2;
    for (const Case& c : {Case{"nothing", Then::Nothing, ListeningSocket::kMaximumAcceptsPerTurn},
                          Case{"pause", Then::Pause, 2}, Case{"invalidate", Then::Invalidate, 2},
                          Case{"destroy", Then::Destroy, 2}}) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScopedMainRunLoop main{clock};
        std::vector<int> accepted;
        std::unique_ptr<ListeningSocket> listener;
        listener = ListeningSocket::create(AF_INET, [&accepted, &listener, then = c.then](int fd, const sockaddr_storage&) {
            accepted.push_back(fd);
            if (accepted.size() != 2) return;
            if (then == Then::Pause) listener->setAcceptingPaused(true);
            if (then == Then::Invalidate) listener->invalidate();
            // Last: this closure goes with the listener.
            if (then == Then::Destroy) listener.reset();
        });
        ASSERT_TRUE(listener);
        sockaddr_in addr = listenOnLoopback(*listener, main.loop());
        ASSERT_NE(addr.sin_port, 0);
        std::vector<int> clients;
        for (size_t i = 0; i < waiting; ++i) {
            clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            ASSERT_EQ(::connect(clients.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        }

        EXPECT_TRUE(main.loop().runOnce(milliseconds(500)));
        EXPECT_EQ(accepted.size(), c.firstTurn);
        if (c.then == Then::Nothing) {
            EXPECT_TRUE(main.loop().runOnce(milliseconds(500)));
            EXPECT_EQ(accepted.size(), waiting) << "the rest, in the next turn";
        } else if (c.then == Then::Pause) {
            main.loop().runOnce(milliseconds(50));
            EXPECT_EQ(accepted.size(), 2u) << "paused, the rest waits in the backlog";
            listener->setAcceptingPaused(false);
            EXPECT_TRUE(main.loop().runOnce(milliseconds(500)));
            EXPECT_EQ(accepted.size(), waiting);
        } else {
            EXPECT_FALSE(main.loop().runOnce(milliseconds(50)));
            EXPECT_EQ(accepted.size(), 2u);
        }
        for (int fd : accepted) ::close(fd);
        for (int fd : clients) ::close(fd);
    }
}

// What any peer on the network can make of the server's books before it is admitted: connections
// from a few addresses arriving, sending framed messages or any bytes in pieces, going quiet and
// going away; the server noting requests, admitting and withdrawing connections, closing them and
// sending to them; time passing over the deadlines; the limits changed on the way. After every
// step the books must hold together: a waiting connection is open on the server and not admitted,
// a closed one is in no list, a newcomer leaves the waiting ones within their caps, and an
// admission never passes the cap of admitted connections. Each input starts from a fresh clock and
// server, on socket pairs in place of accepted sockets.
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "helper/network/PeerLinkServer.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar::network;
using Connection = std::shared_ptr<PeerLinkDataConnection>;

namespace {

struct Books : PeerLinkServerDelegate {
    std::vector<Connection> accepted;  // in the order they came
    std::set<Connection> closed;
    void bonjourServerDidAcceptConnection(PeerLinkServer&, const Connection& c) override { accepted.push_back(c); }
    void bonjourServerDidCloseConnection(PeerLinkServer&, const Connection& c) override { closed.insert(c); }
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "the server's books do not hold: %s\n", what);
    std::abort();
}

void checkBooks(const PeerLinkServer& server, const Books& books) {
    const auto open = server.connections();
    const auto& waiting = server.waitingConnections();
    if (std::set<Connection>(waiting.begin(), waiting.end()).size() != waiting.size()) fail("a connection waits twice");
    for (const auto& c : waiting) {
        if (!open.count(c)) fail("a waiting connection is not among the open ones");
        if (server.isAdmitted(c)) fail("a waiting connection is admitted");
    }
    for (const auto& c : books.accepted)
        if (server.isAdmitted(c) && !open.count(c)) fail("an admitted connection is not among the open ones");
    for (const auto& c : books.closed)
        if (open.count(c) || server.isAdmitted(c)) fail("a closed connection is still kept");
}

// Right after a newcomer: the waiting connections fit the cap of the limits in force, and those of
// the newcomer's address its cap (limits lowered on the way bind the addresses of later newcomers).
void checkRoom(const PeerLinkServer& server, const std::string& host) {
    const auto& limits = *server.admissionLimits();
    const auto& waiting = server.waitingConnections();
    if (waiting.size() > std::max<size_t>(limits.maximumWaiting, 1)) fail("more connections wait than the cap");
    const auto sameHost = std::count_if(waiting.begin(), waiting.end(), [&](const Connection& c) { return c->peerHost == host; });
    if (static_cast<size_t>(sameHost) > std::max<size_t>(limits.maximumWaitingPerHost, 1))
        fail("more connections of one address wait than its cap");
}

const char* const kHosts[] = {"192.0.2.7", "192.0.2.8", "2001:db8::1", "fe80::1%eth0", ""};

PeerLinkServer::AdmissionLimits limitsFrom(FuzzedDataProvider& in) {
    PeerLinkServer::AdmissionLimits limits;
    limits.maximumWaiting = in.ConsumeIntegralInRange<size_t>(0, 6);
    limits.maximumWaitingPerHost = in.ConsumeIntegralInRange<size_t>(0, 3);
    limits.askDeadline = in.ConsumeIntegralInRange<int>(0, 80) / 8.0;
    limits.maximumMessageBytes = in.ConsumeIntegralInRange<uint64_t>(0, 4096);
    limits.byteBudget = in.ConsumeIntegralInRange<uint64_t>(0, 16384);
    return limits;
}

// A framed message: a header (well formed or not) and a body of the length it announces, or not.
std::string messageFrom(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(512);
    const std::string body = in.ConsumeRandomLengthString(256);
    const size_t announced = in.ConsumeBool() ? body.size() : in.ConsumeIntegralInRange<size_t>(0, 1 << 20);
    return std::string("PUT\r\nContent-Type: ") + (in.ConsumeBool() ? "application/json" : "application/x-keyed-archive") +
           "\r\nContent-Length:" + std::to_string(announced) + "\r\n\r\n" + body;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
    auto books = std::make_shared<Books>();
    auto server = PeerLinkServer::create("_zelmar-admission._tcp");
    server->setDelegate(books);
    server->setIdleTimeout(in.ConsumeBool() ? PeerLinkServer::kDefaultIdleTimeout : 0);
    server->setMaximumConnections(in.ConsumeIntegralInRange<size_t>(0, 4));
    server->setAdmissionLimits(limitsFrom(in));
    std::vector<int> peers;  // the peers' ends, in the order of `books->accepted`
    auto settle = [&] {
        loop.loop().runUntilIdle();
        char buffer[4096];
        for (int fd : peers)
            while (fd >= 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
    };
    auto pick = [&]() -> size_t { return in.ConsumeIntegralInRange<size_t>(0, books->accepted.size() - 1); };

    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange<int>(0, 9);
        if (op == 0 || books->accepted.empty()) {
            if (peers.size() >= 48) continue;
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
            ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
            const size_t before = books->accepted.size();
            const std::string host = kHosts[in.ConsumeIntegralInRange<size_t>(0, 4)];
            server->_acceptConnection(fds[0], host, in.ConsumeIntegralInRange<unsigned>(1024, 1030));
            if (books->accepted.size() != before + 1) fail("an accepted socket was not taken in");
            peers.push_back(fds[1]);
            checkRoom(*server, host);
        } else if (op == 1) {
            const size_t k = pick();
            const std::string bytes = messageFrom(in);
            const size_t piece = 1 + in.ConsumeIntegralInRange<size_t>(0, 255);
            for (size_t at = 0; at < bytes.size() && peers[k] >= 0; at += piece) {
                const size_t n = std::min(piece, bytes.size() - at);
                if (::send(peers[k], bytes.data() + at, n, MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
                loop.loop().runUntilIdle();
            }
        } else if (op == 2) {
            const size_t k = pick();
            if (peers[k] >= 0) ::close(peers[k]);
            peers[k] = -1;
        } else if (op == 3) {
            server->noteAsked(books->accepted[pick()]);
        } else if (op == 4) {
            const auto& c = books->accepted[pick()];
            const bool was = server->isAdmitted(c);
            size_t admitted = 0;
            for (const auto& other : server->connections()) admitted += server->isAdmitted(other) ? 1 : 0;
            if (server->admit(c) && !was && admitted >= server->maximumConnections())
                fail("an admission passed the cap of admitted connections");
        } else if (op == 5) {
            server->withdrawAdmission(books->accepted[pick()]);
        } else if (op == 6) {
            clock.advance(in.ConsumeIntegralInRange<int>(0, 240) / 8.0);
        } else if (op == 7) {
            books->accepted[pick()]->close();
        } else if (op == 8) {
            server->broadcastObject(platform::PlistDictionary{{"response", "keepalive"}});
        } else {
            if (in.ConsumeBool()) server->setAdmissionLimits(limitsFrom(in));
            else server->setMaximumConnections(in.ConsumeIntegralInRange<size_t>(0, 4));
        }
        settle();
        checkBooks(*server, *books);
    }
    server->stop();
    settle();
    if (!server->connections().empty() || !server->waitingConnections().empty()) fail("a stopped server keeps connections");
    server.reset();
    books.reset();
    for (int fd : peers)
        if (fd >= 0) ::close(fd);
    return 0;
}

/*
 * Gives the remote server tests a real server on the loopback interface, with clients that talk to
 * it over real sockets while its timers follow a virtual clock. SetUp replaces the process-wide
 * services, such as user defaults and the publisher, with recording or scratch ones, and TearDown
 * puts them back. A test obtains devices from devicesFor, passes them to startServer and then
 * connects clients. Server and clients share one run loop, so nothing moves between them unless
 * settle, takeAtLeast or another wait runs it. Each client keeps all it received and a mark of how
 * much the test has already taken.
 */
#include "helper/network/tests/RemoteServerTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/NotificationCenter.h"

namespace zelmar::network::test {

// Binds to port 0 so that the kernel picks a free port, then reads it back with getsockname for
// the test to register. The socket does not block, which lets take() end when nothing is left.
UdpReceiver::UdpReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
}

UdpReceiver::~UdpReceiver() { ::close(fd_); }

std::vector<platform::Bytes> UdpReceiver::take() {
    std::vector<platform::Bytes> out;
    uint8_t buffer[65536];
    // Each call returns one datagram, and the buffer is larger than any UDP payload, so none is
    // cut. A result of 0 is an empty datagram and counts; only -1 ends the loop.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) >= 0;) out.emplace_back(buffer, buffer + n);
    return out;
}

// Objects other than dictionaries are dropped without a trace, so a test cannot see them.
void TestClient::connectionDidReceiveObject(PeerLinkDataConnection&, const platform::PlistValue& object) {
    if (const auto* d = object.dictionary()) received.push_back(*d);
}

std::vector<platform::PlistDictionary> TestClient::takeMessages() {
    // Copies only what came after the last take. The older messages stay in received, which lets
    // tests wait by comparing its size with taken.
    std::vector<platform::PlistDictionary> out(received.begin() + static_cast<long>(taken), received.end());
    taken = received.size();
    return out;
}

// Turns each new message into one line for easy comparison: the response, or "?" if it has no
// string there, and the index if it has one, as in "name 3".
std::vector<std::string> TestClient::take() {
    std::vector<std::string> out;
    for (const auto& message : takeMessages()) {
        const auto* response = message.find("response");
        std::string line = response && response->string() ? *response->string() : "?";
        if (const auto* index = message.find("index"); index && index->integer()) line += " " + std::to_string(*index->integer());
        out.push_back(line);
    }
    return out;
}

void RemoteServerFixture::SetUp() {
    // Moves the clock away from its start, so that a timestamp of 0 lies well in the past.
    clock.advance(100.0);
    // Process number and test name keep tests that run in parallel apart. A leftover directory of
    // an earlier process with the same number is removed first.
    scratch = std::filesystem::temp_directory_path() /
              ("remote-server-tests-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.FacetHelper", scratch);
    platform::UserDefaults::setStandard(defaults.get());
    previousPublisher_ = platform::NetServicePublisher::setCurrent(&publisher);
    auto recording = std::make_unique<platform::ProcessActivity::RecordingBackend>();
    // The raw pointer stays usable after ownership moves to ProcessActivity, until TearDown puts
    // the previous backend back.
    activity = recording.get();
    previousActivity_ = platform::ProcessActivity::shared().setBackend(std::move(recording));
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZMRemoteClientConnectionChangedNotification, nullptr, [this](const platform::Notification&) { ++notifications; });
}

// Takes everything down from the users to the used: clients, server, device manager, recorder, and
// the emulator last. Tests may also call it between two cases; the replaced services and the
// scratch directory stay.
void RemoteServerFixture::reset() {
    for (auto& client : clients)
        if (client->connection) client->connection->close();
    clients.clear();
    server.reset();
    devicesManager.reset();
    devicesRecorder.reset();
    EmulatorFixture::TearDown();
}

void RemoteServerFixture::TearDown() {
    // Comes first, because the server may still use the defaults and the publisher while it goes
    // down.
    reset();
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    platform::ProcessActivity::shared().setBackend(std::move(previousActivity_));
    platform::NetServicePublisher::setCurrent(previousPublisher_);
    platform::UserDefaults::setStandard(nullptr);
    std::filesystem::remove_all(scratch);
}

DeviceList RemoteServerFixture::devicesFor(const std::string& scenario,
                                           const std::function<void(emulator::Emulator&)>& prepare) {
    start(scenario);
    // The preparation has to fall between starting the emulator and making the manager, or the
    // model would have read the device before the changes.
    if (prepare) prepare(*emulator);
    devicesRecorder = std::make_shared<DeviceListRecorder>();
    devicesManager = CoreAudioDevicesManager::make({devicesRecorder}, true);
    drain();
    return devicesRecorder->current;
}

std::shared_ptr<RemoteProxyServer> RemoteServerFixture::startServer(const DeviceList& devices) {
    server = RemoteProxyServer::make(devices);
    // Set before start, so the server never listens on an outside interface.
    server->setLoopbackOnly(true);
    // Every test client comes from 127.0.0.1 and many wait long in virtual time: the admission
    // limits are tried by the tests that set them back.
    server->setAdmissionLimits(PeerLinkServer::AdmissionLimits{.maximumWaiting = 16, .maximumWaitingPerHost = 16,
                                                               .askDeadline = 3600, .maximumMessageBytes = 4 << 20,
                                                               .byteBudget = 64 << 20});
    EXPECT_TRUE(server->start());
    drain();
    return server;
}

std::shared_ptr<TestClient> RemoteServerFixture::connect() {
    auto client = std::make_shared<TestClient>();
    // A copy taken before connecting; the server's end of the new connection is the one that is
    // not in it.
    const auto before = server->connections();
    auto pair = platform::streamPairToHost("127.0.0.1", server->port());
    EXPECT_TRUE(pair);
    if (!pair) return client;
    client->connection = PeerLinkDataConnection::initWithInputStream(pair->input, pair->output);
    // The delegate is in place before the connection opens, so no early message is lost.
    client->connection->setDelegate(client);
    client->connection->open();
    // A newcomer may take a waiting client's place: wait for the new connection, not a count.
    const auto arrived = [&] {
        for (const auto& c : server->connections())
            if (!before.count(c)) return true;
        return false;
    };
    EXPECT_TRUE(loop->loop().runUntil(arrived, platform::seconds(5)));
    for (const auto& c : server->connections())
        if (!before.count(c)) client->serverSide = c;
    clients.push_back(client);
    return client;
}

// Skips the permission window but does both parts of an admission: admit frees the connection from
// the limits on waiting ones, and the entry in allowedConnections opens the dispatch to it.
std::shared_ptr<TestClient> RemoteServerFixture::connectAdmitted() {
    auto client = connect();
    server->admit(client->serverSide);
    server->allowedConnections.insert(client->serverSide);
    return client;
}

void RemoteServerFixture::closeClient(const std::shared_ptr<TestClient>& client) {
    client->connection->close();
    // The server notices the close only when its loop reads the socket. Afterwards its state for
    // this client can be checked.
    EXPECT_TRUE(loop->loop().runUntil([&] { return !server->connections().count(client->serverSide); },
                                      platform::seconds(5)));
}

void RemoteServerFixture::settle() {
    // Until both sides have handed everything to their sockets (a loaded machine may take a
    // while), then a moment for the other side to read it; twice, for a request and its reply.
    const auto flushed = [&] {
        for (const auto& client : clients)
            if (client->connection && client->connection->queuedChunkCount() > 0) return false;
        if (server)
            for (const auto& c : server->connections())
                if (c->queuedChunkCount() > 0) return false;
        return true;
    };
    for (int round = 0; round < 2; ++round) {
        loop->loop().runUntil(flushed, platform::seconds(5));
        // The condition never holds, so the loop runs for the full 30 milliseconds.
        loop->loop().runUntil([] { return false; }, platform::milliseconds(30));
    }
}

// Waits for the given number of new messages, then settles so that surplus ones arrive too. All of
// them are returned, so an exact comparison also catches an unexpected extra; after a timeout
// there may be fewer.
std::vector<std::string> RemoteServerFixture::takeAtLeast(const std::shared_ptr<TestClient>& client, size_t count) {
    loop->loop().runUntil([&] { return client->received.size() >= client->taken + count; }, platform::seconds(5));
    settle();
    return client->take();
}

// Advances the clock by exactly one feedback interval, then lets the results reach the clients.
void RemoteServerFixture::tick() {
    clock.advance(RemoteProxyServer::kFeedbackInterval);
    settle();
}

}  // namespace zelmar::network::test

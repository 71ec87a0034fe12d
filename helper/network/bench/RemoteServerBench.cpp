// The remote server's two periodic costs on a four-unit Chorale system of the emulated plug-in:
// a feedback tick that sends the full description to four admitted clients (every 0.1 s at most),
// and one meter packet to a registered client (every 0.05 s meter tick). Divide the time per call
// by the period (100 ms, 50 ms) for the share of it.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device-model/DevicesManager.h"
#include "emulator/Emulator.h"
#include "helper/network/RemoteProxyServer.h"
#include "platform/net/NetService.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar;
using namespace platform;

namespace {

class Collect : public devicesChangedListener {
public:
    void devicesAdded(const DeviceList&, const DeviceList& current) override { units = current; }
    void devicesRemoved(const DeviceList&, const DeviceList&) override {}
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmarUnitModelUIDs(); }
    DeviceList units;
};

struct Client : network::PeerLinkDataConnectionDelegate {
    size_t received = 0;
    void connectionDidReceiveObject(network::PeerLinkDataConnection&, const PlistValue&) override { ++received; }
};

struct Setup {
    VirtualClock clock;
    ScopedMainRunLoop loop{clock};
    RecordingNetServicePublisher publisher;
    std::shared_ptr<emulator::Emulator> emulator;
    std::shared_ptr<Collect> listener = std::make_shared<Collect>();
    std::shared_ptr<CoreAudioDevicesManager> manager;
    std::shared_ptr<network::RemoteProxyServer> server;

    Setup() {
        NetServicePublisher::setCurrent(&publisher);
        emulator = emulator::Emulator::create(*emulator::Scenario::parse("Chorale2+Chorale2+Chorale2+Chorale2"), loop.loop());
        emulator->log().setEnabled(false);
        manager = CoreAudioDevicesManager::make({listener}, false);
        loop.loop().runUntilIdle();
        server = network::RemoteProxyServer::make(listener->units);
        server->setLoopbackOnly(true);
        server->start();
        loop.loop().runUntilIdle();
    }
    ~Setup() {
        server.reset();
        manager.reset();
        NetServicePublisher::setCurrent(nullptr);
        AudioHardware::shared().removeAllListeners();
        AudioHardware::shared().setBackend(nullptr);
    }
};

void BM_FullDescriptionTickToFourClients(benchmark::State& state) {
    Setup s;
    std::vector<std::pair<std::shared_ptr<network::PeerLinkDataConnection>, std::shared_ptr<Client>>> clients;
    for (int i = 0; i < 4; ++i) {
        auto pair = streamPairToHost("127.0.0.1", s.server->port());
        auto client = std::make_shared<Client>();
        auto connection = network::PeerLinkDataConnection::initWithInputStream(pair->input, pair->output);
        connection->setDelegate(client);
        connection->open();
        clients.emplace_back(connection, client);
        s.loop.loop().runUntil([&] { return s.server->connections().size() == clients.size(); }, seconds(5));
        // Admitted at once: a second stranger from the same address would take this one's place.
        for (const auto& c : s.server->connections()) s.server->admit(c);
    }
    for (const auto& c : s.server->connections()) s.server->allowedConnections.insert(c);
    size_t sent = 0;
    for (auto _ : state) {
        s.server->devFullPending = true;
        s.server->feedbackTimerCallback();
        ++sent;
        state.PauseTiming();
        // The clients read everything before the next tick.
        s.loop.loop().runUntil([&] {
            for (auto& [connection, client] : clients)
                if (client->received < sent) return false;
            return true;
        }, seconds(5));
        state.ResumeTiming();
    }
    for (auto& [connection, client] : clients) connection->close();
}
// The clients' reading between ticks is slow next to the tick: a fixed count keeps the run short.
BENCHMARK(BM_FullDescriptionTickToFourClients)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_MeterPacketToOneClient(benchmark::State& state) {
    Setup s;
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &size);
    auto socket = std::make_shared<UdpSocket>();
    socket->connect("127.0.0.1", ntohs(address.sin_port));
    s.server->meteringRegistrations[nullptr] = {ntohs(address.sin_port), socket};
    uint8_t buffer[65536];
    size_t bytes = 0;
    for (auto _ : state) {
        s.server->sendMetering();
        state.PauseTiming();
        for (ssize_t n; (n = ::recv(receiver, buffer, sizeof buffer, 0)) > 0;) bytes = static_cast<size_t>(n);
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    ::close(receiver);
}
BENCHMARK(BM_MeterPacketToOneClient)->Unit(benchmark::kMicrosecond);

}  // namespace

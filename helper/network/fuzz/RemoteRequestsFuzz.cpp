// What an admitted network-remote client may ask: a stream of framed messages (as the peerlink
// harness reads them), each decoded request handed to the remote server of an emulated Facet C
// system on a connection the server admitted, then a feedback tick. Making the server and its
// devices takes far longer than a run, so one serves every input.
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "device-model/DevicesManager.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "helper/network/fuzz/FramedStream.h"
#include "helper/network/RemoteProxyServer.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/net/NetService.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar;
using namespace zelmar::network;

namespace {

// Hears the unit list as the network remote manager does.
struct DeviceListRecorder : devicesChangedListener {
    DeviceList current;
    void devicesAdded(const DeviceList&, const DeviceList& list) override { current = list; }
    void devicesRemoved(const DeviceList&, const DeviceList& list) override { current = list; }
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmarUnitModelUIDs(); }
};

struct World {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
    std::filesystem::path scratch;
    std::unique_ptr<platform::UserDefaults> defaults;
    platform::RecordingNetServicePublisher publisher;
    std::shared_ptr<emulator::Emulator> emulator;
    std::shared_ptr<DeviceListRecorder> recorder = std::make_shared<DeviceListRecorder>();
    std::shared_ptr<CoreAudioDevicesManager> devicesManager;
    std::shared_ptr<RemoteProxyServer> server;
    std::shared_ptr<PeerLinkDataConnection> connection;
    int clientEnd = -1;

    void drain() {
        clock.advance(0.0);
        loop.loop().runUntilIdle();
        uint8_t buffer[65536];
        while (::recv(clientEnd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
};
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    world = new World;
    world->scratch = std::filesystem::temp_directory_path() / ("zelmar-fuzz-remote-" + std::to_string(getpid()));
    std::filesystem::create_directories(world->scratch);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(world->scratch, ec);
    });
    // Remembered clients go to a scratch folder; nothing is published and no activity is begun.
    world->defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.FacetHelper", world->scratch);
    platform::UserDefaults::setStandard(world->defaults.get());
    platform::NetServicePublisher::setCurrent(&world->publisher);
    platform::ProcessActivity::shared().setBackend(std::make_unique<platform::ProcessActivity::RecordingBackend>());

    world->emulator = emulator::Emulator::create(*emulator::Scenario::parse("FacetC"), world->loop.loop());
    world->devicesManager = CoreAudioDevicesManager::make({world->recorder}, true);
    world->clock.advance(0.0);
    world->loop.loop().runUntilIdle();
    world->server = RemoteProxyServer::make(world->recorder->current);
    world->server->setLoopbackOnly(true);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    world->clientEnd = fds[1];
    world->connection = PeerLinkDataConnection::initWithNativeSocketHandle(fds[0]);
    world->connection->open();
    world->server->allowedConnections.insert(world->connection);
    world->drain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    ++data;
    --size;
    int requests = 0;
    zelmar::network::fuzz::readFramedMessages(data, size, step, [&](const std::optional<platform::PlistValue>& object) {
        if (!object) return false;
        if (const auto* request = object->dictionary()) {
            world->server->handleRequest(world->connection, *request);
            world->drain();
            ++requests;
        }
        return requests < 16;
    });
    // What changed reaches the client at the next tick.
    world->clock.advance(RemoteProxyServer::kFeedbackInterval);
    world->server->feedbackTimerCallback();
    world->drain();
    // A request may not take the admission away for the next input; a denial may.
    world->server->allowedConnections.insert(world->connection);
    return 0;
}

// Starts a remote server for an emulated Facet C and keeps it published through the Avahi daemon
// until standard input closes or a minute has passed. Used by the network-namespace test; prints
// "published NAME PORT" once the daemon has accepted the registration.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "device-model/DevicesManager.h"
#include "emulator/EmbeddedEmulator.h"
#include "helper/network/RemoteProxyServer.h"
#include "platform/net/AvahiNetServicePublisher.h"
#include "platform/runloop/RunLoop.h"

namespace {

// Keeps the full list that comes with each change, so current is right after additions and
// removals alike.
struct Units : zelmar::devicesChangedListener {
    zelmar::DeviceList current;
    void devicesAdded(const zelmar::DeviceList&, const zelmar::DeviceList& list) override { current = list; }
    void devicesRemoved(const zelmar::DeviceList&, const zelmar::DeviceList& list) override { current = list; }
    // Limits the notifications to the models named here; other audio devices of the machine are of
    // no interest.
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmar::zelmarUnitModelUIDs(); }
};

}  // namespace

// Failures are reported on standard output with exit code 1, where the calling test reads the
// success line too.
int main() {
    platform::RunLoop& loop = platform::RunLoop::main();
    std::vector<std::string> args{"--emulate", "FacetC"};
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator) {
        std::cout << "failed: " << error << std::endl;
        return 1;
    }
    platform::AvahiNetServicePublisher publisher;
    // Must be set before the server starts, since the server publishes through the current
    // publisher.
    platform::NetServicePublisher::setCurrent(&publisher);
    auto units = std::make_shared<Units>();
    auto devices = zelmar::CoreAudioDevicesManager::make({units}, true);
    // The devices are reported through the loop, so it has to run before the server can be given a
    // list.
    loop.runUntil([&] { return !units->current.empty(); }, platform::seconds(10));
    auto server = zelmar::network::RemoteProxyServer::make(units->current);
    if (!server->start()) {
        std::cout << "failed: the server did not start" << std::endl;
        return 1;
    }
    // A successful start does not yet mean published: the name is filled in later, while the loop
    // runs.
    if (!loop.runUntil([&] { return server->service() && !server->service()->name().empty(); }, platform::seconds(20))) {
        std::cout << "failed: not published" << std::endl;
        return 1;
    }
    // std::endl flushes, so a caller reading from a pipe gets the line at once.
    std::cout << "published " << server->service()->name() << " " << server->port() << std::endl;
    bool done = false;
    // Input is read and dropped; only end of file or an error, a result of 0 or less, ends the
    // wait.
    auto stdinWatch = loop.watch(0, platform::FdWatcher::Readable, [&](unsigned) {
        char c;
        if (read(0, &c, 1) <= 0) done = true;
    });
    loop.runUntil([&] { return done; }, platform::seconds(60));
    stdinWatch->cancel();
    // The server stops while the publisher is still current, and only then is the publisher
    // withdrawn.
    server->stop();
    platform::NetServicePublisher::setCurrent(nullptr);
    return 0;
}

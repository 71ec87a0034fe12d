// zelmar-remote-probe: checks the network remote wire by hand.
//
//   zelmar-remote-probe [--json] [--wait SECONDS] HOST PORT [MESSAGE...]
//       connects to HOST (a numeric address) and PORT, sends each MESSAGE (a JSON dictionary,
//       for example '{"cmd":"requestPermission","uuid":"1234","name":"probe"}') as one framed
//       message (a keyed archive, or JSON with --json), and prints every message that comes back,
//       one line each, until SECONDS (default 3) have passed or the server closes.
//   zelmar-remote-probe --serve [--wait SECONDS] [--max-connections N] [--idle-timeout SECONDS]
//       listens on 127.0.0.1 (unpublished), prints its port, and answers every message with
//       {"response": "echo", "data": message} until SECONDS (default 60) have passed. It holds at
//       most N connections at once (default 32) and closes a connection idle for the time-out
//       (default 10 s; 0 keeps idle connections).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"
#include "tools/zelmar-remote-probe/ProbeCommandLine.h"
#include "platform/net/NetService.h"
#include "helper/network/JSONPlist.h"
#include "helper/network/PeerLinkServer.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar::network;
using platform::PlistValue;

namespace {

// Runs the loop until `done` or `timeout` of real time. Everything that can make `done` true (a
// message, a closed connection, a timer) is work of the loop, so between two pieces of it the
// probe sleeps instead of looking every few milliseconds.
bool sleepUntil(platform::RunLoop& loop, const std::function<bool()>& done, platform::Duration timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<platform::Duration>(end - std::chrono::steady_clock::now());
        if (left <= platform::Duration::zero()) break;
        loop.runOnce(left);
    }
    return done();
}

std::string show(const PlistValue& value) {
    if (auto json = jsonFromPlist(value)) return json->dump();
    return value.describe();
}

struct Printer : PeerLinkDataConnectionDelegate {
    bool closed = false;
    void connectionDidReceiveObject(PeerLinkDataConnection&, const PlistValue& object) override {
        std::cout << "received " << show(object) << std::endl;
    }
    void connectionDidOpen(PeerLinkDataConnection& c) override {
        std::cout << "connected to " << c.peerHost << " port " << c.peerPort << std::endl;
    }
    void connectionDidClose(PeerLinkDataConnection&) override {
        std::cout << "connection closed" << std::endl;
        closed = true;
    }
};

struct Echo : PeerLinkServerDelegate {
    void bonjourServerDidAcceptConnection(PeerLinkServer&, const std::shared_ptr<PeerLinkDataConnection>& c) override {
        std::cout << "accepted " << c->peerHost << " port " << c->peerPort << std::endl;
    }
    void bonjourServerDidCloseConnection(PeerLinkServer&, const std::shared_ptr<PeerLinkDataConnection>& c) override {
        std::cout << "closed " << c->peerHost << " port " << c->peerPort << std::endl;
    }
    void bonjourServerDidReceiveObject(PeerLinkServer&, const PlistValue& object,
                                       const std::shared_ptr<PeerLinkDataConnection>& c) override {
        std::cout << "received " << show(object) << std::endl;
        PeerLinkError error;
        if (!c->sendObject(platform::PlistDictionary{{"response", "echo"}, {"data", object}}, &error))
            std::cout << "send failed: " << error.localizedDescription << std::endl;
    }
};

int serve(double seconds, const zelmar::tools::ProbeOptions& limits) {
    // Nothing is published: a probe server is found by its port alone.
    platform::RecordingNetServicePublisher quiet;
    platform::NetServicePublisher::setCurrent(&quiet);
    auto server = PeerLinkServer::create("_ZelmarRemote._tcp.");
    auto echo = std::make_shared<Echo>();
    server->setDelegate(echo);
    server->setLoopbackOnly(true);
    server->setMaximumConnections(limits.maximumConnections);
    server->setIdleTimeout(limits.idleTimeout);
    if (!server->start()) {
        std::cerr << "zelmar-remote-probe: cannot listen\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1 port " << server->port() << std::endl;
    sleepUntil(platform::RunLoop::main(), [] { return false; }, platform::seconds(seconds));
    server->stop();
    platform::NetServicePublisher::setCurrent(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zelmar::tools::ProbeOptions options;
    platform::ProgramStart start = zelmar::tools::probeStart(options);
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (auto exit = zelmar::tools::checkProbeCommandLine(start, options)) return *exit;
    if (options.serving) return serve(options.wait < 0 ? 60 : options.wait, options);
    auto streams = platform::streamPairToHost(options.host, options.port);
    if (!streams) {
        return start.fail(options.host + " is not a numeric address (for example 127.0.0.1 or ::1)");
    }
    auto connection = PeerLinkDataConnection::initWithInputStream(streams->input, streams->output);
    connection->peerHost = options.host;
    connection->peerPort = options.port;
    connection->setSendingContentType(options.json ? PeerLinkContentType::json : PeerLinkContentType::keyedArchive);
    auto printer = std::make_shared<Printer>();
    connection->setDelegate(printer);
    connection->openWithTimeout(5.0);

    platform::RunLoop& loop = platform::RunLoop::main();
    if (!sleepUntil(loop, [&] { return connection->isOpen() || printer->closed; }, platform::seconds(5)) || printer->closed) {
        std::cerr << "zelmar-remote-probe: cannot connect to " << options.host << " port " << options.port << "\n";
        return 1;
    }
    for (const PlistValue& m : options.messages) {
        PeerLinkError error;
        if (!connection->sendObject(m, &error)) {
            std::cerr << "zelmar-remote-probe: " << error.localizedDescription << "\n";
            return 1;
        }
        std::cout << "sent " << show(m) << std::endl;
    }
    sleepUntil(loop, [&] { return printer->closed; }, platform::seconds(options.wait < 0 ? 3 : options.wait));
    connection->close();
    return 0;
}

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
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/net/NetService.h"
#include "helper/network/JSONPlist.h"
#include "helper/network/PeerLinkServer.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar::network;
using platform::PlistValue;

namespace {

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

struct ServerLimits {
    size_t maximumConnections = PeerLinkServer::kDefaultMaximumConnections;
    double idleTimeout = PeerLinkServer::kDefaultIdleTimeout;
};

int serve(double seconds, const ServerLimits& limits) {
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
    platform::RunLoop::main().runUntil([] { return false; }, platform::seconds(seconds));
    server->stop();
    platform::NetServicePublisher::setCurrent(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ProgramStart start(
        {.name = "zelmar-remote-probe",
         .synopsis = "zelmar-remote-probe [--json] [--wait SECONDS] HOST PORT [MESSAGE...]\n"
                     "       zelmar-remote-probe --serve [--wait SECONDS] [--max-connections N] [--idle-timeout SECONDS]",
         .description = "Connects to HOST (a numeric address) and PORT, sends each MESSAGE (a JSON dictionary or\n"
                        "array) as one framed message and prints every message that comes back; with --serve,\n"
                        "listens on 127.0.0.1 and echoes every message it receives.\n",
         .verboseSwitch = true,
         .maxArguments = SIZE_MAX});
    bool json = false, serving = false;
    double wait = -1;
    ServerLimits limits;
    start.flag("--json", "send the messages as JSON instead of keyed archives", &json);
    start.flag("--serve", "run the loopback echo server", &serving);
    start.seconds("--wait", "SECONDS", "how long to wait for answers (default 3; serving: 60)", &wait, 0, 3600);
    start.option("--max-connections", "N", "(--serve) connections served at once, 1 to 100000",
                 [&](const std::string& v, std::string& why) {
                     auto n = platform::parseUnsigned(v, 1, 100000, &why);
                     if (n) limits.maximumConnections = static_cast<size_t>(*n);
                     return n.has_value();
                 });
    start.seconds("--idle-timeout", "SECONDS", "(--serve) close a connection idle this long, 0 to 86400",
                  &limits.idleTimeout, 0, 86400);
    if (auto exit = start.parse(argc, argv)) return *exit;
    const std::vector<std::string>& positional = start.arguments();
    if (serving) {
        if (!positional.empty()) return start.fail("--serve takes no host, port or messages");
        return serve(wait < 0 ? 60 : wait, limits);
    }
    if (positional.size() < 2) return start.fail(positional.empty() ? "a host and a port are needed" : "a port is needed");
    std::string why;
    const auto port = platform::parseUnsigned(positional[1], 1, 65535, &why);
    if (!port) return start.fail("bad port \"" + positional[1] + "\": " + why);
    std::vector<PlistValue> messages;
    for (size_t i = 2; i < positional.size(); ++i) {
        const std::string& text = positional[i];
        std::string error;
        auto value = plistFromJSONText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &error);
        if (!value) {
            return start.fail("message " + std::to_string(i - 1) + " is not a JSON dictionary or array: " + error);
        }
        messages.push_back(std::move(*value));
    }

    auto streams = platform::streamPairToHost(positional[0], static_cast<uint16_t>(*port));
    if (!streams) {
        return start.fail(positional[0] + " is not a numeric address (for example 127.0.0.1 or ::1)");
    }
    auto connection = PeerLinkDataConnection::initWithInputStream(streams->input, streams->output);
    connection->peerHost = positional[0];
    connection->peerPort = static_cast<unsigned>(*port);
    connection->setSendingContentType(json ? PeerLinkContentType::json : PeerLinkContentType::keyedArchive);
    auto printer = std::make_shared<Printer>();
    connection->setDelegate(printer);
    connection->openWithTimeout(5.0);

    platform::RunLoop& loop = platform::RunLoop::main();
    if (!loop.runUntil([&] { return connection->isOpen() || printer->closed; }, platform::seconds(5)) || printer->closed) {
        std::cerr << "zelmar-remote-probe: cannot connect to " << positional[0] << " port " << *port << "\n";
        return 1;
    }
    for (const PlistValue& m : messages) {
        PeerLinkError error;
        if (!connection->sendObject(m, &error)) {
            std::cerr << "zelmar-remote-probe: " << error.localizedDescription << "\n";
            return 1;
        }
        std::cout << "sent " << show(m) << std::endl;
    }
    loop.runUntil([&] { return printer->closed; }, platform::seconds(wait < 0 ? 3 : wait));
    connection->close();
    return 0;
}

#pragma once

// The command line of zelmar-remote-probe: its options, and the host, port and messages read from
// the words after them, apart from the program so that they can be read without running it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "helper/network/JSONPlist.h"
#include "helper/network/PeerLinkServer.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"

namespace zelmar::tools {

struct ProbeOptions {
    bool json = false;
    bool serving = false;
    double wait = -1;
    size_t maximumConnections = network::PeerLinkServer::kDefaultMaximumConnections;
    double idleTimeout = network::PeerLinkServer::kDefaultIdleTimeout;
    // Read by checkProbeCommandLine (a client's).
    std::string host;
    uint16_t port = 0;
    std::vector<platform::PlistValue> messages;
};

// The start-up with the program's options; `o` takes their values and must outlive it.
inline platform::ProgramStart probeStart(ProbeOptions& o) {
    platform::ProgramStart start(
        {.name = "zelmar-remote-probe",
         .synopsis = "zelmar-remote-probe [--json] [--wait SECONDS] HOST PORT [MESSAGE...]\n"
                     "       zelmar-remote-probe --serve [--wait SECONDS] [--max-connections N] "
                     "[--idle-timeout SECONDS]",
         .description = "Connects to HOST (a numeric address) and PORT, sends each MESSAGE (a JSON dictionary or\n"
                        "array) as one framed message and prints every message that comes back; with --serve,\n"
                        "listens on 127.0.0.1 and echoes every message it receives.\n",
         .verboseSwitch = true,
         .maxArguments = SIZE_MAX});
    start.flag("--json", "send the messages as JSON instead of keyed archives", &o.json);
    start.flag("--serve", "run the loopback echo server", &o.serving);
    start.seconds("--wait", "SECONDS", "how long to wait for answers (default 3; serving: 60)", &o.wait, 0, 3600);
    start.option("--max-connections", "N", "(--serve) connections served at once, 1 to 100000",
                 [&o](const std::string& v, std::string& why) {
                     auto n = platform::parseUnsigned(v, 1, 100000, &why);
                     if (n) o.maximumConnections = static_cast<size_t>(*n);
                     return n.has_value();
                 });
    start.seconds("--idle-timeout", "SECONDS", "(--serve) close a connection idle this long, 0 to 86400",
                  &o.idleTimeout, 0, 86400);
    return start;
}

// Reads the words after the options (a client's host, port and messages); answers the exit
// status of a bad command line, or nothing.
inline std::optional<int> checkProbeCommandLine(const platform::ProgramStart& start, ProbeOptions& o) {
    const std::vector<std::string>& positional = start.arguments();
    if (o.serving) {
        if (!positional.empty()) return start.fail("--serve takes no host, port or messages");
        return std::nullopt;
    }
    if (positional.size() < 2)
        return start.fail(positional.empty() ? "a host and a port are needed" : "a port is needed");
    std::string why;
    const auto port = platform::parseUnsigned(positional[1], 1, 65535, &why);
    if (!port) return start.fail("bad port \"" + positional[1] + "\": " + why);
    o.host = positional[0];
    o.port = static_cast<uint16_t>(*port);
    o.messages.clear();
    for (size_t i = 2; i < positional.size(); ++i) {
        const std::string& text = positional[i];
        std::string error;
        auto value = network::plistFromJSONText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &error);
        if (!value)
            return start.fail("message " + std::to_string(i - 1) + " is not a JSON dictionary or array: " + error);
        o.messages.push_back(std::move(*value));
    }
    return std::nullopt;
}

}  // namespace zelmar::tools

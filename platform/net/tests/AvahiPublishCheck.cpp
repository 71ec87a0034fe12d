// Publishes one service through the Avahi daemon and keeps it published until standard input
// closes or a minute has passed. Used by the network-namespace test; prints "published NAME"
// once the daemon has accepted the registration, or "failed: REASON".
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/net/AvahiNetServicePublisher.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;

int main(int argc, char** argv) {
    ProgramStart start({.name = "zelmar_avahi_publish_check",
                        .synopsis = "zelmar_avahi_publish_check PORT TXT-NAME",
                        .minArguments = 2,
                        .maxArguments = 2});
    if (auto exit = start.parse(argc, argv)) return *exit;
    std::string why;
    const auto port = parseUnsigned(start.arguments()[0], 1, 65535, &why);
    if (!port) return start.fail("bad port \"" + start.arguments()[0] + "\": " + why);
    const std::string txtName = start.arguments()[1];
    RunLoop& loop = RunLoop::main();
    AvahiNetServicePublisher publisher;
    auto service = publisher.makeService("", "_ZelmarRemote._tcp.", "", static_cast<int>(*port));
    int status = -1;
    service->setDelegate({[&](NetService& s) { std::cout << "published " << s.name() << std::endl; },
                          [&](NetService&, const std::string& e) {
                              std::cout << "failed: " << e << std::endl;
                              status = 1;
                          },
                          nullptr});
    service->setTXTRecordData(*dataFromTXTRecordDictionary(PlistDictionary{{"ID", "ZelmarThunderboltDevice:FacetC2"}}));
    service->publish();
    auto stdinWatch = loop.watch(0, FdWatcher::Readable, [&](unsigned) {
        char c;
        if (read(0, &c, 1) <= 0) status = 0;
    });
    // A TXT change on the running service is published at once.
    auto later = loop.after(seconds(0.5), [&] {
        service->setTXTRecordData(
            *dataFromTXTRecordDictionary(PlistDictionary{{"ID", "ZelmarThunderboltDevice:FacetC2"}, {"name", txtName}}));
    });
    loop.runUntil([&] { return status >= 0; }, seconds(60));
    stdinWatch->cancel();
    service->stop();
    return status < 0 ? 0 : status;
}

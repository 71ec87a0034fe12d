// Publishes one service through the Avahi daemon and keeps it published until standard input
// closes or a minute has passed. Used by the network-namespace test; prints "published NAME"
// once the daemon has accepted the registration, or "failed: REASON".
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/net/AvahiNetServicePublisher.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zelmar_avahi_publish_check PORT TXT-NAME\n";
        return 64;
    }
    RunLoop& loop = RunLoop::main();
    AvahiNetServicePublisher publisher;
    auto service = publisher.makeService("", "_ZelmarRemote._tcp.", "", std::stoi(argv[1]));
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
            *dataFromTXTRecordDictionary(PlistDictionary{{"ID", "ZelmarThunderboltDevice:FacetC2"}, {"name", argv[2]}}));
    });
    loop.runUntil([&] { return status >= 0; }, seconds(60));
    stdinWatch->cancel();
    service->stop();
    return status < 0 ? 0 : status;
}

// zelmar-props: lists the devices and units of the (emulated) audio system, and reads, writes and
// watches any setting by selector, scope and element.

#include <signal.h>

#include <iostream>
#include <string>

#include "emulator/EmbeddedEmulator.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/foundation/QuitOnSignal.h"
#include "tools/zelmar-props/ZelmarProps.h"

int main(int argc, char** argv) {
    platform::ProgramStart start = zelmar::tools::zelmarPropsStart();
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (start.arguments().empty()) return start.fail("a command is needed");
    // watch and meters end on SIGINT, SIGTERM or SIGHUP through their run loop (a signalfd). The
    // signals are blocked before any thread starts, so every thread inherits the block: no other
    // thread takes one (and drops it: a script's background job ignores SIGINT), and none comes
    // too early. Until then (and for the other commands) they end the program at once, status 0.
    if (zelmar::tools::runsUntilInterrupted(start.arguments().front())) platform::blockQuitSignals();
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(start, &error);
    if (!emulator) return start.fail(error);
    return zelmar::tools::runZelmarProps(start.arguments(), std::cout, std::cerr);
}

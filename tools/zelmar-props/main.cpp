// zelmar-props: lists the devices and units of the (emulated) audio system, and reads, writes and
// watches any setting by selector, scope and element.

#include <iostream>
#include <string>

#include "emulator/EmbeddedEmulator.h"
#include "platform/foundation/ProgramStart.h"
#include "tools/zelmar-props/ZelmarProps.h"

int main(int argc, char** argv) {
    platform::ProgramStart start = zelmar::tools::zelmarPropsStart();
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (start.arguments().empty()) return start.fail("a command is needed");
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(start, &error);
    if (!emulator) return start.fail(error);
    return zelmar::tools::runZelmarProps(start.arguments(), std::cout, std::cerr);
}

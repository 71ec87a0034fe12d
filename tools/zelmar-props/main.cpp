// zelmar-props: lists the devices and units of the (emulated) audio system, and reads, writes and
// watches any setting by selector, scope and element.

#include <iostream>

#include "emulator/EmbeddedEmulator.h"
#include "tools/zelmar-props/ZelmarProps.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator) {
        std::cerr << "zelmar-props: " << error << "\n";
        return 2;
    }
    return zelmar::tools::runZelmarProps(args, std::cout, std::cerr);
}

// Zelmar Firmware Updater.

#include <iostream>
#include <string>
#include <vector>

#include "UpdaterCommandLine.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return updater::runUpdaterCommandLine(std::move(args), std::cout, std::cerr);
}

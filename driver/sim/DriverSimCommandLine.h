#pragma once

// The command line of zelmar-driver-sim, apart from the program so that it can be read without
// running it.
#include <cstdint>
#include <string>

#include "emulator/pcie/SimulatedUnitModel.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"

namespace zelmar::driversim {

struct Options {
    std::string modelName = "FacetC";
    uint32_t depth = 24;
    double seconds = 0;
};

// The start-up with the program's options; `o` takes their values and must outlive it.
inline platform::ProgramStart driverSimStart(Options& o) {
    platform::ProgramStart start(
        {.name = "zelmar-driver-sim",
         .synopsis = "zelmar-driver-sim [--model FacetA|FacetB|FacetC|Chorale] [--depth BITS] [--seconds S]",
         .description = "Starts the driver on a simulated unit and prints its registry properties, time stamps,\n"
                        "meters and PSoC notifications until interrupted (or for S seconds).\n"});
    start.option("--model", "MODEL", "the simulated unit: FacetA, FacetB, FacetC or Chorale (default FacetC)",
                 [&o](const std::string& v, std::string& why) {
                     o.modelName = v;
                     why = "FacetA, FacetB, FacetC or Chorale";
                     return ::emulator::SimulatedUnitModel::named(v).has_value();
                 });
    start.unsignedWhole("--depth", "BITS", "sample depth of StartHardware, 1 to 32 (default 24)", &o.depth, 1, 32);
    start.seconds("--seconds", "S", "stop after S seconds (default: run until interrupted)", &o.seconds, 0.001,
                  platform::kLongestDurationSeconds);
    return start;
}

}  // namespace zelmar::driversim

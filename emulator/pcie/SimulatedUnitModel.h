#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// What distinguishes one kind of unit on the bus: its channel and meter counts, its FPGA core
// clock, identification and PCI identity.
struct SimulatedUnitModel {
    std::string name;             // "FacetA", "FacetB", "FacetC", "Chorale"
    uint32_t outputs = 0;         // playback channels
    uint32_t inputs = 0;          // record channels
    uint32_t hardwareMeters = 0;  // the meter count the unit offers (NUM_HOST_METERS bits 0-15)
    bool core125MHz = false;      // GENERAL bit 30
    uint32_t idRegister = 0;      // BAR0 word 0
    uint16_t vendorID = 0x1D4E;
    uint16_t deviceID = 0;
    uint8_t fpgaRevision = 0;     // low byte of configuration word 8
    uint64_t uniqueID = 0;

    // The model of that name (case-insensitive), or nothing.
    static std::optional<SimulatedUnitModel> named(const std::string& name);
    static std::vector<std::string> names();
};

}  // namespace emulator

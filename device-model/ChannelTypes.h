/*
 * Value types that label hardware channels and their I/O modules, with a checked conversion from a
 * raw number to a module kind.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace zelmar {

enum class HardwareChannelType { isAnalog, isDigital, isPlayBack, isMaster, isBlank };
enum class AnalogInputType { isMic, isLine, isInstrument };
enum class OpticalPortFormat { SPDIF, ADAT, SMUX, NA };

// The kind of I/O module that holds a channel, by its raw value.
enum class IOModuleType : uint32_t {
    IOModuleType_none = 0,
    IOModuleType_1 = 1,
    IOModuleType_2 = 2,
    IOModuleType_3 = 3,
    IOModuleType_4 = 4,
    IOModuleType_5 = 5,
    IOModuleType_6 = 6,
    IOModuleType_7 = 7,
    IOModuleType_8 = 8,
    IOModuleType_9 = 9,
    IOModuleType_10 = 10,
    IOModuleType_TestJig = 15,
    IOModuleType_Unknown = 255,
};

// Accepts 0 to 10, 15 and 255; 11 or 200 gives nothing instead of a value that has no enumerator.
// A new module kind needs both its enumerator and a place in this test.
inline std::optional<IOModuleType> ioModuleTypeFromRaw(uint32_t raw) {
    if (raw <= 10 || raw == 15 || raw == 255) return static_cast<IOModuleType>(raw);
    return std::nullopt;
}

const char* hardwareChannelTypeName(HardwareChannelType type);

}  // namespace zelmar

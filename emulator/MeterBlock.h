#pragma once

#include "emulator/Emulator.h"

namespace zelmar::emulator {

// The meter block "ZFmD" of a unit: three 16-bit counts (analog inputs; the other non-blank
// inputs without the master; monitor and output words), 8 unread bytes, then one 16-bit word per
// meter point (14-bit level, bit 15 over). Levels move like programme material, from the clock.
class MeterBlock {
public:
    struct Counts {
        uint16_t firstInputs = 0;
        uint16_t secondInputs = 0;
        uint16_t outputs = 0;  // monitor words, then output channels
        uint16_t mixers = 0;   // two words each
        size_t words() const { return size_t(firstInputs) + secondInputs + outputs + 2u * mixers; }
    };

    // The counts of a unit; `mixers` is the first unit's mixer count (a later unit meters the
    // master's mixes).
    static Counts countsFor(const ModelLayout& layout, int mixers);
    static Bytes build(Emulator& emulator, const EmulatedObject& device, EmulatedUnit& unit);
    // The same block appended to `out` (a buffer used again, tick after tick).
    static void appendTo(Emulator& emulator, const EmulatedObject& device, EmulatedUnit& unit, Bytes& out);
    // The moving level of one word at a time (seconds), without pins.
    static uint16_t movingWord(uint32_t seed, size_t index, double t);
    // sin(2 pi turns), and 10^(dB/20) (0 at or below -128 dB, 1 at or above 0), as the moving
    // words use them: within a millionth of the exact functions.
    static double sinTurns(double turns);
    static double amplitude(double dB);
    static void clearOvers(EmulatedUnit& unit);
};

}  // namespace zelmar::emulator

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelmar::helper::remote_report {

// The remote's 64-byte LED output report (report ID 0). Every byte not named here is 0.
inline constexpr size_t kOutputReportLength = 64;
inline constexpr uint32_t kOutputReportID = 0;
using OutputReport = std::array<uint8_t, kOutputReportLength>;

// Byte positions.
inline constexpr size_t kInputLEDs = 13;  // 13..20: the eight inputs of the current bank
inline constexpr size_t kInputLEDCount = 8;
inline constexpr size_t kMicLED = 21;          // input type mic, phantom power off
inline constexpr size_t kPhantomMicLED = 22;   // input type mic, phantom power on
inline constexpr size_t kLineLED = 23;
inline constexpr size_t kInstrumentLED = 24;
inline constexpr size_t kHP1LED = 25;
inline constexpr size_t kHP2LED = 26;
inline constexpr size_t kMainLED = 27;
inline constexpr size_t kProgrammableLEDs = 28;  // 28..35: the assignable buttons 1 to 8
inline constexpr size_t kProgrammableLEDCount = 8;

// LED values.
inline constexpr uint8_t kLEDOff = 0;
inline constexpr uint8_t kLEDPresent = 2;        // exists, or the selected input's type while the knob is elsewhere
inline constexpr uint8_t kLEDPhantomFocus = 20;  // phantom LED of the input under the knob
inline constexpr uint8_t kLEDFunctionActive = 80;
inline constexpr uint8_t kLEDFocus = 127;        // under the knob
inline constexpr uint8_t kLEDMuted = 132;        // a muted output, knob elsewhere
inline constexpr uint8_t kLEDMutedFocus = 254;   // a muted output under the knob

// Every LED off: sleep, quit and the dark half of the error blink.
constexpr OutputReport allOffReport() { return OutputReport{}; }

// No device bound: only the mic type LED, dimly.
constexpr OutputReport idleReport() {
    OutputReport report{};
    report[kMicLED] = kLEDPresent;
    return report;
}

// The lit half of the error blink: the input, type and output LEDs, but not the phantom LED and
// not the assignable buttons.
constexpr OutputReport blinkFrame() {
    OutputReport report{};
    for (size_t i = kInputLEDs; i <= kMainLED; ++i) {
        if (i != kPhantomMicLED) report[i] = kLEDPresent;
    }
    return report;
}

}  // namespace zelmar::helper::remote_report

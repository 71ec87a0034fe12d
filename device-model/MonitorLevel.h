#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelmar {

class MonitorControl;

// The level mapping of a monitor's knob. The monitor holds its level as an attenuation A in whole
// dB (0 is the loudest) within a range min..max in dB; the knob runs linearly in dB from min
// (position 0) to max (position 1).
struct MonitorLevelRange {
    double min = -64;  // -64..0 while the range does not read
    double max = 0;
    // A range with max <= min, or with an end that is not a finite number, maps no knob position.
    bool usable() const;
    // Where the knob stands for an attenuation: (-A - min) / (max - min); 0 for an unusable range.
    double knobPosition(uint32_t attenuation) const;
    // The level in dB a knob position asks for: min + p * (max - min); nothing for an unusable
    // range or a position that is not a number. The monitor clamps it into the range on writing.
    std::optional<double> levelForKnob(double position) const;
};

// The monitor's range as it reads now, -64..0 while it does not read.
MonitorLevelRange monitorLevelRange(const MonitorControl& monitor);

// The knob's text: -A with its sign ("-32", "0").
std::string monitorLevelText(uint32_t attenuation);

}  // namespace zelmar

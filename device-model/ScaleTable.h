#pragma once

#include <optional>
#include <vector>

namespace zelmar {

// One segment of a piecewise-linear scale between an absolute value and a position 0..1.
struct scaleTableEntry {
    double topAbs = 0;
    double bottomAbs = 0;
    double deltaAbs = 0;
    double topScale = 0;
    double bottomScale = 0;
    double deltaScale = 0;
};

// Absolute value -> position: above the first segment its top position; else the first segment
// (from the top) whose bottom lies strictly below the value; none: the last segment's bottom.
double scalePositionForValue(const std::vector<scaleTableEntry>& table, double value);
// Position -> absolute value, the same way round.
double scaleValueForPosition(const std::vector<scaleTableEntry>& table, double position);

}  // namespace zelmar

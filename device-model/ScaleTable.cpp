/*
 * Converts between absolute values and positions by walking the segments in table order and
 * interpolating linearly, which relies on entries running from the highest down.
 */
#include "device-model/ScaleTable.h"

namespace zelmar {

double scalePositionForValue(const std::vector<scaleTableEntry>& table, double value) {
    if (table.empty()) return 0;
    if (value > table.front().topAbs) return table.front().topScale;
    for (const auto& e : table)
        if (e.bottomAbs < value) return (value - e.bottomAbs) / e.deltaAbs * e.deltaScale + e.bottomScale;
    // An input at or below the lowest bottom fails every strict comparison and ends here.
    return table.back().bottomScale;
}

double scaleValueForPosition(const std::vector<scaleTableEntry>& table, double position) {
    if (table.empty()) return 0;
    if (position > table.front().topScale) return table.front().topAbs;
    for (const auto& e : table)
        if (e.bottomScale < position) return (position - e.bottomScale) / e.deltaScale * e.deltaAbs + e.bottomAbs;
    return table.back().bottomAbs;
}

}  // namespace zelmar

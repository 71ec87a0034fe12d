#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace zelmar::helper::remote_tables {

// Entry `index` of a per-position table, or `fallback` when the table has no such entry.
template <typename T>
T entry(const std::vector<T>& list, int index, T fallback = T{}) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : fallback;
}

// A function code as the device stores it (an unsigned number).
inline int assignedCode(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, static_cast<uint32_t>(std::numeric_limits<int>::max())));
}

}  // namespace zelmar::helper::remote_tables

#pragma once

#include <cstddef>

namespace zelmar::catalogue {

// The longest line of a PSoC image a unit takes in one "ZFFU" packet (a flash row in text is a
// few hundred characters); a line may hold no carriage return or line feed.
inline constexpr size_t kLongestPSoCImageLine = 4096;

}  // namespace zelmar::catalogue

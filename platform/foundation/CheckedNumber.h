#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Numbers read from outside text (command lines, typed values): the whole text must be the number,
// finite, within [min, max]; a whole number must have no fraction. On failure the reason is
// written to `why` as a phrase ("a number from 0 to 60 is needed", "is out of range (1 to 32)").
// Reals take decimal and exponent forms only: "inf", "nan", hexadecimal and blanks are refused.
std::optional<double> parseReal(std::string_view text, double min, double max, std::string* why = nullptr);

// Whole numbers in decimal; with `allowHex`, "0x..." too. Signs are taken only where min < 0.
std::optional<int64_t> parseWhole(std::string_view text, int64_t min, int64_t max, std::string* why = nullptr,
                                  bool allowHex = false);
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t min, uint64_t max, std::string* why = nullptr,
                                      bool allowHex = false);

// The longest duration a program takes from outside: a year. Every time in the project is held in
// 64-bit nanoseconds (good for about 292 years), so a checked duration also leaves room for "now + d".
inline constexpr double kLongestDurationSeconds = 365.0 * 24 * 3600;

// A duration in seconds: finite, from `min` to `max` (at most kLongestDurationSeconds).
std::optional<double> parseSeconds(std::string_view text, double min, double max = kLongestDurationSeconds,
                                   std::string* why = nullptr);

}  // namespace platform

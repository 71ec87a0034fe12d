/*
 * Turns text into numbers, accepting it only when all of it is read and the value lies within the
 * caller's bounds. The two integer forms share parseInteger(), and parseSeconds() is parseReal()
 * with a capped maximum. On failure the result is absent and `why`, if given, receives a message;
 * on success `why` is left as it was.
 */
#include "platform/foundation/CheckedNumber.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <sstream>

namespace platform {

namespace {

// Shows up to twelve significant digits without padding: 0.5 gives "0.5", where std::to_string
// gives "0.500000".
std::string show(double v) {
    std::ostringstream s;
    s.precision(12);
    s << v;
    return s.str();
}

template <typename T>
std::string rangeText(T min, T max) {
    if constexpr (std::is_floating_point_v<T>) return show(min) + " to " + show(max);
    else return std::to_string(min) + " to " + std::to_string(max);
}

void say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// Hex digits after "0x"/"0X" when allowed; the base to read the rest in.
std::string_view takeBase(std::string_view text, bool allowHex, int& base) {
    base = 10;
    // More than two characters are needed, so "0x" alone stays decimal and is refused later at its
    // "x".
    if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        return text.substr(2);
    }
    return text;
}

// Reads the sign, then the magnitude as a uint64_t, which is wide enough for both types, and
// applies sign and bounds last. The sign comes before the base: with allowHex, "-0x10" is -16.
template <typename T>
std::optional<T> parseInteger(std::string_view text, T min, T max, std::string* why, bool allowHex) {
    const std::string_view original = text;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        // Where the minimum is not negative a minus is refused at once, "-0" included.
        if (min >= 0 && text[0] == '-') {
            say(why, "a whole number from " + rangeText(min, max) + " is needed");
            return std::nullopt;
        }
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    std::string_view digits = takeBase(text, allowHex, base);
    // from_chars takes no sign of its own here: the digits must start at once.
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0]))) {
        say(why, "a whole number from " + rangeText(min, max) + " is needed");
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // Digits beyond 2^64 - 1 end here. The message quotes the text as given, with its sign and
    // prefix.
    if (ec == std::errc::result_out_of_range) {
        say(why, std::string(original) + " is out of range (" + rangeText(min, max) + ")");
        return std::nullopt;
    }
    // from_chars stops at the first character it cannot use, so "12x" reads as 12 and only the end
    // check refuses it. A letter that passed isxdigit, such as "a" in base 10, fails here too.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        say(why, "a whole number from " + rangeText(min, max) + " is needed");
        return std::nullopt;
    }
    bool inRange = false;
    T value{};
    if constexpr (std::is_signed_v<T>) {
        // A negative int64_t reaches one further than a positive one: the lowest value has
        // magnitude 2^63, which is INT64_MAX + 1.
        const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        if (magnitude <= limit) {
            // Negated while still unsigned, where wraparound is defined: 5 becomes 2^64 - 5, which
            // converts to -5. Negating after the conversion would overflow for 2^63.
            value = negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
            inRange = value >= min && value <= max;
        }
    } else {
        value = magnitude;
        inRange = (!negative || magnitude == 0) && value >= min && value <= max;
    }
    if (!inRange) {
        say(why, std::string(original) + " is out of range (" + rangeText(min, max) + ")");
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> parseReal(std::string_view text, double min, double max, std::string* why) {
    const auto needed = [&] { say(why, "a number from " + rangeText(min, max) + " is needed"); };
    std::string_view digits = text;
    // from_chars does not accept a leading plus.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    // Only digits, a point, a sign and an exponent: no "inf", "nan" or hexadecimal forms.
    if (digits.empty() || digits.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
        needed();
        return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    // "1e999" ends here: well formed, but more than a double holds.
    if (ec == std::errc::result_out_of_range) {
        say(why, std::string(text) + " is out of range (" + rangeText(min, max) + ")");
        return std::nullopt;
    }
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        needed();
        return std::nullopt;
    }
    if (value < min || value > max) {
        say(why, std::string(text) + " is out of range (" + rangeText(min, max) + ")");
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> parseWhole(std::string_view text, int64_t min, int64_t max, std::string* why, bool allowHex) {
    return parseInteger<int64_t>(text, min, max, why, allowHex);
}

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t min, uint64_t max, std::string* why,
                                      bool allowHex) {
    return parseInteger<uint64_t>(text, min, max, why, allowHex);
}

std::optional<double> parseSeconds(std::string_view text, double min, double max, std::string* why) {
    // The lower of the two maximums is also the one the message names.
    return parseReal(text, min, std::min(max, kLongestDurationSeconds), why);
}

}  // namespace platform

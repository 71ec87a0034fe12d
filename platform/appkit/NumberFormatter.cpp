/*
 * Formats and parses decimal numbers with std::to_chars and std::from_chars, which ignore the
 * locale: formatting rounds before it trims zeros, and parsing checks the spelling before it
 * converts, rounds and applies the bounds.
 */
#include "platform/appkit/NumberFormatter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace appkit {

std::string NumberFormatter::stringFromNumber(double value) const {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+∞" : "-∞";
    int digits = numberStyle == NumberStyle::None ? 0 : std::clamp(maximumFractionDigits, 0, 15);
    const int minDigits = std::clamp(minimumFractionDigits, 0, digits);
    const double scale = std::pow(10.0, digits);
    double rounded = std::round(value * scale) / scale;  // half away from zero
    if (rounded == 0) rounded = 0;                        // no "-0"
    // The largest double has 309 integer digits; with sign, point and 15 decimals that is 326
    // characters.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, digits);
    std::string s(buf, res.ptr);
    if (digits > 0) {
        size_t dot = s.find('.');
        // With three digits and a minimum of one, 2.5 is written "2.500" and cut to "2.5"; with a
        // minimum of zero, "2.000" loses its point as well.
        size_t keep = dot + 1 + static_cast<size_t>(minDigits);
        while (s.size() > keep && s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

std::optional<double> NumberFormatter::numberFromString(const std::string& text) const {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0 || i != text.size()) return std::nullopt;
    double v = 0;
    // from_chars() takes no leading plus sign. text[0] exists because at least one digit was
    // counted.
    const char* begin = text.c_str() + (text[0] == '+' ? 1 : 0);
    if (std::from_chars(begin, text.c_str() + text.size(), v).ec != std::errc()) return std::nullopt;
    if (!std::isfinite(v)) return std::nullopt;
    // Rounding precedes the bounds, so "0.5" passes a minimum of 1 in this style.
    if (numberStyle == NumberStyle::None) v = std::round(v);
    if (minimum && v < *minimum) return std::nullopt;
    if (maximum && v > *maximum) return std::nullopt;
    return v;
}

}  // namespace appkit

/*
 * Turns levels into display text, by explicit rounding or through the platform's number formatter.
 */
#include "control/binding/ValueTexts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/appkit/NumberFormatter.h"

namespace zelmar {

std::string wholeText(double level) {
    // Infinity and NaN have no int64_t value to cast to.
    if (!std::isfinite(level)) return tenthText(level);
    return std::to_string(static_cast<int64_t>(std::round(level)));
}

std::string tenthText(double level) {
    if (std::isnan(level)) return "NaN";
    if (std::isinf(level)) return level > 0 ? "+\u221e" : "-\u221e";
    // Rounding first settles the halves: 3.25 gives 32.5, then 33, and prints as "3.3".
    double tenth = std::round(level * 10) / 10;
    if (tenth == 0) tenth = 0;  // no "-0.0"
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", tenth);
    return text;
}

std::string typedLevelText(double level) {
    appkit::NumberFormatter formatter;
    formatter.numberStyle = appkit::NumberStyle::Decimal;
    formatter.maximumFractionDigits = 1;
    return formatter.stringFromNumber(level);
}

}  // namespace zelmar

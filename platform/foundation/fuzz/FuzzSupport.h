#pragma once

// Shared by the libFuzzer harnesses: the environment a harness runs in, and a comparison of
// property-list values that reads a round trip the way the formats allow.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace zelmar::fuzz {

// Views draw off screen, resources come from the source tree, and no shared audio server that a
// developer runs is ever met (the socket path is private to this process).
inline void prepareEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef ZELMAR_SOURCE_RESOURCES
    setenv("ZELMAR_RESOURCES", ZELMAR_SOURCE_RESOURCES, 0);
#endif
    const std::string socket =
        "/tmp/zelmar-fuzz-" + std::to_string(getuid()) + "-" + std::to_string(getpid()) + "/emulator.sock";
    setenv("ZELMAR_EMULATOR_SOCKET", socket.c_str(), 1);
}

// A scratch folder of this process in the temporary folder ("zelmar-fuzz-<name>-<pid>"), made
// now and removed when the harness ends.
inline std::filesystem::path scratchFolder(const std::string& name) {
    static std::vector<std::filesystem::path> made;
    auto folder = std::filesystem::temp_directory_path() / ("zelmar-fuzz-" + name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    if (made.empty()) {
        std::atexit([] {
            std::error_code ec;
            for (const auto& f : made) std::filesystem::remove_all(f, ec);
        });
    }
    made.push_back(folder);
    return folder;
}

// Equal, with NaN equal to NaN. Dates: with `wholeSecondDates` they compare to the second (the XML
// form writes whole seconds, rounded toward zero); else to within two microseconds (a date is
// written rounded to the microsecond, and the property-list library reads the binary form's
// fraction back rounded toward zero, a microsecond less at worst), and within the first second
// before 2001, where the library loses the sign of the fraction, by size alone.
inline bool sameValue(const platform::PlistValue& a, const platform::PlistValue& b, bool wholeSecondDates) {
    using T = platform::PlistValue::Type;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case T::Real: {
        const double x = *a.real(), y = *b.real();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case T::Date: {
        const double x = a.date()->secondsSince2001, y = b.date()->secondsSince2001;
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        if (wholeSecondDates) return std::trunc(x) == std::trunc(y);
        constexpr double kWithin = 2e-6;
        if (x > -1 && x < 0) return std::fabs(std::fabs(x) - std::fabs(y)) <= kWithin;
        return std::fabs(x - y) <= kWithin;
    }
    case T::Array: {
        const auto& p = *a.array();
        const auto& q = *b.array();
        if (p.size() != q.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (!sameValue(p[i], q[i], wholeSecondDates)) return false;
        return true;
    }
    case T::Dictionary: {
        const auto& p = *a.dictionary();
        const auto& q = *b.dictionary();
        if (p.size() != q.size()) return false;
        for (const auto& [key, value] : p) {
            const platform::PlistValue* other = q.find(key);
            if (!other || !sameValue(value, *other, wholeSecondDates)) return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

}  // namespace zelmar::fuzz

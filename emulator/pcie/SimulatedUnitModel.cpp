/*
 * Keeps the table of known unit models and finds them by name; the table is built anew for each
 * call, so callers get copies of their own.
 */
#include "emulator/pcie/SimulatedUnitModel.h"

#include <algorithm>
#include <cctype>

namespace emulator {

namespace {
std::string lower(std::string s) {
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<SimulatedUnitModel> all() {
    // Values are matched to the struct's fields by position, so a reordered field there needs the
    // same change here.
    return {
        {"FacetA", 24, 14, 48, false, 0x46410002, 0x1D4E, 0x0A02, 0x17, 0x00000A0200C0FFEEull},
        {"FacetB", 24, 16, 52, false, 0x46420002, 0x1D4E, 0x0B02, 0x17, 0x00000B0200C0FFEEull},
        {"FacetC", 24, 20, 58, false, 0x46430002, 0x1D4E, 0x0C02, 0x17, 0x00000C0200C0FFEEull},
        {"Chorale", 36, 34, 86, true, 0x43480002, 0x1D4E, 0x0D02, 0x21, 0x00000D02DEADBEEFull},
    };
}
}  // namespace

std::optional<SimulatedUnitModel> SimulatedUnitModel::named(const std::string& name) {
    for (auto& m : all()) {
        if (lower(m.name) == lower(name)) return m;
    }
    return std::nullopt;
}

std::vector<std::string> SimulatedUnitModel::names() {
    std::vector<std::string> out;
    for (auto& m : all()) out.push_back(m.name);
    return out;
}

}  // namespace emulator

/*
 * Turns a one-line scenario text into a Scenario and writes its units back as text.
 * scenarioFromArguments picks the source of the text and hands it to parse, which cuts off and
 * checks the options first, then splits the rest into systems and units and looks each unit up in
 * the model table. A failure at any step answers an empty optional, with the reason in error when
 * the caller passed a pointer.
 */
#include "emulator/Scenario.h"

#include "catalogue/ModelTable.h"
#include "catalogue/ZelmarModel.h"

#include <cstdlib>

namespace zelmar::emulator {

using catalogue::ZelmarModel;

namespace {

// A unit is named by its model's key ("FacetA", "Chorale") or the end of its model UID ("FacetA2",
// "Chorale2"); models without a key are not emulated.
std::optional<ZelmarModel> modelNamed(const std::string& name) {
    // The comparison is exact, including upper and lower case, and the first match in table order
    // wins.
    for (const auto& m : catalogue::kModels) {
        if (m.updaterName.empty()) continue;
        // Without a colon find gives npos, and npos + 1 wraps to 0, so the whole UID is compared.
        const auto uid = m.modelUID.substr(m.modelUID.find(':') + 1);
        if (name == m.updaterName || name == uid) return m.model;
    }
    return std::nullopt;
}

// The names a scenario knows its units by: each key of the model table.
std::string knownUnitNames() {
    std::string known;
    for (const auto& m : catalogue::kModels) {
        if (m.updaterName.empty()) continue;
        if (!known.empty()) known += ", ";
        known += m.updaterName;
    }
    return known;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result therefore has at least one entry, and a stray comma or plus reaches modelNamed as an
// empty name instead of vanishing.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return out;
}

}  // namespace

Scenario Scenario::defaultScenario() {
    Scenario scenario;
    scenario.systems = {{ZelmarModel::FacetC}};
    return scenario;
}

std::optional<Scenario> Scenario::parse(const std::string& textIn, std::string* error) {
    Scenario scenario;
    std::string text = textIn;
    // "FacetA+FacetB;offline=2" leaves "FacetA+FacetB" in text and "offline=2" as the single
    // option. The options must be copied out before text is shortened.
    if (auto semi = text.find(';'); semi != std::string::npos) {
        const auto options = split(text.substr(semi + 1), ';');
        text = text.substr(0, semi);
        for (const auto& option : options) {
            if (option == "noother") {
                scenario.otherMakerDevice = false;
            } else if (option == "mismatch") {
                scenario.firmwareMismatch = true;
            } else if (option == "otherdefaults") {
                scenario.defaultsOnOtherDevice = true;
            } else if (option == "extremes") {
                scenario.extremes = true;
            } else if (option == "notalkback") {
                scenario.talkbackSourcesPublished = false;
            } else if (option.rfind("offline=", 0) == 0) {
                const std::string number = option.substr(8);
                size_t k = 0;
                // Two digits at most keep stoul from throwing. Malformed numbers leave k at 0, so
                // they share the error for "offline=0".
                const bool digits = !number.empty() && number.size() <= 2 &&
                                    number.find_first_not_of("0123456789") == std::string::npos;
                if (digits) k = std::stoul(number);
                if (k == 0) {
                    if (error) *error = "offline= needs a unit number from 1, for example offline=2";
                    return std::nullopt;
                }
                scenario.offlineUnit = k - 1;
            } else {
                if (error)
                    *error = "unknown scenario option \"" + option +
                             "\" (known: noother, mismatch, otherdefaults, notalkback, extremes, offline=K)";
                return std::nullopt;
            }
        }
        // Checked after the loop, so the order in which the two options are written does not
        // matter.
        if (scenario.defaultsOnOtherDevice && !scenario.otherMakerDevice) {
            if (error) *error = "otherdefaults needs the other maker's device (leave out noother)";
            return std::nullopt;
        }
    }
    // Has to return before the unit check at the end, which calls front() on systems and needs at
    // least one.
    if (text == "none") {
        if (scenario.offlineUnit) {
            if (error) *error = "offline= names a unit, and there is none";
            return std::nullopt;
        }
        return scenario;
    }
    if (text.empty()) {
        if (error) *error = "empty scenario";
        return std::nullopt;
    }
    for (const auto& systemText : split(text, ',')) {
        std::vector<ZelmarModel> units;
        for (const auto& unitText : split(systemText, '+')) {
            auto model = modelNamed(unitText);
            if (!model) {
                if (error) *error = "unknown unit \"" + unitText + "\" (known: " + knownUnitNames() + ")";
                return std::nullopt;
            }
            units.push_back(*model);
        }
        // The limit counts the units of one system, not of the whole scenario.
        if (units.size() > 8) {
            if (error) *error = "at most 8 units in one system";
            return std::nullopt;
        }
        scenario.systems.push_back(std::move(units));
    }
    // "FacetA+FacetB;offline=3" stores 2, which is not below the size 2, so it fails; the message
    // adds the 1 back.
    if (scenario.offlineUnit && *scenario.offlineUnit >= scenario.systems.front().size()) {
        if (error) *error = "offline=" + std::to_string(*scenario.offlineUnit + 1) + " names no unit of the first system";
        return std::nullopt;
    }
    return scenario;
}

// Options are left out, so parsing this text again gives the same systems but default options. A
// unit entered as "Chorale2" comes back under its key.
std::string Scenario::describe() const {
    if (systems.empty()) return "none";
    std::string s;
    for (size_t i = 0; i < systems.size(); ++i) {
        if (i) s += ",";
        for (size_t u = 0; u < systems[i].size(); ++u) {
            if (u) s += "+";
            s += std::string(catalogue::modelInfo(systems[i][u]).updaterName);
        }
    }
    return s;
}

// Only the first --emulate is used and removed; a later one stays in args. An empty ZELMAR_EMULATE
// counts as unset, while an empty "--emulate=" goes to parse and fails.
std::optional<Scenario> scenarioFromArguments(std::vector<std::string>& args, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        size_t count = 0;
        if (args[i] == "--emulate") {
            if (i + 1 >= args.size()) {
                if (error) *error = "--emulate needs a value, for example FacetC or Chorale2+Chorale2";
                return std::nullopt;
            }
            value = args[i + 1];
            count = 2;
        } else if (args[i].rfind("--emulate=", 0) == 0) {
            value = args[i].substr(10);
            count = 1;
        } else {
            continue;
        }
        // Erasing shifts the later arguments, which is harmless because the function returns at
        // once. It happens before parsing, so a bad value is removed too.
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + count));
        return Scenario::parse(value, error);
    }
    if (const char* env = std::getenv("ZELMAR_EMULATE"); env && *env) return Scenario::parse(env, error);
    return Scenario::defaultScenario();
}

}  // namespace zelmar::emulator

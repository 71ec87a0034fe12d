#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelmar::catalogue {
enum class ZelmarModel;  // catalogue/ZelmarModel.h
}  // namespace zelmar::catalogue

namespace zelmar::emulator {

// What is connected to the emulated audio server.
//
// Text form (ZELMAR_EMULATE or --emulate): systems separated by ",", the units of one system
// joined by "+", each unit a model name: FacetA, FacetB, FacetC, Chorale (or Chorale2).
// "none" connects no system. Examples: "FacetC", "FacetA+FacetB", "Chorale2+Chorale2",
// "FacetC,FacetA" (two systems). Options follow, each after a ";":
//   noother        no input-capable device of another maker (otherwise it is always there);
//   mismatch       the first system's version information reports a firmware mismatch, until
//                  an update has given each of its units the updater's images;
//   otherdefaults  the system's default input and output devices are the other maker's device;
//   notalkback     the talkback sources stay empty, as before Facet Helper has published its
//                  talkback devices (otherwise they list every input-capable device);
//   offline=K      the K-th unit (from 1) of the first system starts offline.
// For example "FacetA+FacetB;mismatch", "FacetC;otherdefaults" or "FacetA+FacetB;offline=2".
struct Scenario {
    std::vector<std::vector<catalogue::ZelmarModel>> systems;
    bool otherMakerDevice = true;
    bool firmwareMismatch = false;
    bool defaultsOnOtherDevice = false;
    bool talkbackSourcesPublished = true;
    std::optional<size_t> offlineUnit;  // 0-based, in the first system
    // Every channel named as long as a user may name it, gains, trims and monitor levels at
    // the ends of their ranges: the texts the windows show at their longest.
    bool extremes = false;

    static Scenario defaultScenario();  // one Facet C
    // Answers nothing and explains why in `error` when the text names no known model.
    static std::optional<Scenario> parse(const std::string& text, std::string* error = nullptr);
    std::string describe() const;
};

// The scenario from "--emulate UNITS" in the arguments (removed from them), else ZELMAR_EMULATE,
// else the default. A bad text is reported in `error` and answers nothing.
std::optional<Scenario> scenarioFromArguments(std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace zelmar::emulator

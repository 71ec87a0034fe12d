#pragma once

// The firmware updater's vocabulary: models, kinds of firmware part, the part numberings of the
// units, the three-byte version record, the state of an image transfer, and the module settings.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/ModelTable.h"

namespace updater {

enum class FacetsModel { facetA = 0, facetB = 1, facetC = 2, chorale = 3 };

// Names every updater model: one added to the enum and not here is a warning (-Wswitch), an error
// in every build of the project.
constexpr bool isFacetsModel(FacetsModel model) {
    switch (model) {
    case FacetsModel::facetA:
    case FacetsModel::facetB:
    case FacetsModel::facetC:
    case FacetsModel::chorale: return true;
    }
    return false;
}

// Each updater model's model in the catalogue, whose table gives its names and model UID: one row
// per updater model, in the enum's order (checked below).
inline constexpr std::pair<FacetsModel, zelmar::catalogue::ZelmarModel> kFacetsModels[] = {
    {FacetsModel::facetA, zelmar::catalogue::ZelmarModel::FacetA},
    {FacetsModel::facetB, zelmar::catalogue::ZelmarModel::FacetB},
    {FacetsModel::facetC, zelmar::catalogue::ZelmarModel::FacetC},
    {FacetsModel::chorale, zelmar::catalogue::ZelmarModel::Chorale2},
};
static_assert(zelmar::catalogue::oneRowPerValue(kFacetsModels, [](const auto& row) { return row.first; }, isFacetsModel),
              "one row per updater model, in the enum's order");

constexpr const zelmar::catalogue::ModelInfo& modelInfo(FacetsModel model) {
    return zelmar::catalogue::modelInfo(kFacetsModels[static_cast<std::size_t>(model)].second);
}

// The updater model of a unit with this model UID; absent for a model the updater does not update.
constexpr std::optional<FacetsModel> facetsModelForUID(std::string_view modelUID) {
    for (const auto& [facets, zelmarModel] : kFacetsModels)
        if (zelmar::catalogue::modelInfo(zelmarModel).modelUID == modelUID) return facets;
    return std::nullopt;
}

enum class FacetFirmwareType { Hardware = 0, PSoC = 1, FPGA = 2, Resource = 3 };

// The updater's numbering of the firmware parts of a unit.
enum class FacetsFirmwareIndex { MainHardware = 0, MainPSoC = 1, MainFPGA = 2, MainResource = 3 };

// The larger interface's numbering of its version elements.
enum class ChoraleFirmwareIndex { MainPSoC = 0, MainFPGA = 1, MainHardware = 2, MainResource = 3 };

// The larger interface's numbering of its update elements (no hardware entry).
enum class ChoraleUpdateFirmwareIndex { MainPSoC = 0, MainResource = 1, MainFPGA = 2 };

template <typename E>
constexpr int rawValue(E e) {
    return static_cast<int>(e);
}

std::optional<FacetsFirmwareIndex> facetsFirmwareIndexFromRaw(int raw);
std::optional<ChoraleFirmwareIndex> choraleFirmwareIndexFromRaw(int raw);
std::optional<ChoraleUpdateFirmwareIndex> choraleUpdateFirmwareIndexFromRaw(int raw);

// The index of the same name as the kind of part; defined for all four kinds.
FacetsFirmwareIndex facetsFirmwareIndexForType(FacetFirmwareType type);

// "Hardware", "PSoC", "FPGA" or "Resource".
std::string descriptionForFirmware(FacetFirmwareType type);

// A firmware version as the unit and the version list give it.
struct ZelmarVersionInfo {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t build = 0;
    bool operator==(const ZelmarVersionInfo&) const = default;
};

// A version as the updater shows it, in its window and on the command line alike: the PSoC program
// in the long form ("%X.%X.%X" of major, minor and build), the FPGA and resource images in the short
// form ("%X" of the minor field alone); "TBD" for a version that is not known.
std::string longVersionText(const std::optional<ZelmarVersionInfo>& version);
std::string shortVersionText(const std::optional<ZelmarVersionInfo>& version);
std::string versionText(FacetFirmwareType type, const std::optional<ZelmarVersionInfo>& version);

// The state of one image transfer as the unit reports it.
enum ZelmarProgressStatus : int32_t {
    eZelmarProgressStatus_Idle = 0,
    eZelmarProgressStatus_InProgress = 1,
    eZelmarProgressStatus_Done = 2,
    eZelmarProgressStatus_Failed = 3,
    eZelmarProgressStatus_Invalid = 4,
};

// The diagnostic hook of the updater. The texts handed to it are traces of view changes, scans
// and update phases; they go nowhere unless a sink is installed (the command-line front's
// --verbose, and tests that watch the engine).
void myprint(const std::string& text);
using MyprintSink = std::function<void(const std::string&)>;
// Installs a sink; answers the previous one. Safe from any thread.
MyprintSink setMyprintSink(MyprintSink sink);

// Pause after each image packet, in microseconds.
inline constexpr uint32_t CORE_AUDIO_WRITE_DATA_SLEEP_INTERVAL_IN_US = 11000;

// When true the update engine reports progress without transferring images.
inline constexpr bool SIMULATE_UPDATE = false;

// The action the user must take between two update phases.
enum class requiredUserAction { replugThunderbolt };

}  // namespace updater

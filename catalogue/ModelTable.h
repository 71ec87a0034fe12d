#pragma once

// The model table: each model's identifier, names and mixer count, the system device's identifier,
// and where each firmware part lives on a unit.

#include <cstdint>
#include <optional>
#include <string_view>

#include "catalogue/ZelmarModel.h"

namespace zelmar::catalogue {

struct ModelInfo {
    ZelmarModel model;
    std::string_view modelUID;
    std::string_view displayName;  // friendly name
    std::string_view updaterName;  // firmware version list key, snapshot template key part
    int mixerCount;
    int listPosition;  // where the applications' device lists ask for it (zelmarUnitModelUIDs), from 1; 0: never
    int imageModel;    // the model byte of its firmware images (updater/tools/make_firmware_images.py)
};

inline constexpr std::string_view kSystemDeviceModelUID = "Facet-Chorale Thunderbolt System";
inline constexpr std::string_view kFirmwareUpdaterBundleID = "com.zelmarworks.Zelmar-Thunderbolt-Firmware-Updater";

// The model UIDs the units answer ("muid").
inline constexpr std::string_view kFacetAModelUID = "ZelmarThunderboltDevice:FacetA2";
inline constexpr std::string_view kFacetBModelUID = "ZelmarThunderboltDevice:FacetB2";
inline constexpr std::string_view kFacetCModelUID = "ZelmarThunderboltDevice:FacetC2";
inline constexpr std::string_view kCantataXModelUID = "ZelmarThunderboltDevice:CantataX";
inline constexpr std::string_view kChorale2ModelUID = "ZelmarThunderboltDevice:Chorale2";

// One row per model, in the enum's order (checked below).
inline constexpr ModelInfo kModels[] = {
    {ZelmarModel::FacetA, kFacetAModelUID, "Facet A", "FacetA", 3, 3, 0},
    {ZelmarModel::FacetB, kFacetBModelUID, "Facet B", "FacetB", 4, 2, 1},
    {ZelmarModel::FacetC, kFacetCModelUID, "Facet C", "FacetC", 5, 1, 2},
    {ZelmarModel::CantataX, kCantataXModelUID, "Cantata I/O", "", 5, 0, 4},
    {ZelmarModel::Chorale2, kChorale2ModelUID, "Chorale", "Chorale", 4, 4, 3},
};
static_assert(oneRowPerModel(kModels), "one row per model, in the enum's order");

constexpr const ModelInfo& modelInfo(ZelmarModel model) { return rowOf(kModels, model); }

constexpr std::optional<ZelmarModel> modelForUID(std::string_view uid) {
    for (const auto& m : kModels)
        if (m.modelUID == uid) return m.model;
    return std::nullopt;
}

// Firmware parts and their "ZFt1" / "ZFFU" unit elements (0 = the part has none).
struct FirmwareElements {
    uint32_t version;  // "ZFt1" u(k)
    uint32_t update;   // "ZFFU" u(k)
};

// Where each firmware part lives on a unit of each model, in the order of FirmwarePart: main
// hardware, PSoC, FPGA, resources.
struct FirmwareLayout {
    ZelmarModel model;
    FirmwareElements parts[4];
};
inline constexpr FirmwareLayout kFirmwareLayouts[] = {
    {ZelmarModel::FacetA, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {ZelmarModel::FacetB, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {ZelmarModel::FacetC, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {ZelmarModel::CantataX, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {ZelmarModel::Chorale2, {{3, 0}, {1, 1}, {2, 3}, {4, 2}}},
};
static_assert(oneRowPerModel(kFirmwareLayouts), "one row per model, in the enum's order");

constexpr FirmwareElements firmwareElements(ZelmarModel model, FirmwarePart part) {
    const auto& parts = rowOf(kFirmwareLayouts, model).parts;
    switch (part) {
    case FirmwarePart::MainHardware: return parts[0];
    case FirmwarePart::MainPSoC: return parts[1];
    case FirmwarePart::MainFPGA: return parts[2];
    case FirmwarePart::MainResource: return parts[3];
    }
    return {0, 0};
}

}  // namespace zelmar::catalogue

#pragma once

// What the views of Zelmar Control show for each model beside the catalogue's names: its picture,
// and the snapshot window's header. The device sidebar, the Essentials window and the snapshot
// window read them here; names and keys are the catalogue's (catalogue/ModelTable.h).

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/ModelTable.h"

namespace zelmar {

struct ModelPicture {
    catalogue::ZelmarModel model;
    std::string_view icon;  // the toolkit image of the model
};

// One row per model, in the enum's order.
inline constexpr ModelPicture kModelPictures[] = {
    {.model = catalogue::ZelmarModel::FacetA, .icon = "facet-a-icon"},
    {.model = catalogue::ZelmarModel::FacetB, .icon = "facet-b-icon"},
    {.model = catalogue::ZelmarModel::FacetC, .icon = "facet-c-icon"},
    {.model = catalogue::ZelmarModel::CantataX, .icon = "cantata-icon"},
    {.model = catalogue::ZelmarModel::Chorale2, .icon = "chorale-control-icon"},
};
static_assert(catalogue::oneRowPerModel(kModelPictures), "one picture per model, in the enum's order");

// The model's picture ("facet-a-icon").
constexpr std::string_view modelIcon(catalogue::ZelmarModel model) { return catalogue::rowOf(kModelPictures, model).icon; }

// The snapshot window's header of a unit: its model's friendly name and picture, whatever name the
// unit reports (the larger unit names itself "Chorale 6QW", for one). Absent for a model without
// snapshot templates (no key in the model table).
struct ModelHeader {
    std::string label;
    std::string icon;
};
inline std::optional<ModelHeader> templateHeader(catalogue::ZelmarModel model) {
    const auto& info = catalogue::modelInfo(model);
    if (info.updaterName.empty()) return std::nullopt;
    return ModelHeader{std::string(info.displayName), std::string(modelIcon(model))};
}

}  // namespace zelmar

#pragma once

// What the applications do differently from one model to another, one row per model: a model
// added to the family fails the build until its row says how each of these goes for it.

#include <cstdint>
#include <optional>

#include "catalogue/ZelmarModel.h"

namespace zelmar::catalogue {

struct ModelFacts {
    ZelmarModel model;
    // The choice of the soft limit's menu that switches it on.
    uint32_t softLimitOnChoice;
    // The output elements of the main and the auxiliary reference levels.
    uint32_t mainRefLevelElement;
    uint32_t auxRefLevelElement;
    // Which monitors besides the main output and headphone 1 have meters.
    bool hp2Meters;
    bool altOutMeters;
    // In a system of several units: the unit keeps its first two digital outputs, and its first
    // two digital inputs are listed among the mixer's analog inputs.
    bool digitalPairInMultiUnit;
    // The first of two inputs that are always a stereo pair (0: none).
    uint32_t fixedPairInput;
    // The main output mode in which the Essentials window shows the alternate output in the main
    // output's place (0: none).
    uint32_t alternateInMainSlotMode;
};

inline constexpr ModelFacts kModelFacts[] = {
    {ZelmarModel::FacetA, 1, 1, 3, false, false, false, 0, 0},
    {ZelmarModel::FacetB, 1, 1, 3, true, false, false, 0, 0},
    {ZelmarModel::FacetC, 1, 1, 3, true, true, false, 0, 2},
    {ZelmarModel::CantataX, 5, 1, 3, false, false, false, 0, 0},
    {ZelmarModel::Chorale2, 1, 0, 0, true, false, true, 9, 0},
};
static_assert(oneRowPerModel(kModelFacts), "one row per model, in the enum's order");

// The facts of a unit whose model is not known: those of the smallest unit, without meters or
// pairs of its own.
inline constexpr ModelFacts kUnknownModelFacts{ZelmarModel::FacetA, 1, 1, 3, false, false, false, 0, 0};

constexpr const ModelFacts& modelFacts(std::optional<ZelmarModel> model) {
    return model ? rowOf(kModelFacts, *model) : kUnknownModelFacts;
}

}  // namespace zelmar::catalogue

#pragma once

// What the applications do differently from one model to another, one row per model: a model
// added to the family fails the build until its row says how each of these goes for it.

#include <concepts>
#include <cstdint>
#include <optional>

#include "catalogue/ZelmarModel.h"

namespace zelmar::catalogue {

// One fact of a model's row. It has no default and takes only a value of its own type, so that
// a row that leaves a fact out, or names it with a value of another kind, does not build.
template <typename T>
struct Fact {
    template <std::same_as<T> U>
    constexpr Fact(U v) : value(v) {}
    constexpr operator T() const { return value; }
    T value;
};

struct ModelFacts {
    ZelmarModel model;
    // The choice of the soft limit's menu that switches it on.
    Fact<uint32_t> softLimitOnChoice;
    // The output elements of the main and the auxiliary reference levels.
    Fact<uint32_t> mainRefLevelElement;
    Fact<uint32_t> auxRefLevelElement;
    // Which monitors besides the main output and headphone 1 have meters.
    Fact<bool> hp2Meters;
    Fact<bool> altOutMeters;
    // In a system of several units: the unit keeps its first two digital outputs, and its first
    // two digital inputs are listed among the mixer's analog inputs.
    Fact<bool> digitalPairInMultiUnit;
    // The first of two inputs that are always a stereo pair (0: none).
    Fact<uint32_t> fixedPairInput;
    // The main output mode in which the Essentials window shows the alternate output in the main
    // output's place (0: none).
    Fact<uint32_t> alternateInMainSlotMode;
};

// Every fact of every row is named.
inline constexpr ModelFacts kModelFacts[] = {
    {.model = ZelmarModel::FacetA, .softLimitOnChoice = 1u, .mainRefLevelElement = 1u, .auxRefLevelElement = 3u,
     .hp2Meters = false, .altOutMeters = false, .digitalPairInMultiUnit = false, .fixedPairInput = 0u,
     .alternateInMainSlotMode = 0u},
    {.model = ZelmarModel::FacetB, .softLimitOnChoice = 1u, .mainRefLevelElement = 1u, .auxRefLevelElement = 3u,
     .hp2Meters = true, .altOutMeters = false, .digitalPairInMultiUnit = false, .fixedPairInput = 0u,
     .alternateInMainSlotMode = 0u},
    {.model = ZelmarModel::FacetC, .softLimitOnChoice = 1u, .mainRefLevelElement = 1u, .auxRefLevelElement = 3u,
     .hp2Meters = true, .altOutMeters = true, .digitalPairInMultiUnit = false, .fixedPairInput = 0u,
     .alternateInMainSlotMode = 2u},
    {.model = ZelmarModel::CantataX, .softLimitOnChoice = 5u, .mainRefLevelElement = 1u, .auxRefLevelElement = 3u,
     .hp2Meters = false, .altOutMeters = false, .digitalPairInMultiUnit = false, .fixedPairInput = 0u,
     .alternateInMainSlotMode = 0u},
    {.model = ZelmarModel::Chorale2, .softLimitOnChoice = 1u, .mainRefLevelElement = 0u, .auxRefLevelElement = 0u,
     .hp2Meters = true, .altOutMeters = false, .digitalPairInMultiUnit = true, .fixedPairInput = 9u,
     .alternateInMainSlotMode = 0u},
};
static_assert(oneRowPerModel(kModelFacts), "one row per model, in the enum's order");

// The facts of a unit whose model is not known: those of the smallest unit, without meters or
// pairs of its own.
inline constexpr const ModelFacts& kUnknownModelFacts = rowOf(kModelFacts, ZelmarModel::FacetA);

constexpr const ModelFacts& modelFacts(std::optional<ZelmarModel> model) {
    return model ? rowOf(kModelFacts, *model) : kUnknownModelFacts;
}

}  // namespace zelmar::catalogue

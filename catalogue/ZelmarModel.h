#pragma once

// The models of the family and their firmware parts, as names. Their facts (model identifiers, names,
// mixers, firmware elements) are in catalogue/ModelTable.h. A header that only names the types
// declares them itself (`enum class ZelmarModel;`), so that adding a model rebuilds only the code
// that reads a model's facts.

#include <cstddef>
#include <iterator>

namespace zelmar::catalogue {

enum class ZelmarModel { FacetA, FacetB, FacetC, CantataX, Chorale2 };

enum class FirmwarePart { MainHardware, MainPSoC, MainFPGA, MainResource };

// Names every model. A model added to the enum and not here is a warning (-Wswitch), which is an
// error in every build of the project; the tables checked below then miss its row.
constexpr bool isModel(ZelmarModel model) {
    switch (model) {
    case ZelmarModel::FacetA:
    case ZelmarModel::FacetB:
    case ZelmarModel::FacetC:
    case ZelmarModel::CantataX:
    case ZelmarModel::Chorale2: return true;
    }
    return false;
}

// True when `rows` hold one row per value of an enum, in the enum's order: row i's key is value i,
// `named` (a switch over the enum without default) holds for each, and not for the value after the
// last row. Every per-model table checks itself with it in a static_assert, so a row left out, or
// a model added without its row, fails the build instead of falling back to another model's row.
template <typename Rows, typename Key, typename Named>
constexpr bool oneRowPerValue(const Rows& rows, Key key, Named named) {
    using Enum = decltype(key(*std::begin(rows)));
    int i = 0;
    for (const auto& row : rows) {
        if (key(row) != static_cast<Enum>(i) || !named(key(row))) return false;
        ++i;
    }
    return !named(static_cast<Enum>(i));
}

template <typename Rows>
constexpr bool oneRowPerModel(const Rows& rows) {
    return oneRowPerValue(rows, [](const auto& row) { return row.model; }, isModel);
}

// A model's row of a table checked by oneRowPerModel.
template <typename Rows>
constexpr const auto& rowOf(const Rows& rows, ZelmarModel model) {
    return rows[static_cast<std::size_t>(model)];
}

}  // namespace zelmar::catalogue

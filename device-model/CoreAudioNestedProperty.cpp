/*
 * Splits flat selection names into categories and items for a two-level menu. A hardware update
 * first refreshes the base class and then rebuilds the cached category list, while item lists are
 * worked out from flatNames() at each call.
 */
#include "device-model/CoreAudioNestedProperty.h"

namespace zelmar {

std::optional<std::pair<std::string, std::string>> CoreAudioNestedProperty::split(const std::string& name) {
    const auto cut = name.find('_');
    if (cut == std::string::npos) return std::nullopt;
    // Only the first underscore cuts: "A_B_C" gives "A" and "B_C".
    return std::pair{name.substr(0, cut), name.substr(cut + 1)};
}

void CoreAudioNestedProperty::updateFromHardware() {
    CoreAudioTripletProperty::updateFromHardware();
    updateCategories();
}

void CoreAudioNestedProperty::updateCategories() {
    auto names = flatNames();
    if (!names) return;
    _categories.clear();
    std::string previous;
    for (const auto& name : *names) {
        auto parts = split(name);
        if (!parts) continue;
        // Compares with the previous split name only, so A_1, A_2, B_1, A_3 gives A, B, A.
        if (parts->first != previous) _categories.push_back(parts->first);
        previous = parts->first;
    }
}

std::optional<std::vector<std::string>> CoreAudioNestedProperty::selections() const {
    auto names = flatNames();
    if (!names) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& name : *names)
        if (auto parts = split(name)) items.push_back(parts->second);
    return items;
}

std::optional<std::vector<std::string>> CoreAudioNestedProperty::itemStringsForCategoryName(const std::string& category) const {
    auto names = flatNames();
    if (!names) return std::nullopt;
    std::vector<std::string> items;
    // Searches the whole list, not one run: in that same example, category A gives 1, 2 and 3.
    for (const auto& name : *names)
        if (auto parts = split(name); parts && parts->first == category) items.push_back(parts->second);
    return items;
}

}  // namespace zelmar

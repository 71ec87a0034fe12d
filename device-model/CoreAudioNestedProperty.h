#pragma once

#include "device-model/CoreAudioTripletProperty.h"

namespace zelmar {

// A selection whose names are "category_item": the menu shows one entry per run of a category,
// each opening its items.
class CoreAudioNestedProperty : public CoreAudioTripletProperty {
public:
    static std::shared_ptr<CoreAudioNestedProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                         std::optional<uint32_t> el = std::nullopt,
                                                         std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioNestedProperty>(owner, sel, el, scope);
    }

    // Category and item of a name; nothing for a name without "_".
    static std::optional<std::pair<std::string, std::string>> split(const std::string& name);

    std::optional<std::vector<std::string>> selections() const override;
    void updateFromHardware() override;
    void updateCategories();
    std::optional<std::vector<std::string>> itemStringsForCategoryName(const std::string& category) const;
    const std::vector<std::string>& categories() const { return _categories; }

protected:
    friend class CoreAudioProperty;
    using CoreAudioTripletProperty::CoreAudioTripletProperty;
    std::vector<std::string> _categories;
};

}  // namespace zelmar

/*
 * Splits one speaker-set mask over a row of buttons, one bit for each, in the order given. Reading
 * tests the button's bit; a click builds a whole new mask from that bit and the Command key, and
 * writes it through the mask property. Since one write can change several buttons, the bindings
 * share a list through which a click shows them again together.
 */
#include "control/binding/SpeakerSetSwitches.h"

#include <cstdint>
#include <optional>

#include "catalogue/ElementRules.h"
#include "control/toolkit/CustomButton.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/CoreAudioTripletProperty.h"

namespace zelmar {

std::vector<std::shared_ptr<ButtonBinding>> bindSpeakerSets(const std::shared_ptr<CoreAudioSpeakerSetProperty>& mask,
                                                            const std::vector<std::shared_ptr<CustomButton>>& buttons,
                                                            const std::shared_ptr<CoreAudioTripletProperty>& mode) {
    std::vector<std::shared_ptr<ButtonBinding>> bindings;
    // The list holds its bindings weakly because each binding holds the list through its
    // afterWrite; strong pointers would make a cycle. It fills during the loop and is complete
    // before a click can use it.
    auto shownTogether = std::make_shared<std::vector<std::weak_ptr<ButtonBinding>>>();
    const auto showAll = [shownTogether] {
        for (const auto& weak : *shownTogether)
            if (auto binding = weak.lock()) binding->show();
    };
    std::weak_ptr<CoreAudioSpeakerSetProperty> weakMask = mask;
    std::weak_ptr<CoreAudioTripletProperty> weakMode = mode;
    uint32_t bit = 1, sets = 0;
    for (const auto& button : buttons) {
        // The first button has sets 1 and bit 1, the third sets 3 and bit 4.
        ++sets;
        // Shown while the mode feeds this many sets or more.
        const auto fed = [weakMode, sets]() -> std::optional<bool> {
            auto m = weakMode.lock();
            const auto id = m ? m->currentID()->value() : std::nullopt;
            if (!id) return std::nullopt;
            return sets <= catalogue::speakerSetsFed(*id);
        };
        // Held weakly, as the button's own binding keeps the write function.
        std::weak_ptr<CustomButton> weakButton = button;
        const BoundState set{
            .read = [weakMask, bit]() -> std::optional<int64_t> {
                auto m = weakMask.lock();
                const auto held = m ? m->value() : std::nullopt;
                if (!held) return std::nullopt;
                return (static_cast<uint32_t>(*held) & bit) != 0 ? 1 : 0;
            },
            .write = [weakMask, weakButton, bit](int64_t) {
                auto m = weakMask.lock();
                auto b = weakButton.lock();
                if (!m || !b) return;
                // With the mask at 3, a Command-click on the second button writes 3 ^ 2 = 1, while
                // a plain click there writes 2.
                if (!commandClick(*b)) {
                    m->setValue(speakerSetFromRaw(bit));
                } else if (const auto raw = m->speakerSetSelections()->value()) {
                    // A result that is no selection (none lit, a mask above 7) writes nothing.
                    m->setValue(speakerSetFromRaw(*raw ^ bit));
                }
            },
            .model = BoundModel::of(mask)};
        bindings.push_back(ButtonBinding::bind(button, set, {.keepUnread = true,
                                                             .writeUnread = true,
                                                             .shownWhen = mode ? std::function<std::optional<bool>()>(fed) : nullptr,
                                                             .afterWrite = showAll}));
        // Visibility depends on the mode, which the mask's own reports don't cover.
        bindings.back()->follow(mode);
        shownTogether->push_back(bindings.back());
        bit <<= 1;
    }
    return bindings;
}

}  // namespace zelmar

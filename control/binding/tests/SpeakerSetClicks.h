#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace zelmar::test {

// What a click on a speaker-set button writes, in every window that shows the buttons: the mask
// the unit holds, the button (0 main, 1 alternate 1, 2 alternate 2), whether Command was held,
// and the mask written (none: nothing is written).
struct SpeakerSetClick {
    uint32_t mask;
    int button;
    bool command;
    std::optional<uint32_t> written;

    // The buttons lit after the click: the mask written, else the mask kept; a mask that is no
    // selection leaves the buttons as they were.
    std::vector<bool> litAfter(const std::vector<bool>& before) const {
        const uint32_t shown = written.value_or(mask);
        if (shown < 1 || shown > 7) return before;
        return {(shown & 1) != 0, (shown & 2) != 0, (shown & 4) != 0};
    }
    friend std::ostream& operator<<(std::ostream& os, const SpeakerSetClick& c) {
        return os << "mask " << c.mask << ", button " << c.button << (c.command ? ", Command" : "");
    }
};

inline const std::vector<SpeakerSetClick>& speakerSetClicks() {
    static const std::vector<SpeakerSetClick> cases{
        // A click selects its set alone; the set already alone writes nothing.
        {3, 2, false, 4u}, {3, 0, false, 1u}, {6, 1, false, 2u}, {1, 0, false, std::nullopt},
        // A Command-click toggles its set; the last lit set stays on.
        {3, 0, true, 2u}, {3, 2, true, 7u}, {5, 1, true, 7u}, {6, 1, true, 4u}, {1, 0, true, std::nullopt},
        // A mask that is no selection: a click still selects its set alone; a Command-click toggles
        // the bit of the mask as held and writes only a selection (0 gives the set alone; above 7
        // stays above 7).
        {0, 1, false, 2u}, {9, 2, false, 4u}, {0, 0, true, 1u}, {8, 0, true, std::nullopt},
        {9, 1, true, std::nullopt}, {9, 2, true, std::nullopt},
    };
    return cases;
}

}  // namespace zelmar::test

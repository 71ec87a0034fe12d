/*
 * Looks up two named fonts, each on its first call, and keeps the result, even an empty one, for
 * good.
 */
#include "control/toolkit/Ui.h"

namespace zelmar {

const std::optional<appkit::Font>& HNMFont10() {
    static const std::optional<appkit::Font> font = appkit::Font::named("Helvetica Neue Medium", 10);
    return font;
}

const std::optional<appkit::Font>& HPFilterFont() {
    static const std::optional<appkit::Font> font = appkit::Font::named("STIXGeneral-Regular", 12);
    return font;
}

}  // namespace zelmar

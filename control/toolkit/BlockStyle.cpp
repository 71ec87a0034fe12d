#include "control/toolkit/BlockStyle.h"

#include "control/toolkit/CustomButton.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar::blocks {

appkit::Font fontNamed(const std::string& name, double size) {
    if (auto f = appkit::Font::named(name, size)) return *f;
    return appkit::Font::systemFont(size);
}

void styleBlockButton(CustomButton& b) {
    b.radius = 2;
    b.canToggle = true;
    b.font = fontNamed("Helvetica Neue", 9);
    b.textColor = buttonText();
    b.textColorToggled = buttonTextToggled();
    b.textOffsetY = 2;
    b.canHover = true;
    b.buttonColorHover = buttonHover();
}

void fillBlockBackground(const appkit::Rect& rect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(blockBackground());
    g->fillRect(rect);
}

}  // namespace zelmar::blocks

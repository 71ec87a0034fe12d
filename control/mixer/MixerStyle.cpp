#include "control/mixer/MixerStyle.h"

#include "control/toolkit/CustomButton.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar::mixer {

appkit::Color mixColor(int mix, int mixCount) {
    if (mix == mixCount - 1) return fxSendColor();
    if (mix == 1) return rgb(57, 181, 74);
    if (mix == 2) return rgb(247, 148, 30);
    return rgb(160, 45, 160);
}

std::string mixName(int mix, int mixCount) {
    if (mix == mixCount - 1) return "FX Send";
    return "Mixer " + std::to_string(mix + 1);
}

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

}  // namespace zelmar::mixer

/*
 * Gives block switches a common look by writing style fields into a caller's button, and paints
 * block backgrounds into the current graphics context.
 */
#include "control/toolkit/BlockStyle.h"

#include "control/toolkit/CustomButton.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar::blocks {

void styleBlockButton(CustomButton& b) {
    b.radius = 2;
    b.canToggle = true;
    b.font = appkit::fonts::helveticaNeue(9);
    b.textColor = buttonText();
    b.textColorToggled = buttonTextToggled();
    // drawLabel subtracts this from the text's y, so the label sits 2 points lower.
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

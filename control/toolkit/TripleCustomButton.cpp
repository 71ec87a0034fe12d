#include "control/toolkit/TripleCustomButton.h"

#include "platform/appkit/BezierPath.h"

namespace zelmar {

void TripleCustomButton::applyStyle(const appkit::Color& onColor) {
    radius = 2;
    buttonColorOff = appkit::Color::rgb255(62, 62, 66);
    buttonColorHover = appkit::Color::rgb255(82, 82, 85);
    buttonColorOn = onColor;
    textColor = appkit::Color::rgb255(166, 168, 171);
    textColorHover = appkit::Color::rgb255(166, 168, 171);
    textColorToggled = appkit::Color::rgb255(34, 31, 31);
}

void TripleCustomButton::styleMute() {
    applyStyle(appkit::Color::rgb255(0, 206, 195));
}

void TripleCustomButton::styleSolo() {
    applyStyle(soloOnColor());
}

void TripleCustomButton::setIndexWithoutNotification(int64_t newIndex) {
    preventNotification = true;
    selectedIndex = newIndex;
    toggleState = isSoloStyle() ? (newIndex == 1 || newIndex == 3) : newIndex == 1;
    setNeedsDisplay(true);
    preventNotification = false;
}

void TripleCustomButton::mouseUp(appkit::Event& event) {
    if (disableMouseEvents) return;
    lastEvent = event;
    const bool inside = releaseIsInside(event);
    if (inside && canToggle) {
        if (isSoloStyle() && event.has(appkit::ModifierFlags::Control)) {
            selectedIndex = (selectedIndex + 2) % 4;  // 0 <-> 2, 1 <-> 3
        } else if (isSoloStyle()) {
            toggleState = !toggleState;
            selectedIndex += toggleState ? 1 : -1;  // 0 <-> 1, 2 <-> 3
        } else {
            toggleState = !toggleState;
        }
    }
    buttonPressed = false;
    setNeedsDisplay(true);
    if (inside) setNotify(true);
}

void TripleCustomButton::drawRect(const appkit::Rect& rect) {
    appkit::Color fill = buttonColorOff;
    if (toggleState) fill = buttonColorOn;
    else if (selectedIndex <= 1 && hover) fill = buttonColorHover;
    appkit::setFillColor(fill);
    appkit::fillPath(appkit::BezierPath::roundedRect(rect, radius, radius));

    appkit::Color label = textColor;
    if (toggleState) label = textColorToggled;
    else if (selectedIndex > 1) label = buttonColorOn;
    else if (hover) label = textColorHover;
    drawLabel(rect, label, appkit::LineBreakMode::WordWrapping);
    drawLabelImage();
}

}  // namespace zelmar

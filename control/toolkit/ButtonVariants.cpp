/*
 * Three toggle buttons that differ mainly in drawing. Two build on CustomButton, replace its
 * drawRect and read the toggle and hover state that its mouse handlers and setState keep, so
 * clicks reach the owner through the inherited onClick. The third leaves drawing and state to the
 * platform button and only supplies its title and images.
 */
#include "control/toolkit/ButtonVariants.h"

#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

SquareCircleButton::SquareCircleButton(appkit::Rect frame, const appkit::Color&, const appkit::Color& onColor)
    : CustomButton(frame, "", onColor) {
    radius = 1;
    canToggle = true;
    buttonColorHover = appkit::Color::rgb255(166, 168, 171);
    buttonColorOff = appkit::Color::rgb255(26, 26, 28);
    _hover = false;
}

void SquareCircleButton::drawRect(const appkit::Rect& rect) {
    appkit::setFillColor(appkit::Color::rgb255(49, 49, 53));
    appkit::fillPath(appkit::BezierPath::roundedRect(rect, radius, radius));
    appkit::Color dot = buttonColorOff;
    // The toggled state wins over hover, so a lit dot keeps its colour under the pointer; hovering
    // shows here without canHover being set.
    if (canToggle && _toggleState) dot = buttonColorOn;
    else if (_hover) dot = buttonColorHover;
    appkit::setFillColor(dot);
    appkit::fillPath(appkit::BezierPath::oval({5, 5, 6, 6}));
}

DecoratedCustomButton::DecoratedCustomButton(appkit::Point position, bool isLargeButton, const std::string& text,
                                             const appkit::Color& buttonColor, const appkit::Color& rectColor)
    : CustomButton(isLargeButton ? appkit::Rect{position.x, position.y, 80, 74} : appkit::Rect{position.x, position.y, 30, 28},
                   text, buttonColor),
      rectangleColorOn(rectColor),
      isLarge(isLargeButton) {
    // The inherited mouseUp flips the state only when this is set; the empty mouseDown leaves that
    // release handling in place.
    canToggle = true;
}

void DecoratedCustomButton::drawRect(const appkit::Rect& rect) {
    const double w = rect.width(), h = rect.height();
    appkit::setFillColor(_toggleState ? buttonColorOn : appkit::Color::rgb255(96, 96, 107));
    appkit::rectFill(rect);
    // Measured from the bottom edge, as y points up: a large 80 × 74 rect puts the bar at (8, 16)
    // with size 64 × 8, a small 30 × 28 one at (3, 2.8) with size 24 × 4.
    const appkit::Rect bar = isLarge ? appkit::Rect{0.1 * w, 16, 0.8 * w, 8} : appkit::Rect{0.1 * w, 0.1 * h, 0.8 * w, 4};
    appkit::setFillColor(_toggleState ? rectangleColorOn : appkit::Color::rgb255(123, 123, 137));
    appkit::rectFill(bar);

    appkit::TextAttributes attributes;
    attributes.color = appkit::Color::calibratedRGB(0, 0, 0);
    attributes.alignment = appkit::TextAlignment::Center;
    if (isLarge) {
        attributes.font = appkit::fonts::helvetica(16);
        appkit::drawString(buttonText(), {0, h * 0.5 - 5, w, 20}, attributes);
    } else {
        attributes.font = appkit::fonts::helveticaNeueMedium(10);
        appkit::drawString(buttonText(), {0, h * 0.5 - 4, w, 13}, attributes);
    }
}

ImageButton::ImageButton(appkit::Rect frame, const std::string& name, const std::string& offFile,
                         const std::string& onFile)
    : Button(frame) {
    setTitle(name);
    setButtonType(appkit::ButtonType::Toggle);
    setImage(toolkitImageNamed(offFile));
    auto on = toolkitImageNamed(onFile);
    setAlternateImage(on);
    // Without the on image the button keeps its frame.
    if (on) setFrameSize(on->size());
    setBordered(false);
}

}  // namespace zelmar

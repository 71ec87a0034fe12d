/*
 * Draws buttons made of a centred image on a coloured shape and turns mouse events into their
 * state. In the toggle and momentary button, mouseDown at most sets the pressed look, and mouseUp
 * settles the state and notifies if the release was inside. The press-and-hold subclass notifies
 * on both events through pressOrRelease. The handlers store the state and ask for a redraw, and
 * drawRect later picks fill and image from it.
 */
#include "control/toolkit/CustomImageButton.h"

#include <cmath>

#include "control/toolkit/RoundedRectangle.h"
#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/Application.h"

namespace zelmar {

// The value stays fixed for the life of the process, so a changed system setting is not picked up
// until restart.
double doubleClickInterval() {
    static const double interval = appkit::Application::shared().doubleClickInterval();
    return interval;
}

CustomImageButton::CustomImageButton(appkit::Rect frame, std::optional<appkit::Color> buttonColor,
                                     const appkit::Image& onImage, const appkit::Image& offImage)
    : CustomButton(frame, "", buttonColor) {
    buttonOnImage = onImage;
    buttonOffImage = offImage;
    setUp(buttonColor);
}

CustomImageButton::CustomImageButton(appkit::Rect frame, std::optional<appkit::Color> buttonColor,
                                     const std::string& onImageName, const std::string& offImageName)
    : CustomImageButton(frame, buttonColor, toolkitImageOrEmpty(onImageName), toolkitImageOrEmpty(offImageName)) {}

void CustomImageButton::setUp(std::optional<appkit::Color> buttonColor) {
    textColor = appkit::Color::white();
    buttonColorOff = buttonColor ? *buttonColor : appkit::Color::clear();
    buttonColorOn = appkit::Color::rgb255(123, 123, 137);
    canToggle = true;
    buttonColorHover = appkit::Color::rgb255(76, 76, 79);
    _hover = false;
}

// The origin is truncated to whole numbers: a 15 by 15 image in a 40 by 30 button goes to (12, 7),
// not (12.5, 7.5). With an empty `sizeOf` the image keeps its own size.
void CustomImageButton::drawCentred(const appkit::Image& image, const appkit::Image& sizeOf) const {
    auto* g = appkit::GraphicsContext::current();
    if (!g || image.isEmpty()) return;
    const appkit::Size size = sizeOf.isEmpty() ? image.size() : sizeOf.size();
    const appkit::Rect place{std::trunc(frame().width() / 2 - size.width / 2),
                             std::trunc(frame().height() / 2 - size.height / 2), std::trunc(size.width),
                             std::trunc(size.height)};
    g->drawImage(image, place);
}

void CustomImageButton::drawRect(const appkit::Rect& rect) {
    auto shape = roundedRectangle(rect, tlRounded, trRounded, brRounded, blRounded, radius);
    appkit::Color fill = _hover ? buttonColorHover : buttonColorOff;
    if (canToggle) {
        if (_toggleState && !fakeToggle) fill = buttonColorOn;
    } else if (_buttonPressed) {
        fill = buttonColorOn;
    }
    appkit::setFillColor(fill);
    appkit::fillPath(shape);

    // Unlike the fill above, this ignores fakeToggle, which is how such a button changes its image
    // but not its colour.
    const bool on = _toggleState || (!canToggle && _buttonPressed);
    if (on) {
        drawCentred(buttonOnImage, buttonOnImage);
    } else if (buttonHoverImage && _hover) {
        drawCentred(*buttonHoverImage, buttonOffImage);
    } else {
        drawCentred(buttonOffImage, buttonOffImage);
    }
    if (useCustomStroke && (on || _hover)) {
        // Appended after the fill, so the rectangle affects the stroke alone, which follows both
        // the rounded shape and the rectangle.
        shape.appendRect(rect);
        shape.setLineWidth(8);
        appkit::setStrokeColor(on ? buttonCustomStrokeSelect : buttonCustomStrokeHover);
        appkit::strokePath(shape);
    }
}

void CustomImageButton::mouseDown(appkit::Event&) {
    if (_disableMouseEvents) return;
    if (!canToggle) {
        _buttonPressed = true;
        setNeedsDisplay(true);
    }
}

void CustomImageButton::mouseUp(appkit::Event& event) {
    if (_disableMouseEvents) return;
    // Measured from release to release, inside or not: with an interval of 0.5, releases at 10.0
    // and 10.3 count as a double click.
    _triggeredDoubleClick = (event.timestamp - _clickTime) < doubleClickInterval();
    _clickTime = event.timestamp;
    _lastEvent = event;
    const bool inside = releaseIsInside(event);
    // The else also serves a momentary button released inside, so its press ends wherever the
    // mouse is let go.
    if (inside && canToggle) _toggleState = !_toggleState;
    else _buttonPressed = false;
    setNeedsDisplay(true);
    if (inside) setNotify(true);
}

void CustomImageMouseDownButton::setState(bool on, Notify notify) {
    _buttonPressed = on;
    setNeedsDisplay(true);
    if (notify == Notify::Yes) setNotify(true);
}

void CustomImageMouseDownButton::setLatched(bool on) {
    _toggleState = on;
    setNeedsDisplay(true);
}

// Pressed or latched wins over hover, and hover over off. The corner flags, fakeToggle and the
// custom stroke have no effect here.
void CustomImageMouseDownButton::drawRect(const appkit::Rect& rect) {
    const bool on = _buttonPressed || (canToggle && _toggleState);
    appkit::Color fill = on ? buttonColorOn : _hover ? buttonColorHover : buttonColorOff;
    useOnImage = on;
    appkit::setFillColor(fill);
    appkit::fillPath(roundedRectangle(rect, true, true, true, true, radius));
    if (useOnImage) drawCentred(buttonOnImage, buttonOnImage);
    else if (buttonHoverImage && _hover) drawCentred(*buttonHoverImage, buttonOffImage);
    else drawCentred(buttonOffImage, buttonOffImage);
}

// There is no inside test, so a release elsewhere still ends the press. Event and state are stored
// before setNotify, so that they are current when it is called.
void CustomImageMouseDownButton::pressOrRelease(appkit::Event& event, bool pressed) {
    if (_disableMouseEvents) return;
    _lastEvent = event;
    _buttonPressed = pressed;
    setNotify(true);
    setNeedsDisplay(true);
}

void CustomImageMouseDownButton::mouseDown(appkit::Event& event) {
    pressOrRelease(event, true);
}

void CustomImageMouseDownButton::mouseUp(appkit::Event& event) {
    pressOrRelease(event, false);
}

}  // namespace zelmar

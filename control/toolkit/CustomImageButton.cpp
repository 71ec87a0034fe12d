#include "control/toolkit/CustomImageButton.h"

#include <cmath>

#include "control/toolkit/RoundedRectangle.h"
#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/Application.h"

namespace zelmar {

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
    hover = false;
}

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
    appkit::Color fill = hover ? buttonColorHover : buttonColorOff;
    if (canToggle) {
        if (toggleState && !fakeToggle) fill = buttonColorOn;
    } else if (buttonPressed) {
        fill = buttonColorOn;
    }
    appkit::setFillColor(fill);
    appkit::fillPath(shape);

    const bool on = toggleState || (!canToggle && buttonPressed);
    if (on) {
        drawCentred(buttonOnImage, buttonOnImage);
    } else if (buttonHoverImage && hover) {
        drawCentred(*buttonHoverImage, buttonOffImage);
    } else {
        drawCentred(buttonOffImage, buttonOffImage);
    }
    if (useCustomStroke && (on || hover)) {
        shape.appendRect(rect);
        shape.setLineWidth(8);
        appkit::setStrokeColor(on ? buttonCustomStrokeSelect : buttonCustomStrokeHover);
        appkit::strokePath(shape);
    }
}

void CustomImageButton::mouseDown(appkit::Event&) {
    if (disableMouseEvents) return;
    if (!canToggle) {
        buttonPressed = true;
        setNeedsDisplay(true);
    }
}

void CustomImageButton::mouseUp(appkit::Event& event) {
    if (disableMouseEvents) return;
    triggeredDoubleClick = (event.timestamp - clickTime) < doubleClickInterval();
    clickTime = event.timestamp;
    lastEvent = event;
    const bool inside = releaseIsInside(event);
    if (inside && canToggle) toggleState = !toggleState;
    else buttonPressed = false;
    setNeedsDisplay(true);
    if (inside) setNotify(true);
}

void CustomImageMouseDownButton::setWithoutNotification(bool state) {
    preventNotification = true;
    buttonPressed = state;
    setNeedsDisplay(true);
    preventNotification = false;
}

void CustomImageMouseDownButton::drawRect(const appkit::Rect& rect) {
    const bool on = buttonPressed || (canToggle && toggleState);
    appkit::Color fill = on ? buttonColorOn : hover ? buttonColorHover : buttonColorOff;
    useOnImage = on;
    appkit::setFillColor(fill);
    appkit::fillPath(roundedRectangle(rect, true, true, true, true, radius));
    if (useOnImage) drawCentred(buttonOnImage, buttonOnImage);
    else if (buttonHoverImage && hover) drawCentred(*buttonHoverImage, buttonOffImage);
    else drawCentred(buttonOffImage, buttonOffImage);
}

void CustomImageMouseDownButton::pressOrRelease(appkit::Event& event, bool pressed) {
    if (disableMouseEvents) return;
    lastEvent = event;
    buttonPressed = pressed;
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

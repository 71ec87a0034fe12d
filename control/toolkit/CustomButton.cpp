/*
 * Turns mouse events into button state and draws from that state. A press only marks the button
 * pressed; a release inside the bounds flips the toggle if allowed, then goes through setNotify
 * and reportClick to onClick, the same path setState takes with Notify::Yes. The state setters
 * here request a redraw, while public style fields such as radius or font are plain data that
 * drawRect reads when it next runs.
 */
#include "control/toolkit/CustomButton.h"

#include "control/toolkit/RoundedRectangle.h"
#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

appkit::Font CustomButton::defaultFont() {
    return appkit::fonts::helvetica(16);
}

CustomButton::CustomButton(appkit::Rect frame, const std::string& text, std::optional<appkit::Color> buttonColor)
    : CustomNSView(frame), font(defaultFont()), _buttonText(text) {
    if (buttonColor) buttonColorOn = *buttonColor;
    // mouseEntered and mouseExited depend on this tracking area; without it the pointer would not
    // change _hover.
    addOwnTrackingArea(kHoverTrackingOptions);
}

void CustomButton::setButtonText(const std::string& text) {
    _buttonText = text;
    setNeedsDisplay(true);
}

void CustomButton::setNotify(bool value) {
    _notify = value;
    setNeedsDisplay(true);
    reportClick();
}

void CustomButton::reportClick() {
    if (onClick) {
        auto report = onClick;  // the callback may replace itself
        report(*this);
    }
}

void CustomButton::setState(bool on, Notify notify) {
    _toggleState = on;
    setNeedsDisplay(true);
    if (notify == Notify::Yes) setNotify(true);
}

void CustomButton::setPressed(bool pressed) {
    _buttonPressed = pressed;
    setNeedsDisplay(true);
}

void CustomButton::setHovered(bool hovered) {
    _hover = hovered;
    setNeedsDisplay(true);
}

void CustomButton::deactivateButton(bool flag) {
    _isDeactivated = flag;
    // Also overwrites a value set with setMouseEventsDisabled: deactivateButton(false) makes the
    // button take clicks again.
    _disableMouseEvents = flag;
    setNeedsDisplay(true);
}

void CustomButton::setupLabelImage(const std::string& name, appkit::Point offset) {
    labelImage = toolkitImageOrEmpty(name);
    labelImageOffset = offset;
    setNeedsDisplay(true);
}

void CustomButton::drawLabel(const appkit::Rect& rect, const appkit::Color& color, appkit::LineBreakMode mode) const {
    appkit::TextAttributes attributes;
    attributes.font = font;
    attributes.color = color;
    attributes.alignment = appkit::TextAlignment::Center;
    attributes.lineBreak = mode;
    // With y pointing up, subtracting lowers the text: an offset of 2 moves a rect at y 0 to -2.
    const appkit::Rect textRect{rect.x(), rect.y() - textOffsetY, rect.width(), rect.height()};
    appkit::drawString(_buttonText, textRect, attributes);
}

void CustomButton::drawLabelImage() const {
    if (!labelImageOffset || labelImage.isEmpty()) return;
    if (auto* g = appkit::GraphicsContext::current()) g->drawImageAt(labelImage, *labelImageOffset);
}

void CustomButton::drawRect(const appkit::Rect& rect) {
    const auto shape = roundedRectangle(rect, true, true, true, true, radius);
    appkit::Color fill = buttonColorOff;
    // Pressed comes first, so a button that cannot toggle still lights while held; hover shows
    // only on one neither pressed nor toggled on.
    if (_buttonPressed || (canToggle && _toggleState)) fill = buttonColorOn;
    else if (_hover && canHover) fill = buttonColorHover;
    if (_isDeactivated) fill = fill.withAlpha(0.5);
    appkit::setFillColor(fill);
    appkit::fillPath(shape);

    appkit::Color label = _toggleState ? textColorToggled : textColor;
    if (_isDeactivated) label = label.withAlpha(0.5);
    drawLabel(rect, label, appkit::LineBreakMode::TruncatingMiddle);
    drawLabelImage();
}

bool CustomButton::releaseIsInside(const appkit::Event& event) const {
    // A null view stands for window coordinates, so the event's point is brought into this view's
    // own before the test.
    return bounds().contains(convertPointFromView(event.locationInWindow, nullptr));
}

void CustomButton::mouseDown(appkit::Event&) {
    if (_disableMouseEvents) return;
    _buttonPressed = true;
    setNeedsDisplay(true);
}

void CustomButton::mouseUp(appkit::Event& event) {
    if (_disableMouseEvents) return;
    _lastEvent = event;
    const bool inside = releaseIsInside(event);
    // Flipped before setNotify below, so onClick reads the new state(); a release outside just
    // ends the pressed look.
    if (inside && canToggle) _toggleState = !_toggleState;
    _buttonPressed = false;
    setNeedsDisplay(true);
    if (inside) setNotify(true);
}

void CustomButton::mouseEntered(appkit::Event& event) {
    _hover = true;
    setNeedsDisplay(true);
    CustomNSView::mouseEntered(event);
}

void CustomButton::mouseExited(appkit::Event& event) {
    _hover = false;
    setNeedsDisplay(true);
    CustomNSView::mouseExited(event);
}

}  // namespace zelmar

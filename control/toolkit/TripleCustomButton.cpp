/*
 * Gives the mute and solo buttons their colours, clicks and drawing. Two fields carry the state:
 * _toggleState for on or off, and _selectedIndex, where a value above 1 selects the third look
 * while the button is off.
 */
#include "control/toolkit/TripleCustomButton.h"

#include "platform/appkit/BezierPath.h"

namespace zelmar {

// Resting and hover text share one colour, so hovering shows in the fill alone.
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

// In solo style odd indices are on, so 3 is on and 2 is off; otherwise only 1 is on. The index is
// stored before setState() runs.
void TripleCustomButton::setSelectedIndex(int64_t newIndex, Notify notify) {
    _selectedIndex = newIndex;
    setState(isSoloStyle() ? (newIndex == 1 || newIndex == 3) : newIndex == 1, notify);
}

void TripleCustomButton::mouseUp(appkit::Event& event) {
    if (_disableMouseEvents) return;
    _lastEvent = event;
    const bool inside = releaseIsInside(event);
    if (inside && canToggle) {
        // Switches the third state without touching _toggleState, as adding 2 keeps the index odd
        // or even.
        if (isSoloStyle() && event.has(appkit::ModifierFlags::Control)) {
            _selectedIndex = (_selectedIndex + 2) % 4;  // 0 <-> 2, 1 <-> 3
        } else if (isSoloStyle()) {
            _toggleState = !_toggleState;
            _selectedIndex += _toggleState ? 1 : -1;  // 0 <-> 1, 2 <-> 3
        } else {
            _toggleState = !_toggleState;
        }
    }
    _buttonPressed = false;
    setNeedsDisplay(true);
    // A release inside notifies even when canToggle is false; one outside only ends the press.
    if (inside) setNotify(true);
}

void TripleCustomButton::drawRect(const appkit::Rect& rect) {
    appkit::Color fill = buttonColorOff;
    // On wins over hover, and index 2 keeps the resting fill under the pointer.
    if (_toggleState) fill = buttonColorOn;
    else if (_selectedIndex <= 1 && _hover) fill = buttonColorHover;
    appkit::setFillColor(fill);
    appkit::fillPath(appkit::BezierPath::roundedRect(rect, radius, radius));

    appkit::Color label = textColor;
    if (_toggleState) label = textColorToggled;
    else if (_selectedIndex > 1) label = buttonColorOn;
    else if (_hover) label = textColorHover;
    drawLabel(rect, label, appkit::LineBreakMode::WordWrapping);
    drawLabelImage();
}

}  // namespace zelmar

/*
 * Turns mouse and key input into button presses and paints the button from its current state. A
 * mouse press starts in mouseDown, follows the pointer in mouseDragged and ends in mouseUp; a key
 * equivalent and Space take a shorter way, and the three routes meet in performClick. The handlers
 * and setters change fields and ask for a redraw, and drawRect reads those fields later. The bezel
 * and focus ring are free functions so that code without a Button can draw them too.
 */
#include "platform/appkit/Button.h"

#include <algorithm>

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/Window.h"

namespace appkit {

Button::Button(Rect frame) : Control(frame) {
    setAlignment(TextAlignment::Center);
}

std::shared_ptr<Button> Button::pushButton(const std::string& title, Rect frame) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    return b;
}

std::shared_ptr<Button> Button::checkBox(const std::string& title, Rect frame) {
    auto b = std::make_shared<Button>(frame);
    b->setButtonType(ButtonType::Switch);
    b->setTitle(title);
    return b;
}

void Button::setTitle(const std::string& t) {
    title_ = t;
    setNeedsDisplay(true);
}

double Button::fittingWidth() const {
    // The title is drawn 6 points in from each side, inside the 2-point bezel inset; a check box
    // or radio button puts its 14-point box and 5 points before it. Two points spare for rounding.
    const double text = title_.empty() ? 0 : resolvedFont().widthOfString(title_);
    // The sum mirrors the layout in drawRect. A 50-point title gives 74, of which drawRect takes
    // off 21 and leaves 53 for the text, so it isn't truncated. Change both together.
    if (type_ == ButtonType::Switch || type_ == ButtonType::Radio) return 1 + 14 + 5 + text + 2 + 2;
    const double picture = image_ && !image_->isEmpty() ? image_->size().width : 0;
    // Takes the larger of the two widths, not their sum, because the title is drawn over the
    // image. A 50-point title needs 68 and a 64-point image in a bezel also needs 68.
    return std::max(text + 12 + 4 + 2, picture + (bordered_ ? 4 : 0));
}

void Button::setButtonType(ButtonType t) {
    type_ = t;
    if (t == ButtonType::Switch || t == ButtonType::Radio) setAlignment(TextAlignment::Left);
    setNeedsDisplay(true);
}

void Button::setState(ControlState s) {
    state_ = s;
    setNeedsDisplay(true);
}

void Button::setImage(std::optional<Image> i) {
    image_ = std::move(i);
    setNeedsDisplay(true);
}

// Mixed goes to On, as Off does. A radio button that is On stays On when clicked again, and the
// momentary types keep their state.
void Button::toggleState() {
    switch (type_) {
        case ButtonType::Switch:
        case ButtonType::PushOnPushOff:
        case ButtonType::Toggle:
        case ButtonType::OnOff:
            setState(state_ == ControlState::On ? ControlState::Off : ControlState::On);
            break;
        case ButtonType::Radio: setState(ControlState::On); break;
        default: break;
    }
}

void Button::performClick() {
    if (!isEnabled()) return;
    // The state changes before the action goes out, so a receiver that reads state() sees the new
    // value: clicking an Off check box reports On.
    toggleState();
    sendAction();
}

void Button::mouseDown(Event&) {
    if (!isEnabled()) return;
    // A disabled button returns before this flag is set, so the drag and release that follow are
    // ignored as well.
    tracking_ = true;
    highlighted_ = true;
    setNeedsDisplay(true);
}

void Button::mouseDragged(Event& e) {
    if (!tracking_) return;
    bool inside = bounds().contains(convertPointFromView(e.locationInWindow, nullptr));
    // Redraws when the pointer crosses the edge, not on each move. Dragging back inside highlights
    // the button again.
    if (inside != highlighted_) {
        highlighted_ = inside;
        setNeedsDisplay(true);
    }
}

void Button::mouseUp(Event& e) {
    if (!tracking_) return;
    // Both flags are reset before performClick, so the action already finds the button released. A
    // button disabled during the press still gets reset here, and performClick then sends nothing.
    tracking_ = false;
    highlighted_ = false;
    setNeedsDisplay(true);
    // A release outside cancels the click.
    if (bounds().contains(convertPointFromView(e.locationInWindow, nullptr))) performClick();
}

bool Button::performKeyEquivalent(Event& e) {
    // An empty key equivalent must be turned away here, or it would match an event that carries no
    // characters.
    if (keyEquivalent_.empty() || !isEnabled() || isHiddenOrHasHiddenAncestor()) return false;
    if (!window() || !window()->isKeyWindow()) return false;
    const uint64_t relevant = ModifierFlags::Shift | ModifierFlags::Control | ModifierFlags::Option | ModifierFlags::Command;
    // These four modifiers must agree exactly and other flag bits are ignored. With the default
    // mask of 0, Shift+Return doesn't press a default button.
    if ((e.modifierFlags & relevant) != (keyMask_ & relevant)) return false;
    // Return and Escape are matched by key code, which lets the keypad's Enter count as Return.
    // Other equivalents are compared as text, so "a" and "A" differ.
    const bool matches = keyEquivalent_ == "\r" ? (e.keyCode == KeyCode::Return || e.keyCode == KeyCode::KeypadEnter)
                         : keyEquivalent_ == "\x1b" ? e.keyCode == KeyCode::Escape
                                                    : e.charactersIgnoringModifiers == keyEquivalent_;
    if (!matches) return false;
    performClick();
    return true;
}

bool Button::becomeFirstResponder() {
    setNeedsDisplay(true);
    return true;
}

bool Button::resignFirstResponder() {
    setNeedsDisplay(true);
    return true;
}

void Button::keyDown(Event& e) {
    if (e.keyCode == KeyCode::Space && isEnabled()) {
        performClick();
        return;
    }
    Control::keyDown(e);
}

bool Button::showsKeyFocus() const {
    const Window* w = window();
    return acceptsKeyFocus_ && w && w->isKeyWindow() && w->firstResponder() == this;
}

void Button::drawRect(const Rect&) {
    auto* g = GraphicsContext::current();
    const Rect b = bounds();
    TextAttributes text;
    text.font = resolvedFont();
    text.color = isEnabled() ? Color::calibratedRGB(0.9, 0.9, 0.9) : Color::calibratedRGB(0.5, 0.5, 0.5);
    text.lineBreak = LineBreakMode::TruncatingMiddle;
    const double lineH = text.font->lineHeight();

    if (type_ == ButtonType::Switch || type_ == ButtonType::Radio) {
        const double box = 14;
        // In 20-point-high bounds starting at 0, the box spans x 1 to 15 and y 3 to 17.
        const Rect r{b.minX() + 1, b.midY() - box / 2, box, box};
        g->setFillColor(highlighted_ ? Color::rgb255(90, 90, 96) : Color::rgb255(70, 70, 75));
        if (type_ == ButtonType::Radio)
            g->fillPath(BezierPath::oval(r));
        else
            g->fillPath(BezierPath::roundedRect(r, 3, 3));
        if (state_ != ControlState::Off) {
            g->setFillColor(Color::rgb255(10, 132, 255));
            g->fillPath(type_ == ButtonType::Radio ? BezierPath::oval(r) : BezierPath::roundedRect(r, 3, 3));
            BezierPath mark;
            if (state_ == ControlState::Mixed) {
                mark.moveTo({r.minX() + 3, r.midY()});
                mark.lineTo({r.maxX() - 3, r.midY()});
            } else {
                // For that box the tick runs from (4, 10) down to (7, 6.5) and up to (12, 14),
                // with y growing upwards.
                mark.moveTo({r.minX() + 3, r.midY()});
                mark.lineTo({r.minX() + 6, r.minY() + 3.5});
                mark.lineTo({r.maxX() - 3, r.maxY() - 3});
            }
            mark.setLineWidth(2);
            g->setStrokeColor(Color::white());
            g->strokePath(mark);
        }
        if (showsKeyFocus()) drawKeyFocusRing(*g, r.insetBy(-2, -2), 5);
        text.alignment = TextAlignment::Left;
        text.lineBreak = LineBreakMode::TruncatingTail;
        // In a 100-point button the title starts at 20 and is 79 wide, ending one point before the
        // edge. The lower limit of 0 keeps a very narrow button from passing a negative width.
        g->drawText(title_, {r.maxX() + 5, b.midY() - lineH / 2, std::max(0.0, b.width() - box - 7), lineH}, text);
        return;
    }

    // Mixed keeps the ordinary image, and so does On when no alternate is set.
    const std::optional<Image>& img = (state_ == ControlState::On && alternateImage_) ? alternateImage_ : image_;
    if (bordered_) drawPushButtonBezel(*g, b, keyEquivalent_ == "\r", isEnabled(), highlighted_, showsKeyFocus());
    if (img && !img->isEmpty()) {
        Size s = img->size();
        Rect dst{b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
        // A borderless button without a title stretches its image over the bounds; otherwise the
        // image keeps its own size, centred.
        if (!bordered_ && title_.empty()) dst = b;
        g->drawImage(*img, dst, {}, CompositingOperation::SourceOver, isEnabled() ? 1.0 : 0.5);
    }
    if (!title_.empty()) {
        text.alignment = alignment() == TextAlignment::Natural ? TextAlignment::Center : alignment();
        g->drawText(title_, {b.minX() + 6, b.midY() - lineH / 2, std::max(0.0, b.width() - 12), lineH}, text);
    }
}

void drawPushButtonBezel(GraphicsContext& g, const Rect& bounds, bool isDefault, bool enabled, bool pressed,
                         bool focused) {
    Color fill = isDefault && enabled ? palette::defaultButtonFill() : palette::buttonFill();
    // Scaling the components darkens the fill, for example 0.8 to 0.6. The result is opaque
    // whatever alpha the palette colour had.
    if (pressed) fill = Color::deviceRGB(fill.red() * 0.75, fill.green() * 0.75, fill.blue() * 0.75);
    g.setFillColor(fill);
    g.fillPath(BezierPath::roundedRect(bounds.insetBy(2, 2), 5, 5));
    // The 2-point stroke is centred 1 point inside the bounds, so it covers the margin between the
    // edge and the fill without leaving the bounds.
    if (focused) drawKeyFocusRing(g, bounds.insetBy(1, 1), 6);
}

void drawKeyFocusRing(GraphicsContext& g, const Rect& area, double radius) {
    BezierPath ring = BezierPath::roundedRect(area, radius, radius);
    ring.setLineWidth(2);
    g.setStrokeColor(palette::keyFocusRing());
    g.strokePath(ring);
}

}  // namespace appkit

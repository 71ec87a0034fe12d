/*
 * Draws a centred picture on a filled background and a scroll bar with a narrowed, rounded knob,
 * and looks up which responder currently has the keys. The three are independent of each other,
 * and both views paint with plain fills in the current graphics context.
 */
#include "control/toolkit/ImageViews.h"

#include <cmath>

#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Window.h"

namespace zelmar {

CustomImageView::CustomImageView(appkit::Rect frame, const appkit::Color&, const std::string& imageName)
    : View(frame), viewImage(toolkitImageOrEmpty(imageName)) {}

void CustomImageView::setImage(const std::string& imageName) {
    viewImage = toolkitImageOrEmpty(imageName);
    setNeedsDisplay(true);
}

appkit::Rect CustomImageView::imageRect() const {
    const appkit::Size s = viewImage.size();
    // Truncation keeps the picture on whole points: 16 points wide in a 25-point view, it starts
    // at 4 rather than 4.5. A picture larger than the view gets a negative origin and overhangs
    // both sides.
    return {std::trunc(frame().width() / 2 - s.width / 2), std::trunc(frame().height() / 2 - s.height / 2),
            std::trunc(s.width), std::trunc(s.height)};
}

void CustomImageView::drawRect(const appkit::Rect& rect) {
    appkit::setFillColor(backgroundColor);
    appkit::fillPath(appkit::BezierPath::roundedRect(rect, 2, 2));
    if (auto* g = appkit::GraphicsContext::current(); g && !viewImage.isEmpty()) g->drawImage(viewImage, imageRect());
}

void CustomScroller::drawKnob() {
    appkit::Rect knob = rectForPart(appkit::ScrollerPart::Knob);
    // Takes 3 points off each long side only; the length along the scrolling direction still shows
    // the visible share.
    knob = vertical ? appkit::Rect{knob.x() + 3, knob.y(), knob.width() - 6, knob.height()}
                    : appkit::Rect{knob.x(), knob.y() + 3, knob.width(), knob.height() - 6};
    appkit::setFillColor(knobColor());
    appkit::fillPath(appkit::BezierPath::roundedRect(knob, 5, 5));
}

void CustomScroller::drawRect(const appkit::Rect& dirty) {
    // The track takes whatever fill colour the context holds (black by default).
    if (auto* g = appkit::GraphicsContext::current()) g->fillRect(dirty);
    if (usableParts() != appkit::UsableScrollerParts::None) drawKnob();
}

namespace {
appkit::Responder* _currentFirstResponder = nullptr;
}

appkit::Responder* currentFirstResponder() {
    _currentFirstResponder = nullptr;
    auto& app = appkit::Application::shared();
    if (auto* key = app.keyWindow()) _currentFirstResponder = key->firstResponder();
    else _currentFirstResponder = &app;
    // A borrowed pointer, looked up afresh on each call; callers must not keep it beyond the
    // responder's life.
    return _currentFirstResponder;
}

}  // namespace zelmar

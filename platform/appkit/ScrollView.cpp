/*
 * Scrolls a document by moving the bounds origin of the clip view around it, and keeps up to two
 * scrollers in step with that origin. Wheel, knob and track movements all end in
 * ClipView::scrollToPoint, which constrains the point, sets it and has the scrollers take their
 * size and value from the clip view again. Layout goes through tile, which ends in the same
 * reflection. Scrollers call their handler only on user input, so setting their values from here
 * starts no further round.
 */
#include "platform/appkit/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace appkit {

// --- ClipView ---

void ClipView::setDocumentView(const std::shared_ptr<View>& v) {
    // The document decides the orientation: it changes before the views move.
    auto old = std::exchange(document_, v);
    if (old) old->removeFromSuperview();
    if (v) addSubview(v);
    if (v) {
        // Start at the document's top: its origin when flipped, its upper part when not.
        const Rect d = v->frame();
        // An unflipped document 1000 high at y 0 in a 300 high clip view starts at y 700, which
        // shows its upper end.
        setBoundsOrigin(constrainBoundsOrigin(isFlipped() ? d.origin : Point{d.minX(), d.maxY() - bounds().height()}));
    }
    if (scrollView_) scrollView_->tile();
}

Point ClipView::constrainBoundsOrigin(Point p) const {
    if (!document_) return p;
    const Rect d = document_->frame();
    const Size s = bounds().size;
    auto clampAxis = [](double v, double lo, double len, double view) {
        // A document shorter than the view would put the upper limit below the lower one, which
        // std::clamp does not allow; both become lo and the document stays put. NaN has to be
        // caught apart, since the clamp would return it unchanged.
        double hi = std::max(lo, lo + len - view);
        if (std::isnan(v)) return lo;
        return std::clamp(v, lo, hi);
    };
    return {clampAxis(p.x, d.minX(), d.maxX() - d.minX(), s.width), clampAxis(p.y, d.minY(), d.maxY() - d.minY(), s.height)};
}

void ClipView::scrollToPoint(Point p) {
    setBoundsOrigin(constrainBoundsOrigin(p));
    // The knobs follow only through this call, so code that sets the bounds origin directly has to
    // reflect it as well, as tile does.
    if (scrollView_) scrollView_->reflectScrolledClipView();
}

Rect ClipView::documentVisibleRect() const {
    if (!document_) return bounds();
    // The intersection cuts off the area beyond a document smaller than the clip view. The result
    // is in the document's own coordinates.
    return convertRectToView(bounds(), document_.get()).intersection(document_->bounds());
}

void ClipView::drawRect(const Rect& r) {
    if (!background_ || background_->isClear()) return;
    // Inside a scroll view its drawsBackground flag decides too; a clip view used alone draws
    // whenever it has a colour.
    if (scrollView_ && !scrollView_->drawsBackground()) return;
    auto* g = GraphicsContext::current();
    g->setFillColor(*background_);
    g->fillRect(r);
}

// --- Scroller ---

void Scroller::setDoubleValue(double v) {
    value_ = std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
    setNeedsDisplay(true);
}

void Scroller::setKnobProportion(double p) {
    // NaN counts as everything visible, which leaves no usable knob.
    proportion_ = std::isnan(p) ? 1 : std::clamp(p, 0.0, 1.0);
    setNeedsDisplay(true);
}

UsableScrollerParts Scroller::usableParts() const {
    // This one answer governs the knob's rectangle, its drawing and the mouse press: a disabled
    // scroller or a wholly visible document has no knob and ignores clicks.
    if (!enabled_ || proportion_ >= 1.0) return UsableScrollerParts::None;
    const double len = vertical_ ? bounds().height() : bounds().width();
    return len >= kMinKnobLength ? UsableScrollerParts::All : UsableScrollerParts::None;
}

Rect Scroller::rectForPart(ScrollerPart part) const {
    const Rect b = bounds();
    if (part == ScrollerPart::KnobSlot) return b;
    if (usableParts() == UsableScrollerParts::None) return {};
    const double len = vertical_ ? b.height() : b.width();
    const double knobLen = std::min(len, std::max(kMinKnobLength, len * proportion_));
    // The knob travels over the length it leaves free, so value 1 puts its far end at the end of
    // the track. On a 200 long track with proportion 0.05 the knob is raised from 10 to 20, and
    // value 0.5 places it at 90.
    const double pos = (len - knobLen) * value_;
    Rect knob = vertical_ ? Rect{b.minX(), b.minY() + pos, b.width(), knobLen} : Rect{b.minX() + pos, b.minY(), knobLen, b.height()};
    switch (part) {
        case ScrollerPart::Knob: return knob;
        case ScrollerPart::DecrementPage:
            return vertical_ ? Rect{b.minX(), b.minY(), b.width(), knob.minY() - b.minY()}
                             : Rect{b.minX(), b.minY(), knob.minX() - b.minX(), b.height()};
        case ScrollerPart::IncrementPage:
            return vertical_ ? Rect{b.minX(), knob.maxY(), b.width(), b.maxY() - knob.maxY()}
                             : Rect{knob.maxX(), b.minY(), b.maxX() - knob.maxX(), b.height()};
        default: return {};
    }
}

ScrollerPart Scroller::testPart(Point pointInWindow) const {
    const Point p = convertPointFromView(pointInWindow, nullptr);
    // The slot covers the whole bounds, so it is answered only after the other parts have failed,
    // for instance when there is no usable knob.
    for (auto part : {ScrollerPart::Knob, ScrollerPart::DecrementPage, ScrollerPart::IncrementPage})
        if (rectForPart(part).contains(p)) return part;
    return bounds().contains(p) ? ScrollerPart::KnobSlot : ScrollerPart::NoPart;
}

void Scroller::drawKnobSlotInRect(const Rect& slot, bool) {
    auto* g = GraphicsContext::current();
    g->setFillColor(Color::rgb255(45, 45, 48));
    g->fillRect(slot);
}

void Scroller::drawKnob() {
    Rect k = rectForPart(ScrollerPart::Knob);
    if (k.isEmpty()) return;
    // Only the thickness shrinks: the drawn knob keeps the full length that clicks are tested
    // against. A 15 wide vertical scroller gets a 9 wide knob.
    k = vertical_ ? k.insetBy(3, 0) : k.insetBy(0, 3);
    auto* g = GraphicsContext::current();
    g->setFillColor(knobStyle_ == ScrollerKnobStyle::Dark ? Color::rgb255(60, 60, 60) : Color::rgb255(160, 160, 165));
    const double r = std::min(k.width(), k.height()) / 2;
    g->fillPath(BezierPath::roundedRect(k, r, r));
}

void Scroller::drawRect(const Rect&) {
    drawKnobSlotInRect(rectForPart(ScrollerPart::KnobSlot), true);
    if (usableParts() != UsableScrollerParts::None) drawKnob();
}

void Scroller::mouseDown(Event& e) {
    if (usableParts() == UsableScrollerParts::None) return;
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    const Rect knob = rectForPart(ScrollerPart::Knob);
    const double along = vertical_ ? p.y : p.x;
    if (knob.contains(p)) {
        // Remembers where along the knob it was grabbed, so it does not jump to the pointer. A set
        // offset also marks a drag: after a click on the track it is empty and mouseDragged does
        // nothing.
        dragOffset_ = along - (vertical_ ? knob.minY() : knob.minX());
        return;
    }
    // A click on the track pages towards the click.
    const double page = proportion_ / std::max(1e-9, 1 - proportion_);
    const bool before = along < (vertical_ ? knob.minY() : knob.minX());
    // The value runs over the hidden part of the document, so one visible length is proportion /
    // (1 - proportion). With 250 of 1000 visible that is 0.25 / 0.75, a third of the hidden 750,
    // or 250.
    setDoubleValue(value_ + (before ? -page : page));
    if (onScroll_) onScroll_(value_);
}

void Scroller::mouseDragged(Event& e) {
    if (!dragOffset_) return;
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    const Rect b = bounds();
    const Rect knob = rectForPart(ScrollerPart::Knob);
    const double len = vertical_ ? b.height() : b.width();
    const double knobLen = vertical_ ? knob.height() : knob.width();
    const double free = len - knobLen;
    if (free <= 0) return;
    const double along = (vertical_ ? p.y - b.minY() : p.x - b.minX()) - *dragOffset_;
    // With a 200 long track, a 50 long knob grabbed 10 in and the pointer at 85, this is 75 / 150
    // = 0.5. Past either end the setter clamps, and the handler gets the clamped value.
    setDoubleValue(along / free);
    if (onScroll_) onScroll_(value_);
}

void Scroller::mouseUp(Event&) {
    dragOffset_.reset();
}

// --- ScrollView ---

ScrollView::ScrollView(Rect frame) : View(frame), clip_(std::make_shared<ClipView>()) {
    clip_->scrollView_ = this;
    clip_->setBackgroundColor(Color::white());
    addSubview(clip_);
    tile();
}

void ScrollView::setContentView(const std::shared_ptr<ClipView>& c) {
    if (!c) return;
    auto doc = clip_->documentView();
    clip_->removeFromSuperview();
    // The replaced clip view must no longer reflect its scrolling into these scrollers.
    clip_->scrollView_ = nullptr;
    clip_ = c;
    clip_->scrollView_ = this;
    // Placed beneath its siblings so that the scrollers stay on top; overlay ones share its area.
    addSubview(clip_, Order::Below, nullptr);
    // The document moves over only if the new clip view did not bring its own.
    if (doc && !clip_->documentView()) clip_->setDocumentView(doc);
    tile();
}

void ScrollView::setDocumentView(const std::shared_ptr<View>& v) {
    clip_->setDocumentView(v);
    tile();
}

void ScrollView::setHasVerticalScroller(bool h) {
    hasVertical_ = h;
    // The scroller is made on first request and kept when the flag is turned off; tile then merely
    // hides it.
    if (h && !vScroller_) setVerticalScroller(std::make_shared<Scroller>());
    tile();
}

void ScrollView::setHasHorizontalScroller(bool h) {
    hasHorizontal_ = h;
    if (h && !hScroller_) setHorizontalScroller(std::make_shared<Scroller>());
    tile();
}

void ScrollView::setVerticalScroller(const std::shared_ptr<Scroller>& s) {
    if (vScroller_) vScroller_->removeFromSuperview();
    vScroller_ = s;
    if (s) {
        s->setVertical(true);
        s->setKnobStyle(knobStyle_);
        s->setScrollHandler([this](double v) { scrollerMoved(true, v); });
        addSubview(s);
    }
    tile();
}

void ScrollView::setHorizontalScroller(const std::shared_ptr<Scroller>& s) {
    if (hScroller_) hScroller_->removeFromSuperview();
    hScroller_ = s;
    if (s) {
        s->setVertical(false);
        s->setKnobStyle(knobStyle_);
        s->setScrollHandler([this](double v) { scrollerMoved(false, v); });
        addSubview(s);
    }
    tile();
}

void ScrollView::setScrollerKnobStyle(ScrollerKnobStyle s) {
    knobStyle_ = s;
    if (vScroller_) vScroller_->setKnobStyle(s);
    if (hScroller_) hScroller_->setKnobStyle(s);
}

void ScrollView::setDrawsBackground(bool d) {
    drawsBackground_ = d;
    clip_->setNeedsDisplay(true);
}

void ScrollView::setFrame(const Rect& f) {
    View::setFrame(f);
    tile();
}

void ScrollView::tile() {
    if (!clip_) return;
    const Rect b = bounds();
    const Rect doc = clip_->documentRect();
    const bool legacy = style_ == ScrollerStyle::Legacy;
    bool showV = hasVertical_ && vScroller_;
    bool showH = hasHorizontal_ && hScroller_;
    if (autohides_) {
        showV = showV && doc.height() > b.height();
        showH = showH && doc.width() > b.width();
    }
    const double vw = (showV && legacy) ? Scroller::kWidth : 0;
    const double hh = (showH && legacy) ? Scroller::kWidth : 0;
    // The horizontal scroller sits at the bottom. With y up the clip view must start above it;
    // when flipped, the bottom is at the far end and the reduced height is enough.
    const double clipY = isFlipped() ? b.minY() : b.minY() + hh;
    const Point origin = clip_->bounds().origin;
    clip_->setFrame({b.minX(), clipY, std::max(0.0, b.width() - vw), std::max(0.0, b.height() - hh)});
    // The position from before the resize is put back within the new limits. If a clip view on a
    // 1000 high document grows from 300 to 500 at origin 700, the origin becomes 500.
    clip_->setBoundsOrigin(clip_->constrainBoundsOrigin(origin));
    if (vScroller_) {
        vScroller_->setHidden(!showV);
        // Two legacy scrollers leave the corner free: in 300 by 200 bounds the clip view is 285 by
        // 185 and the vertical scroller 185 high.
        const double h = b.height() - ((showH && legacy) ? Scroller::kWidth : 0);
        vScroller_->setFrame({b.maxX() - Scroller::kWidth, isFlipped() ? b.minY() : b.maxY() - h, Scroller::kWidth, std::max(0.0, h)});
    }
    if (hScroller_) {
        hScroller_->setHidden(!showH);
        const double w = b.width() - ((showV && legacy) ? Scroller::kWidth : 0);
        hScroller_->setFrame({b.minX(), isFlipped() ? b.maxY() - Scroller::kWidth : b.minY(), std::max(0.0, w), Scroller::kWidth});
    }
    // Comes last because knob size and value are computed from the clip view's final size and
    // origin.
    reflectScrolledClipView();
}

void ScrollView::reflectScrolledClipView() {
    const Rect doc = clip_->documentRect();
    const Rect vis = clip_->bounds();
    const bool flippedDoc = clip_->isFlipped();
    if (vScroller_) {
        const double range = doc.height() - vis.height();
        // Without a document the height is 0 and the proportion 1, so no knob appears.
        vScroller_->setKnobProportion(doc.height() > 0 ? vis.height() / doc.height() : 1);
        double v = range > 0 ? (vis.y() - doc.minY()) / range : 0;
        // A scroller's 0 means the top. In an unflipped document the top has the largest y, so the
        // share is turned round: 1000 high, 250 visible and origin 750 give v = 1 and a scroller
        // value of 0.
        vScroller_->setDoubleValue(flippedDoc ? v : 1 - v);
    }
    if (hScroller_) {
        const double range = doc.width() - vis.width();
        hScroller_->setKnobProportion(doc.width() > 0 ? vis.width() / doc.width() : 1);
        hScroller_->setDoubleValue(range > 0 ? (vis.x() - doc.minX()) / range : 0);
    }
}

void ScrollView::scrollerMoved(bool vertical, double value) {
    const Rect doc = clip_->documentRect();
    const Rect vis = clip_->bounds();
    Point p = vis.origin;
    if (vertical) {
        const double range = std::max(0.0, doc.height() - vis.height());
        // The inverse of the calculation in reflectScrolledClipView; the two must change together,
        // or the knob would jump when the new position is reflected back.
        p.y = doc.minY() + range * (clip_->isFlipped() ? value : 1 - value);
    } else {
        p.x = doc.minX() + std::max(0.0, doc.width() - vis.width()) * value;
    }
    clip_->scrollToPoint(p);
}

void ScrollView::scrollWheel(Event& e) {
    double dx = e.scrollingDeltaX, dy = e.scrollingDeltaY;
    if (dx == 0 && dy == 0) return;
    Point p = clip_->bounds().origin;
    // Positive deltas move the content down and to the right: towards the document's top and left.
    p.x -= dx;
    // From y 100 a delta of 10 leads to 90 in a flipped document and to 110 in an unflipped one,
    // before the limits apply.
    p.y += clip_->isFlipped() ? -dy : dy;
    clip_->scrollToPoint(p);
}

}  // namespace appkit

/*
 * Keeps the tree of views, converts between their coordinate spaces, tracks what must be redrawn
 * and draws the tree. A process-wide generation counter ties these together: changes to geometry,
 * hierarchy or visibility move it on, and each view's cached placement is worked out again once
 * its generation is behind. A change must therefore move the counter before it marks anything for
 * redisplay, because marking reads the placement to find which part of the window to invalidate.
 * Drawing goes from a view to its subviews, back to front, with each view clipped to its bounds.
 * Superview and window are plain pointers, kept right by adding and removing views, while subviews
 * are held strongly.
 */
#include "platform/appkit/View.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/appkit/TextFitCheck.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"

namespace appkit {

namespace {
// Starts at 1 because a fresh Placement carries generation 0 and must count as out of date.
// Relaxed ordering is enough for a bare counter that publishes no other data.
std::atomic<uint64_t> generation{1};

void geometryChanged() {
    generation.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

uint64_t View::layoutGeneration() {
    return generation.load(std::memory_order_relaxed);
}

View::View(Rect frame) : frame_(frame), bounds_({0, 0}, frame.size) {
    dirty_ = bounds_;
}

View::~View() {
    // Subviews may be held elsewhere and outlive this view, so their link back to it is cleared.
    for (auto& v : subviews_) v->superview_ = nullptr;
    geometryChanged();
}

void View::setFrame(const Rect& f) {
    // The same frame again changes nothing and draws nothing.
    if (f == frame_) return;
    const Rect oldFrame = frame_;
    const Size old = frame_.size;
    frame_ = f;
    // The bounds take the new size but keep their origin, so a scrolled view stays scrolled to the
    // same place.
    bounds_.size = f.size;
    geometryChanged();
    if (!(old == f.size)) {
        // Runs after frame_ is updated, because the resizing takes the difference between the
        // current frame and the old size.
        if (autoresizesSubviews_) resizeSubviewsWithOldSize(old);
        setNeedsDisplay(true);
    }
    // Where the view was and where it is now.
    if (superview_) {
        // The superview is marked and not just this view, because the area left behind shows
        // whatever lies underneath.
        superview_->setNeedsDisplayInRect(oldFrame);
        superview_->setNeedsDisplayInRect(f);
    }
    if (window_) window_->updateTrackingAreasForPointer();
}

void View::setFrameOrigin(Point p) {
    // Goes through the virtual setFrame, so subclasses that lay out their content there also see
    // moves.
    setFrame(Rect(p, frame_.size));
}

void View::setFrameSize(Size s) {
    setFrame(Rect(frame_.origin, s));
}

void View::setBoundsOrigin(Point p) {
    if (p == bounds_.origin) return;
    // Moving the bounds origin is how content scrolls: subviews keep their frames, but the
    // transform to the superview shifts by the opposite amount.
    bounds_.origin = p;
    geometryChanged();
    setNeedsDisplay(true);
    if (window_) window_->updateTrackingAreasForPointer();
}

void View::setBounds(const Rect& b) {
    if (b == bounds_) return;
    bounds_ = b;
    geometryChanged();
    setNeedsDisplay(true);
}

void View::resizeSubviewsWithOldSize(Size old) {
    const double dw = frame_.width() - old.width, dh = frame_.height() - old.height;
    for (auto& v : subviews_) {
        unsigned m = v->autoresizingMask_;
        if (m == 0) continue;
        Rect f = v->frame_;
        auto share = [](unsigned mask, unsigned a, unsigned b, unsigned c, double delta, double& origin, double& size) {
            // The change is split evenly among the flexible parts. Growing from 100 to 130 with a
            // flexible left margin and width gives each 30 / 2 = 15: the origin moves by 15 and
            // the size grows by 15. A flexible far margin takes its share without changing the
            // frame.
            int flexible = ((mask & a) ? 1 : 0) + ((mask & b) ? 1 : 0) + ((mask & c) ? 1 : 0);
            if (flexible == 0) return;
            double part = delta / flexible;
            if (mask & a) origin += part;
            if (mask & b) size += part;
        };
        share(m, unsigned(AutoresizingMask::MinXMargin), unsigned(AutoresizingMask::WidthSizable),
              unsigned(AutoresizingMask::MaxXMargin), dw, f.origin.x, f.size.width);
        // The Y margins in the mask mean visual bottom and top. In a flipped superview the origin
        // is at the top, so it is the MaxY margin that lies before it and moves it.
        if (isFlipped()) {
            share(m, unsigned(AutoresizingMask::MaxYMargin), unsigned(AutoresizingMask::HeightSizable),
                  unsigned(AutoresizingMask::MinYMargin), dh, f.origin.y, f.size.height);
        } else {
            share(m, unsigned(AutoresizingMask::MinYMargin), unsigned(AutoresizingMask::HeightSizable),
                  unsigned(AutoresizingMask::MaxYMargin), dh, f.origin.y, f.size.height);
        }
        // Through setFrame, so the subview resizes its own subviews in turn.
        v->setFrame(f);
    }
}

void View::setSuperview(View* v) {
    superview_ = v;
    geometryChanged();
}

void View::setFlipped(bool f) {
    if (f == flipped_) return;
    flipped_ = f;
    geometryChanged();
}

void View::setWindowRecursively(Window* w) {
    if (window_ == w) return;
    // The hooks bracket the whole move: this one runs while window_ is still the old window, and
    // viewDidMoveToWindow runs once the entire subtree has the new one.
    viewWillMoveToWindow(w);
    if (window_) window_->viewWillLeave(this);
    window_ = w;
    // A layout asked for while the view had no window could not be reported then, so it is passed
    // on here.
    if (w && needsLayout_) w->layoutPending_ = true;
    for (auto& v : subviews_) v->setWindowRecursively(w);
    viewDidMoveToWindow();
    if (w) updateTrackingAreas();
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view || view.get() == this) return;
    if (view->superview_ == this) {
        // Already ours: bring it to the front.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        if (it != subviews_.end()) {
            // Later in the list means drawn later, so moving the view to the end puts it on top.
            subviews_.erase(it);
            subviews_.push_back(view);
            geometryChanged();
        }
        setNeedsDisplayInRect(view->frame_);
        return;
    }
    auto keep = view;
    // Leaving the old superview first takes the view through a null window, so its window hooks
    // run for the departure before they run for the arrival.
    if (view->superview_) view->removeFromSuperview();
    subviews_.push_back(view);
    view->superview_ = this;
    geometryChanged();
    // Done after the view is linked in both directions, so the window hooks can already look at
    // the superview.
    view->setWindowRecursively(window_);
    view->setNeedsDisplay(true);
    didAddSubview(view.get());
    setNeedsDisplayInRect(view->frame_);
}

void View::addSubview(const std::shared_ptr<View>& view, Order order, const View* relativeTo) {
    addSubview(view);
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    subviews_.erase(it);
    // The view itself is already out of the list here. With A, B present, adding C below B goes
    // from A, B, C to A, B and then to A, C, B. If relativeTo is null or not a subview, Above
    // means frontmost and Below means backmost.
    auto rel = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == relativeTo; });
    if (rel == subviews_.end()) {
        if (order == Order::Above)
            subviews_.push_back(view);
        else
            subviews_.insert(subviews_.begin(), view);
    } else {
        subviews_.insert(order == Order::Above ? rel + 1 : rel, view);
    }
    geometryChanged();
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // The superview's list may hold the last reference, so this one keeps the view alive until the
    // method ends.
    auto self = std::static_pointer_cast<View>(shared_from_this());
    // Comes before the unlinking, so the window hooks still find the superview in place.
    setWindowRecursively(nullptr);
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superview_ = nullptr;
    geometryChanged();
    parent->setNeedsDisplayInRect(frame_);
}

bool View::isDescendantOf(const View* other) const {
    // The walk starts at the view itself, so a view counts as its own descendant; setHidden relies
    // on this when the hidden view is itself first responder.
    for (const View* v = this; v; v = v->superview_)
        if (v == other) return true;
    return false;
}

std::shared_ptr<View> View::viewWithTag(long tag) {
    // Depth first, the view itself before its subviews. The default tag is 0, so searching for 0
    // finds the first untagged view, often this one.
    if (tag_ == tag) return std::static_pointer_cast<View>(shared_from_this());
    for (auto& v : subviews_)
        if (auto f = v->viewWithTag(tag)) return f;
    return nullptr;
}

void View::setHidden(bool h) {
    if (hidden_ == h) return;
    hidden_ = h;
    geometryChanged();
    if (h && window_) {
        // A hidden view cannot stay first responder.
        if (auto* fr = dynamic_cast<View*>(window_->firstResponder()); fr && fr->isDescendantOf(this))
            window_->makeFirstResponder(nullptr);
    }
    // The superview is marked because a hidden view's own invalidation is dropped, and hiding must
    // redraw what was behind it.
    if (superview_) superview_->setNeedsDisplayInRect(frame_);
    if (window_) window_->updateTrackingAreasForPointer();
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

void View::setAlphaValue(double a) {
    // Out of range values are pulled in: 1.5 becomes 1 and -0.2 becomes 0.
    a = std::clamp(a, 0.0, 1.0);
    if (a != alpha_) geometryChanged();
    alpha_ = a;
    setNeedsDisplay(true);
}

void View::setWantsLayer(bool w) {
    if (w == wantsLayer_) return;
    wantsLayer_ = w;
    geometryChanged();
}

void View::setLayerBackgroundColor(std::optional<Color> c) {
    layerBackground_ = c;
    // Setting a background turns the layer on. The radius and border setters do not, and what they
    // set shows only once the layer is wanted.
    setWantsLayer(true);
    setNeedsDisplay(true);
}

void View::setLayerCornerRadius(double r) {
    if (r != cornerRadius_) geometryChanged();
    cornerRadius_ = r;
    setNeedsDisplay(true);
}

void View::setLayerMasksToBounds(bool m) {
    if (m == masksToBounds_) return;
    masksToBounds_ = m;
    geometryChanged();
}

void View::setLayerBorderWidth(double w) {
    if (w != borderWidth_) geometryChanged();
    borderWidth_ = w;
    setNeedsDisplay(true);
}

void View::setLayerBorderColor(const Color& c) {
    borderColor_ = c;
    setNeedsDisplay(true);
}

void View::setNeedsDisplay(bool flag) {
    needsDisplay_ = flag;
    if (flag) {
        dirty_ = bounds_;
        invalidateInWindow(bounds_);
    } else {
        // Clears this view's own marks only; an area already reported to the window stays invalid
        // there.
        dirty_ = {};
    }
}

void View::setNeedsDisplayInRect(const Rect& r) {
    needsDisplay_ = true;
    const Rect part = r.intersection(bounds_);
    // An empty dirty area is replaced, not united, so its origin cannot stretch the result.
    // Otherwise the two areas merge into one rectangle around both.
    dirty_ = dirty_.isEmpty() ? part : dirty_.unionWith(part);
    invalidateInWindow(part);
}

void View::prefetchForMark() const {
    __builtin_prefetch(&frame_);
    __builtin_prefetch(&placement_);
    // The last byte of the placement is asked for too, since the struct may run on into another
    // cache line.
    __builtin_prefetch(reinterpret_cast<const char*>(&placement_) + sizeof(Placement) - 1);
    __builtin_prefetch(&dirty_);
}

void View::invalidateInWindow(const Rect& r) {
    // Only what shows can need drawing: a hidden view is drawn again when it is shown, and what
    // a superview clips away (a scrolled-off part, what lies beyond its edge) is not drawn at
    // all.
    if (!window_ || r.isEmpty()) return;
    const Placement& p = placement();
    if (p.hidden) return;
    // p.shown holds the clipping by superviews, not by this view, so callers pass a rectangle
    // already cut to the bounds.
    const Rect part = p.toWindow.apply(r).intersection(p.shown);
    if (!part.isEmpty()) window_->invalidateRect(part);
}

const View::Placement& View::placement() const {
    const uint64_t now = layoutGeneration();
    // The fast path: between layout changes, repeated marks and visibility questions cost one
    // comparison.
    if (placement_.generation == now) return placement_;
    Placement p;
    p.generation = now;
    if (superview_) {
        // Brings the superview's placement up to date first, recursively to the top, so a whole
        // chain is worked out once per generation and then shared by its subviews.
        const Placement& up = superview_->placement();
        p.hidden = hidden_ || up.hidden;
        p.toWindow = up.toWindow.after(transformToSuperview());
        p.shown = up.shown.intersection(up.toWindow.apply(superview_->bounds_));
    } else {
        p.hidden = hidden_;
        p.toWindow = transformToSuperview();
        // A view without a superview is cut by nothing, and this huge rectangle stands for that.
        p.shown = {-1e9, -1e9, 2e9, 2e9};
    }
    // For example, a view at y 150 in a 100 point high superview meets the shown area nowhere, so
    // this is false although nothing is hidden.
    p.boundsShow = !p.hidden && !p.toWindow.apply(bounds_).intersection(p.shown).isEmpty();
    placement_ = p;
    return placement_;
}

void View::setNeedsLayout(bool flag) {
    needsLayout_ = flag;
    if (flag && window_) {
        // Without a window the flag alone is kept; setWindowRecursively reports it when the view
        // gets one.
        window_->layoutPending_ = true;
        window_->setViewsNeedDisplay(true);
    }
}

void View::layoutSubtreeIfNeeded() {
    if (needsLayout_) {
        // Cleared before layout() runs, so a request made during the layout survives for the next
        // pass.
        needsLayout_ = false;
        layout();
    }
    // Copy: layout may add or remove subviews.
    auto children = subviews_;
    // Subviews are visited even if this view needed no layout, as one deeper down may.
    for (auto& v : children) v->layoutSubtreeIfNeeded();
}

AffineTransform View::transformToSuperview() const {
    // A view with no superview is measured against the window's base space, which is not flipped.
    const bool parentFlipped = superview_ ? superview_->isFlipped() : false;
    if (isFlipped() == parentFlipped)
        return AffineTransform::translation(frame_.x() - bounds_.x(), frame_.y() - bounds_.y());
    // Opposite orientation: y runs the other way inside the frame.
    return {1, 0, 0, -1, frame_.x() - bounds_.x(), frame_.y() + frame_.height() + bounds_.y()};
}

AffineTransform View::transformToWindow() const {
    AffineTransform t = transformToSuperview();
    // Each superview's transform is applied after those inside it, so the walk goes outwards to
    // the window.
    for (const View* v = superview_; v; v = v->superview_) t = v->transformToSuperview().after(t);
    return t;
}

Point View::convertPointFromView(Point p, const View* from) const {
    Point inWindow = from ? from->transformToWindow().apply(p) : p;
    auto inv = transformToWindow().inverted();
    // If the transform cannot be inverted, the result stays in window coordinates; the other
    // conversions do the same.
    return inv ? inv->apply(inWindow) : inWindow;
}

Point View::convertPointToView(Point p, const View* to) const {
    Point inWindow = transformToWindow().apply(p);
    if (!to) return inWindow;
    auto inv = to->transformToWindow().inverted();
    return inv ? inv->apply(inWindow) : inWindow;
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
    Rect inWindow = from ? from->transformToWindow().apply(r) : r;
    auto inv = transformToWindow().inverted();
    return inv ? inv->apply(inWindow) : inWindow;
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    Rect inWindow = transformToWindow().apply(r);
    if (!to) return inWindow;
    auto inv = to->transformToWindow().inverted();
    return inv ? inv->apply(inWindow) : inWindow;
}

Rect View::convertRectToScreen(const Rect& r) const {
    Rect w = convertRectToView(r, nullptr);
    // Without a window there is no screen position, and the base coordinates are returned.
    return window_ ? window_->convertRectToScreen(w) : w;
}

Point View::convertPointToScreen(Point p) const {
    Point w = convertPointToView(p, nullptr);
    return window_ ? window_->convertPointToScreen(w) : w;
}

Rect View::visibleRect() const {
    Rect visible = bounds_;
    for (const View* v = superview_; v; v = v->superview_) {
        // Each superview's bounds are brought into this view's space and cut away in turn. Hidden
        // views are not considered here.
        Rect clip = convertRectFromView(v->bounds_, v);
        visible = visible.intersection(clip);
        if (visible.isEmpty()) return {};
    }
    return visible;
}

bool View::showsInWindow() const {
    // Asked of every metered view on every meter tick: the answer for the view's place comes with
    // its placement, worked out once per layout change.
    return window_ && window_->isVisible() && placement().boundsShow;
}

View* View::hitTest(Point p) {
    if (hidden_) return nullptr;
    if (!frame_.contains(p)) return nullptr;
    auto inv = transformToSuperview().inverted();
    Point local = inv ? inv->apply(p) : p;
    // Backwards through the list, so the topmost subview wins. The frame test above comes first,
    // so parts of subviews that stick out of this view are not hit.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

Responder* View::nextResponder() const {
    // The view controller comes ahead of a responder set explicitly, and the superview is the last
    // resort.
    if (viewController_) return viewController_;
    if (Responder* r = Responder::nextResponder()) return r;
    if (superview_) return superview_;
    return nullptr;
}

void View::addTrackingArea(Rect rect, unsigned options, std::weak_ptr<Responder> owner) {
    // An owner that is missing or already gone is replaced by the view itself. This needs the view
    // to be held by a shared pointer, so it cannot be done from a constructor.
    if (owner.expired()) owner = std::static_pointer_cast<Responder>(shared_from_this());
    addTrackingArea(std::make_shared<TrackingArea>(rect, options, std::move(owner)));
}

void View::addTrackingArea(const std::shared_ptr<TrackingArea>& area) {
    trackingAreas_.push_back(area);
    if (window_) window_->updateTrackingAreasForPointer();
}

void View::removeTrackingArea(const TrackingArea* area) {
    trackingAreas_.erase(std::remove_if(trackingAreas_.begin(), trackingAreas_.end(),
                                        [&](auto& a) { return a.get() == area; }),
                         trackingAreas_.end());
}

bool View::layerEdgeAvoids(const Rect& area, double edge) const {
    // A point to spare for smoothing.
    const double e = edge + 1;
    const double r = cornerRadius_;
    if (!bounds_.insetBy(e, e).containsRect(area)) return false;
    // With bounds 100x100, edge 1 and radius 8, e is 2: the area must lie within 2..98 and also
    // within 10..90 on at least one axis, which keeps it out of the corner squares.
    return r <= 0 || bounds_.insetBy(e + r, e).containsRect(area) || bounds_.insetBy(e, e + r).containsRect(area);
}

void View::drawLayerBackground(const Rect& b, bool roundCorners) {
    if (!layerBackground_ || layerBackground_->isClear()) return;
    auto* g = GraphicsContext::current();
    g->setFillColor(*layerBackground_);
    if (roundCorners && cornerRadius_ > 0)
        g->fillPath(BezierPath::roundedRect(b, cornerRadius_, cornerRadius_));
    else
        g->fillRect(b);
}

void View::drawLayerBorder(const Rect& b) {
    if (borderWidth_ <= 0) return;
    auto* g = GraphicsContext::current();
    g->setStrokeColor(borderColor_);
    // A stroke spreads evenly to both sides of its path, so insetting by half the width keeps the
    // border inside: at width 2 the path runs 1 point in and covers 0 to 2.
    const double h = borderWidth_ / 2;
    auto p = cornerRadius_ > 0 ? BezierPath::roundedRect(b.insetBy(h, h), cornerRadius_, cornerRadius_)
                               : BezierPath::rect(b.insetBy(h, h));
    p.setLineWidth(borderWidth_);
    g->strokePath(p);
}

void View::displayIn(GraphicsContext& g) {
    displayIn(g, nullptr);
}

void View::displayIn(GraphicsContext& g, const Rect* area) {
    // Subviews are skipped as well, since hiding or fading out a view takes its whole subtree with
    // it.
    if (hidden_ || alpha_ <= 0) {
        needsDisplay_ = false;
        return;
    }
    // Nothing of a view outside the area being drawn is drawn, nor of its subviews (which it
    // clips).
    if (area && !frame_.overlaps(*area)) return;
    const AffineTransform toSuperview = transformToSuperview();
    std::optional<Rect> inner;
    if (area) {
        auto toBounds = toSuperview.inverted();
        // The area moves into this view's space, where its drawing and its subviews' frames are
        // compared with it.
        inner = toBounds ? toBounds->apply(*area) : bounds_;
    }
    // drawRect methods fetch their target from GraphicsContext::current(), so g must be current
    // while they run.
    GraphicsContext::Scope scope(g);
    g.saveGState();
    g.concat(toSuperview);
    if (alpha_ < 1) g.multiplyAlpha(alpha_);
    // Drawing a small area, the clip mostly lies inside the view already.
    if (!area || !g.clipLiesWithin(bounds_)) g.clipToRect(bounds_);
    // Drawing an area away from the layer's edge, the corners and the border are left out: a
    // rounded shape costs a path of its own even where the clip takes all of it.
    const bool clearOfEdge = inner && layerEdgeAvoids(*inner, wantsLayer_ ? borderWidth_ : 0);
    if (wantsLayer_) drawLayerBackground(bounds_, !clearOfEdge);
    // Keeps colours, clips and transforms set by drawRect from leaking into the mask, the subviews
    // and the border.
    g.saveGState();
    {
        // Confined to this block so that it ends before the subviews are drawn, each of which sets
        // up its own.
        std::optional<TextFitCheck::DrawingView> checking;
        if (TextFitCheck::enabled()) checking.emplace(this, g);
        // The whole bounds whenever the view is redrawn as a whole.
        drawRect(bounds_);
    }
    g.restoreGState();
    needsDisplay_ = false;
    dirty_ = {};
    // Applied after the view's own drawing, so the rounded corners cut the subviews but not what
    // drawRect painted.
    if (wantsLayer_ && masksToBounds_ && cornerRadius_ > 0 && !clearOfEdge)
        g.clipToPath(BezierPath::roundedRect(bounds_, cornerRadius_, cornerRadius_));
    // A copy: drawing may add or remove subviews. Of a small area, only the subviews in it: mostly
    // one or two (a meter's change), held without an allocation.
    if (inner) {
        constexpr size_t kFew = 4;
        std::array<std::shared_ptr<View>, kFew> few;
        std::vector<std::shared_ptr<View>> more;
        size_t count = 0;
        for (const auto& v : subviews_) {
            if (!v->frame_.overlaps(*inner)) continue;
            if (count < kFew) few[count] = v;
            else more.push_back(v);
            ++count;
        }
        // Of six overlapping subviews, four sit in the array and two in the vector. Drawing the
        // array first keeps the back to front order.
        for (size_t i = 0; i < count && i < kFew; ++i) few[i]->displayIn(g, &*inner);
        for (auto& v : more) v->displayIn(g, &*inner);
    } else {
        std::vector<std::shared_ptr<View>> children = subviews_;
        for (auto& v : children) v->displayIn(g, nullptr);
    }
    // Drawn after the subviews, so the border lies over them.
    if (wantsLayer_ && !clearOfEdge) drawLayerBorder(bounds_);
    g.restoreGState();
}

Bitmap View::renderToBitmap(double scale) {
    // Layout must come first, or subviews would be drawn at outdated frames.
    layoutSubtreeIfNeeded();
    Bitmap bmp(bounds_.size, scale);
    PainterContext g(bmp);
    // As the view shows in its window: carried through its superviews (each turning it over
    // where its orientation differs from theirs) to the base space, where its bounds are moved
    // to fill the bitmap.
    const Rect inBase = transformToWindow().apply(bounds_);
    // If the bounds land at (30, 40) in base space, everything shifts by (-30, -40) so that they
    // start at the bitmap's origin. displayIn adds this view's own transform, so only the
    // superview's is applied here.
    g.translate(-inBase.x(), -inBase.y());
    if (superview_) g.concat(superview_->transformToWindow());
    displayIn(g);
    return bmp;
}

bool View::writePNG(const std::string& path, double scale) {
    return renderToBitmap(scale).writePNG(path);
}

std::unique_ptr<RecordingContext> View::record() {
    layoutSubtreeIfNeeded();
    auto g = std::make_unique<RecordingContext>();
    // Nothing is shifted to the origin here, so the recording keeps the view's position within its
    // superview.
    displayIn(*g);
    return g;
}

}  // namespace appkit

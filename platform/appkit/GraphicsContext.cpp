/*
 * Keeps the drawing state (transform, colours, alpha, clip bounds) and hands the drawing itself to
 * the do... hooks of a concrete context. The state's alpha is multiplied into the colour or image
 * fraction before a hook is called, so a hook must not apply it again. Clips are also tracked as a
 * box in base coordinates, which lets callers ask whether drawing can be skipped. The free
 * functions draw into the context that the innermost Scope made current on this thread, and
 * RecordingContext turns the hook calls into a list of operations that can be queried.
 */
#include "platform/appkit/GraphicsContext.h"

#include <cmath>

namespace appkit {

// Points map as x' = a*x + c*y + tx and y' = b*x + d*y + ty. Scaling by 2 after a move by 3 gives
// tx = 2 * 3 = 6, so x = 1 lands on 8.
AffineTransform AffineTransform::after(const AffineTransform& f) const {
    // this ∘ f : first f, then this.
    return {a * f.a + c * f.b, b * f.a + d * f.b, a * f.c + c * f.d, b * f.c + d * f.d, a * f.tx + c * f.ty + tx,
            b * f.tx + d * f.ty + ty};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (b == 0 && c == 0) {
        // Straight: two corners say it all.
        const double x0 = a * r.minX() + tx, x1 = a * r.maxX() + tx, y0 = d * r.minY() + ty, y1 = d * r.maxY() + ty;
        // A negative scale swaps the corners, hence min and abs: a = -1, tx = 10 turns 0..4 into
        // 10 and 6, giving x = 6 and width 4.
        return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
    }
    // Under rotation or skew the result is the upright box around the four moved corners, which
    // can be larger than the shape itself.
    Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                  apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<AffineTransform> AffineTransform::inverted() const {
    double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
    // The translation is undone through the already inverted linear part, so r.a to r.d must be
    // set first. For a scale of 2 with tx = 6, r.a is 0.5 and r.tx is -3.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

static thread_local GraphicsContext* gCurrent = nullptr;

GraphicsContext* GraphicsContext::current() {
    return gCurrent;
}

// Remembering the previous context lets scopes nest; they must end in the reverse order of their
// creation, or an outdated pointer becomes current.
GraphicsContext::Scope::Scope(GraphicsContext& c) : previous_(gCurrent) {
    gCurrent = &c;
}

GraphicsContext::Scope::~Scope() {
    gCurrent = previous_;
}

// The state stack and the hook's own saved state grow together, so each effective restoreGState()
// undoes one save in both.
void GraphicsContext::saveGState() {
    stack_.push_back(state_);
    doSave();
}

void GraphicsContext::restoreGState() {
    // A restore without a matching save is ignored, and doRestore() is not called either, which
    // keeps the two in step.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
    doRestore();
}

// The new transform acts before the ones already in place: a move by 10 followed by concat of a
// scale by 2 takes x = 1 to 12, not 22.
void GraphicsContext::concat(const AffineTransform& t) {
    state_.transform = state_.transform.after(t);
}

static Color withAlphaMultiplied(const Color& c, double alpha) {
    return alpha == 1.0 ? c : c.withAlpha(c.alpha() * alpha);
}

void GraphicsContext::fillRect(const Rect& r) {
    doFillRect(r, withAlphaMultiplied(state_.fill, state_.alpha));
}

void GraphicsContext::fillRects(std::span<const ColoredRect> rects) {
    if (state_.alpha == 1.0) {
        doFillRects(rects);
        return;
    }
    // Each rectangle brings its own colour and the span is read-only, so fading needs a copy; the
    // fill colour plays no part.
    std::vector<ColoredRect> faded(rects.begin(), rects.end());
    for (auto& r : faded) r.color = withAlphaMultiplied(r.color, state_.alpha);
    doFillRects(faded);
}

void GraphicsContext::fillPath(const BezierPath& p) {
    doFillPath(p, withAlphaMultiplied(state_.fill, state_.alpha));
}

void GraphicsContext::strokePath(const BezierPath& p) {
    doStrokePath(p, withAlphaMultiplied(state_.stroke, state_.alpha), p.lineWidth());
}

void GraphicsContext::strokeRect(const Rect& r, double width) {
    auto p = BezierPath::rect(r);
    p.setLineWidth(width);
    strokePath(p);
}

// Bounds are held in base coordinates so that they stay valid when the transform changes later.
// They only shrink until a restore: 0..10 clipped by 5..20 leaves 5..10. For a rotated rectangle
// or a path they are a box around the clip, not its exact shape.
void GraphicsContext::narrowClipBounds(const Rect& r) {
    const Rect base = state_.transform.apply(r.standardized());
    state_.clipBounds = state_.clipBounds ? state_.clipBounds->intersection(base) : base;
}

// Expects a rectangle already in base coordinates, unlike clipLiesWithin(). With no clip set,
// nothing is outside.
bool GraphicsContext::outsideClip(const Rect& baseRect) const {
    if (!state_.clipBounds) return false;
    const Rect& c = *state_.clipBounds;
    const Rect r = baseRect.standardized();
    // With a clip ending at x = 100, a rectangle starting at 100.5 still counts as possibly
    // visible, and one starting at 101 is outside.
    constexpr double slack = 1;
    return r.maxX() <= c.minX() - slack || r.minX() >= c.maxX() + slack || r.maxY() <= c.minY() - slack ||
           r.minY() >= c.maxY() + slack;
}

// True when r, given in current coordinates, covers the whole clip box. Under rotation the box
// around r would claim more than r covers, so the answer is false there, as it is without a clip.
bool GraphicsContext::clipLiesWithin(const Rect& r) const {
    const AffineTransform& t = state_.transform;
    // Only where the rectangle stays a rectangle in the base space.
    if (!state_.clipBounds || t.b != 0 || t.c != 0) return false;
    const Rect base = t.apply(r.standardized());
    const Rect& c = *state_.clipBounds;
    return base.minX() <= c.minX() && c.maxX() <= base.maxX() && base.minY() <= c.minY() && c.maxY() <= base.maxY();
}

void GraphicsContext::clipToRect(const Rect& r) {
    narrowClipBounds(r);
    doClipRect(r);
}

void GraphicsContext::clipToPath(const BezierPath& p) {
    narrowClipBounds(p.bounds());
    doClipPath(p);
}

void GraphicsContext::drawText(const std::string& text, const Rect& r, const TextAttributes& a) {
    if (state_.alpha == 1.0) {
        doDrawText(text, r, a);
        return;
    }
    TextAttributes faded = a;
    faded.color = withAlphaMultiplied(a.color, state_.alpha);
    doDrawText(text, r, faded);
}

void GraphicsContext::drawImage(const Image& image, const Rect& dest, const Rect& source, CompositingOperation op,
                                double fraction) {
    // The two opacities multiply: fraction 0.5 under alpha 0.5 draws at 0.25.
    doDrawImage(image, dest, source, op, fraction * state_.alpha);
}

// Null outside any Scope; the free functions below then do nothing.
static GraphicsContext* must() {
    return GraphicsContext::current();
}

void setFillColor(const Color& c) {
    if (auto* g = must()) g->setFillColor(c);
}
void setStrokeColor(const Color& c) {
    if (auto* g = must()) g->setStrokeColor(c);
}
void rectFill(const Rect& r) {
    if (auto* g = must()) g->fillRect(r);
}
void rectsFill(std::span<const ColoredRect> rects) {
    if (auto* g = must()) g->fillRects(rects);
}
void fillPath(const BezierPath& p) {
    if (auto* g = must()) g->fillPath(p);
}
void strokePath(const BezierPath& p) {
    if (auto* g = must()) g->strokePath(p);
}
void drawString(const std::string& text, const Rect& r, const TextAttributes& a) {
    if (auto* g = must()) g->drawText(text, r, a);
}

// Copies the exact matches in the order they were recorded. Rectangle and path clips share the
// name "clip".
std::vector<RecordingContext::Operation> RecordingContext::operationsNamed(const std::string& op) const {
    std::vector<Operation> out;
    for (const auto& o : ops_)
        if (o.op == op) out.push_back(o);
    return out;
}

void RecordingContext::doFillRect(const Rect& r, const Color& c) {
    Operation o;
    o.op = "fillRect";
    o.color = c;
    o.rect = r;
    // The rectangle is kept twice, as passed and as mapped by the transform in force now, since a
    // later concat or restore would change the mapping.
    o.baseRect = transform().apply(r);
    o.path = BezierPath::rect(r);
    o.compositing = compositingOperation();
    ops_.push_back(std::move(o));
}

void RecordingContext::doFillPath(const BezierPath& p, const Color& c) {
    Operation o;
    o.op = "fillPath";
    o.color = c;
    o.rect = p.bounds();
    o.baseRect = transform().apply(o.rect);
    o.path = p;
    o.compositing = compositingOperation();
    ops_.push_back(std::move(o));
}

void RecordingContext::doStrokePath(const BezierPath& p, const Color& c, double width) {
    Operation o;
    o.op = "strokePath";
    o.color = c;
    o.rect = p.bounds();
    o.baseRect = transform().apply(o.rect);
    // The width is stored beside the rectangle and is not added to it here.
    o.lineWidth = width;
    o.path = p;
    ops_.push_back(std::move(o));
}

void RecordingContext::doClipRect(const Rect& r) {
    Operation o;
    o.op = "clip";
    // This is the clip as requested, not its intersection with earlier clips.
    o.rect = r;
    o.baseRect = transform().apply(r);
    o.path = BezierPath::rect(r);
    ops_.push_back(std::move(o));
}

void RecordingContext::doClipPath(const BezierPath& p) {
    Operation o;
    o.op = "clip";
    o.rect = p.bounds();
    o.baseRect = transform().apply(o.rect);
    o.path = p;
    ops_.push_back(std::move(o));
}

void RecordingContext::doDrawText(const std::string& text, const Rect& r, const TextAttributes& a) {
    Operation o;
    o.op = "text";
    o.color = a.color;
    o.rect = r;
    o.baseRect = transform().apply(r);
    o.text = text;
    // Attributes without a font are recorded with the 12-point system font they resolve to.
    o.font = a.resolvedFont();
    ops_.push_back(std::move(o));
}

void RecordingContext::doDrawImage(const Image& image, const Rect& dest, const Rect& source, CompositingOperation op,
                                   double fraction) {
    Operation o;
    o.op = "image";
    o.rect = dest;
    o.baseRect = transform().apply(dest);
    o.text = image.name();
    o.source = source;
    o.fraction = fraction;
    // The operation comes from the call, whereas fills record the context's current one.
    o.compositing = op;
    ops_.push_back(std::move(o));
}

}  // namespace appkit

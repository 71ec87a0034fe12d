/*
 * Builds paths as a list of move, line, cubic and close elements, then measures and hit-tests that
 * list. The shape helpers add no elements themselves: they go through moveTo, lineTo, curveTo and
 * close, which keep the current point and the subpath start in step with the list. Those four also
 * drop the remembered simple shape, so the factories record it only after the outline is built.
 * The bounds and hit-test code replays the list with its own running point, cutting each curve
 * into 16 pieces.
 */
#include "platform/appkit/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace appkit {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Control-point distance for a quarter circle of radius 1.
constexpr double kKappa = 0.5522847498307936;

// Weights the four points by the cubic Bernstein polynomials, which sum to 1: at t = 0.5 they are
// 1/8, 3/8, 3/8 and 1/8. At t = 1 the result is exactly p1, so a sampled curve ends on its stored
// end point.
Point cubicAt(Point p0, Point c1, Point c2, Point p1, double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * p1.x, a * p0.y + b * c1.y + c * c2.y + d * p1.y};
}
}  // namespace

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath p;
    p.appendRect(r);
    p.shape_ = RoundedRectShape{r.standardized(), 0, 0};
    return p;
}

BezierPath BezierPath::oval(const Rect& r) {
    BezierPath p;
    p.appendOval(r);
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double xr, double yr) {
    BezierPath p;
    p.appendRoundedRect(r, xr, yr);
    const Rect s = r.standardized();
    const double x = std::clamp(xr, 0.0, s.width() / 2), y = std::clamp(yr, 0.0, s.height() / 2);
    // Repeats the clamping of appendRoundedRect so the recorded radii match the outline: for a 10
    // by 4 rectangle, radii of 8 and 8 become 5 and 2. If either radius is zero the outline is a
    // plain rectangle, so both are recorded as zero.
    if (std::isfinite(x) && std::isfinite(y)) p.shape_ = RoundedRectShape{s, x > 0 && y > 0 ? x : 0, x > 0 && y > 0 ? y : 0};
    return p;
}

void BezierPath::moveTo(Point p) {
    shape_.reset();
    elements_.push_back({ElementType::MoveTo, {p, {}, {}}});
    current_ = p;
    subpathStart_ = p;
}

void BezierPath::lineTo(Point p) {
    shape_.reset();
    if (!current_) {
        moveTo(p);
        return;
    }
    elements_.push_back({ElementType::LineTo, {p, {}, {}}});
    current_ = p;
}

void BezierPath::curveTo(Point end, Point c1, Point c2) {
    shape_.reset();
    // A curve needs a start; without a current point it begins at its first control point.
    if (!current_) moveTo(c1);
    // Stored in drawing order, controls before end, unlike the parameter order; readers of the
    // elements rely on the end being points[2].
    elements_.push_back({ElementType::CurveTo, {c1, c2, end}});
    current_ = end;
}

void BezierPath::close() {
    shape_.reset();
    if (!current_) return;
    elements_.push_back({ElementType::Close, {}});
    // Drawing after a close continues from the start of the closed subpath.
    current_ = subpathStart_;
}

// Brings the sweep to the sign of the direction by whole turns: 350 to 10 gives 20
// counter-clockwise, and 10 to 350 gives -20 clockwise. A sweep already of the right sign is kept,
// so 0 to 720 goes round twice. Equal angles add only the start point.
void BezierPath::appendArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    double sweep = endAngle - startAngle;
    if (!clockwise) {
        while (sweep < 0) sweep += 360;
    } else {
        while (sweep > 0) sweep -= 360;
    }
    const double a0 = startAngle * kPi / 180;
    Point start{center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)};
    if (current_)
        lineTo(start);
    else
        moveTo(start);
    if (sweep == 0 || radius == 0) return;
    // At most 90 degrees per cubic keeps the error small; 270 gives three segments. The small
    // subtraction stops rounding noise just above a multiple of 90 from adding one more.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90.0 - 1e-9)));
    const double step = sweep / segments * kPi / 180;
    // Handle length for a unit circle; a 90 degree step gives about 0.5523, the same as kKappa. A
    // clockwise step is negative, which turns the handles round as well.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        Point p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
        Point p1{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
        Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        Point c2{p1.x + k * radius * std::sin(b), p1.y - k * radius * std::cos(b)};
        curveTo(p1, c1, c2);
        a = b;
    }
}

void BezierPath::appendRect(const Rect& r) {
    moveTo({r.x(), r.y()});
    lineTo({r.x() + r.width(), r.y()});
    lineTo({r.x() + r.width(), r.y() + r.height()});
    lineTo({r.x(), r.y() + r.height()});
    close();
}

void BezierPath::appendOval(const Rect& r0) {
    Rect r = r0.standardized();
    double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy});
    curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    close();
}

void BezierPath::appendRoundedRect(const Rect& r0, double xr, double yr) {
    Rect r = r0.standardized();
    xr = std::clamp(xr, 0.0, r.width() / 2);
    yr = std::clamp(yr, 0.0, r.height() / 2);
    if (xr <= 0 || yr <= 0) {
        appendRect(r);
        return;
    }
    double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    double kx = xr * kKappa, ky = yr * kKappa;
    moveTo({x0 + xr, y0});
    lineTo({x1 - xr, y0});
    curveTo({x1, y0 + yr}, {x1 - xr + kx, y0}, {x1, y0 + yr - ky});
    lineTo({x1, y1 - yr});
    curveTo({x1 - xr, y1}, {x1, y1 - yr + ky}, {x1 - xr + kx, y1});
    lineTo({x0 + xr, y1});
    curveTo({x0, y1 - yr}, {x0 + xr - kx, y1}, {x0, y1 - yr + ky});
    lineTo({x0, y0 + yr});
    curveTo({x0 + xr, y0}, {x0, y0 + yr - ky}, {x0 + xr - kx, y0});
    close();
}

void BezierPath::append(const BezierPath& other) {
    for (const auto& e : other.elements_) {
        switch (e.type) {
            case ElementType::MoveTo: moveTo(e.points[0]); break;
            case ElementType::LineTo: lineTo(e.points[0]); break;
            // Elements hold the end last while curveTo takes it first.
            case ElementType::CurveTo: curveTo(e.points[2], e.points[0], e.points[1]); break;
            case ElementType::Close: close(); break;
        }
    }
}

Rect BezierPath::controlPointBounds() const {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    bool any = false;
    auto add = [&](Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        any = true;
    };
    for (const auto& e : elements_) {
        if (e.type == ElementType::Close) continue;
        // Only a curve fills all three points; the unused ones are zero and would stretch the box
        // to the origin.
        int n = e.type == ElementType::CurveTo ? 3 : 1;
        for (int i = 0; i < n; ++i) add(e.points[i]);
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

Rect BezierPath::bounds() const {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    bool any = false;
    auto add = [&](Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        any = true;
    };
    Point cur{};
    for (const auto& e : elements_) {
        switch (e.type) {
            case ElementType::MoveTo:
            case ElementType::LineTo:
                cur = e.points[0];
                add(cur);
                break;
            case ElementType::CurveTo:
                // Starts at 1 because the curve's start was added as the end of the element before
                // it.
                for (int i = 1; i <= 16; ++i) add(cubicAt(cur, e.points[0], e.points[1], e.points[2], i / 16.0));
                cur = e.points[2];
                break;
            case ElementType::Close: break;
        }
    }
    if (!any) return {};
    // Round away the sampling noise of curves that end on whole coordinates.
    auto snap = [](double v) { return std::fabs(v - std::round(v)) < 1e-9 ? std::round(v) : v; };
    x0 = snap(x0), y0 = snap(y0), x1 = snap(x1), y1 = snap(y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool BezierPath::containsPoint(Point p) const {
    // Flatten and count crossings (non-zero or even-odd).
    int winding = 0, crossings = 0;
    Point cur{}, start{};
    // Counts edges crossed by a ray from p towards greater x. The half-open test on y counts a
    // vertex shared by two rising edges once and skips horizontal edges, so the division is never
    // by zero. For (1, 1) in a square from 0 to 2, only the right edge counts, giving one crossing
    // and winding 1.
    auto edge = [&](Point a, Point b) {
        if ((a.y <= p.y) != (b.y <= p.y)) {
            double t = (p.y - a.y) / (b.y - a.y);
            double x = a.x + t * (b.x - a.x);
            if (x > p.x) {
                ++crossings;
                winding += b.y > a.y ? 1 : -1;
            }
        }
    };
    bool open = false;
    for (const auto& e : elements_) {
        switch (e.type) {
            case ElementType::MoveTo:
                // A subpath left open is tested as if a straight line joined its end to its start.
                if (open) edge(cur, start);
                cur = start = e.points[0];
                open = true;
                break;
            case ElementType::LineTo:
                edge(cur, e.points[0]);
                cur = e.points[0];
                break;
            case ElementType::CurveTo: {
                Point prev = cur;
                for (int i = 1; i <= 16; ++i) {
                    // Samples are taken from the curve's own start, so cur must stay put until the
                    // loop ends; prev follows the pieces.
                    Point q = cubicAt(cur, e.points[0], e.points[1], e.points[2], i / 16.0);
                    edge(prev, q);
                    prev = q;
                }
                cur = e.points[2];
                break;
            }
            case ElementType::Close:
                edge(cur, start);
                cur = start;
                open = false;
                break;
        }
    }
    if (open) edge(cur, start);
    return winding_ == WindingRule::NonZero ? winding != 0 : (crossings % 2) == 1;
}

}  // namespace appkit

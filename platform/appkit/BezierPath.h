#pragma once

#include <optional>
#include <vector>

#include "platform/appkit/Geometry.h"

namespace appkit {

// A path of straight and cubic segments. Arcs, ovals and rounded rectangles are turned into
// cubic segments when appended; angles are in degrees, counter-clockwise in y-up coordinates.
class BezierPath {
public:
    enum class ElementType { MoveTo, LineTo, CurveTo, Close };
    struct Element {
        ElementType type;
        Point points[3];
    };
    enum class WindingRule { NonZero, EvenOdd };

    BezierPath() = default;
    static BezierPath rect(const Rect& r);
    static BezierPath oval(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double xRadius, double yRadius);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void close();
    // Appends an arc; when the path has a current point it is first joined to the arc's start by a
    // line, otherwise the arc's start becomes the current point. The path is left open.
    void appendArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = false);
    void appendRect(const Rect& r);
    void appendOval(const Rect& r);
    void appendRoundedRect(const Rect& r, double xRadius, double yRadius);
    void append(const BezierPath& other);

    bool isEmpty() const { return elements_.empty(); }
    std::optional<Point> currentPoint() const { return current_; }
    const std::vector<Element>& elements() const { return elements_; }
    // The bounding box of the points, control points included.
    Rect controlPointBounds() const;
    // The tight box of the path; curves sampled.
    Rect bounds() const;

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    WindingRule windingRule() const { return winding_; }
    void setWindingRule(WindingRule w) { winding_ = w; }

    bool containsPoint(Point p) const;

    // A path made by rect() or roundedRect() and left as made: its rectangle and radii (zero for a
    // plain rectangle), so that drawing can treat it as the simple shape it is.
    struct RoundedRectShape {
        Rect rect;
        double xRadius = 0;
        double yRadius = 0;
    };
    const std::optional<RoundedRectShape>& roundedRectShape() const { return shape_; }

private:
    std::optional<RoundedRectShape> shape_;
    std::vector<Element> elements_;
    std::optional<Point> current_;
    std::optional<Point> subpathStart_;
    double lineWidth_ = 1.0;
    WindingRule winding_ = WindingRule::NonZero;
};

}  // namespace appkit

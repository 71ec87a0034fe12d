#pragma once

#include <optional>
#include <string>

namespace appkit {

// Points are doubles. A view's y axis points up unless the view is flipped; window frames and
// screen positions are always y-up with the origin at the lower-left corner of the primary screen.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle is kept as given: negative widths and heights are not normalised.
struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    double maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
    double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    double maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open containment: a point on the minimum edges is inside, on the maximum edges outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Containment with every edge counted as inside.
    bool containsIncludingEdges(Point p) const {
        return p.x >= minX() && p.x <= maxX() && p.y >= minY() && p.y <= maxY();
    }
    bool containsRect(const Rect& r) const;
    bool intersects(const Rect& r) const;
    // The two share some area: edges that only touch do not count. Cheaper than intersects().
    bool overlaps(const Rect& r) const {
        return minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() && r.minY() < maxY();
    }

    Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    Rect unionWith(const Rect& r) const;
    // The common part; the zero rectangle when they do not overlap.
    Rect intersection(const Rect& r) const;
    // The same area with non-negative width and height.
    Rect standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }

    bool operator==(const Rect&) const = default;
    std::string describe() const;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};
// Insets a rectangle in y-up coordinates (top is the maximum edge).
Rect insetRect(const Rect& r, const EdgeInsets& e);

inline Rect zeroRect() { return {}; }

// Window frame strings as the window system saves them: "x y w h sx sy sw sh", the window frame
// then the visible frame of its screen, as whole numbers.
struct SavedFrame {
    Rect frame;
    Rect screenFrame;
};
std::string stringWithSavedFrame(const Rect& frame, const Rect& screenVisibleFrame);
// Strict reader: four or eight numbers separated by single or repeated blanks, nothing else.
std::optional<SavedFrame> parseSavedFrame(const std::string& text);
// The textual form "{{x, y}, {w, h}}" of a rectangle.
std::string stringFromRect(const Rect& r);
std::optional<Rect> rectFromString(const std::string& text);

}  // namespace appkit

/*
 * Builds a rectangle outline whose corners are rounded one by one.
 */
#include "control/toolkit/RoundedRectangle.h"

namespace zelmar {

// Only corners are added; appendArc() draws the straight side from the current point to the arc's
// start. With radius 5 on a 100 by 40 rectangle at the origin, the first arc ends at (5, 0) and
// the next begins at (95, 0). The radius is not limited to the rectangle's size.
appkit::BezierPath roundedRectangle(const appkit::Rect& rect, bool topleft, bool topright, bool bottomright,
                                    bool bottomleft, double radius) {
    const double r = radius;
    appkit::BezierPath path;
    appkit::Point start;
    if (bottomleft) {
        start = {rect.minX(), rect.minY() + r};
        path.moveTo(start);
        path.appendArc({rect.minX() + r, rect.minY() + r}, r, 180, 270);
    } else {
        start = {rect.minX(), rect.minY()};
        path.moveTo(start);
    }
    if (bottomright) path.appendArc({rect.maxX() - r, rect.minY() + r}, r, 270, 360);
    else path.lineTo({rect.maxX(), rect.minY()});
    if (topright) path.appendArc({rect.maxX() - r, rect.maxY() - r}, r, 0, 90);
    else path.lineTo({rect.maxX(), rect.maxY()});
    if (topleft) path.appendArc({rect.minX() + r, rect.maxY() - r}, r, 90, 180);
    else path.lineTo({rect.minX(), rect.maxY()});
    path.lineTo(start);
    return path;
}

}  // namespace zelmar

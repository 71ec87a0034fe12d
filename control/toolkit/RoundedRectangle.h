#pragma once

#include "platform/appkit/BezierPath.h"

namespace zelmar {

// A rectangle path in which each corner is rounded with `radius` or square, by choice. Corners
// are named in y-up coordinates: bottom-left is (minX, minY). The path starts at the
// bottom-left corner, runs counter-clockwise and ends back at its start without being closed.
appkit::BezierPath roundedRectangle(const appkit::Rect& rect, bool topleft, bool topright, bool bottomright,
                                    bool bottomleft, double radius);

}  // namespace zelmar

#pragma once

// Internal to the layer: the antialiased pixels of small filled and stroked shapes, made once
// and blended on every paint after.

#include <QColor>
#include <QPainter>
#include <QTransform>

#include <optional>

#include "platform/appkit/BezierPath.h"

namespace appkit::qt {

// Draws a path filled (no stroke width) or stroked in `colour`, source over, through this
// thread's cache of shape pixels: a shape drawn again at the same place within a pixel, the same
// size and colour is blended from the pixels rendered the first time, which are exactly what
// drawing it would give. Answers false, drawing nothing, for what the cache does not take
// (large or turned shapes); the caller draws those itself. The painter's transform is left as
// the identity.
bool drawCachedShape(QPainter& painter, const QTransform& toDevice, const BezierPath& path, const QColor& colour,
                     std::optional<double> strokeWidth);

}  // namespace appkit::qt

#include "platform/appkit/qt/ShapeCache.h"

#include <QImage>
#include <QPen>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/appkit/qt/QtSupport.h"

namespace appkit::qt {

namespace {

// Shapes up to this size in device pixels are cached; the height stays under the rows at which
// Qt would hand the blending to its thread pool.
constexpr double kMostWidth = 256;
constexpr double kMostHeight = 64;

// What decides a shape's pixels: how it is drawn (fill rule or stroke width), its colour, the
// scale it is drawn at, and its outline in device pixels from the whole pixel it starts in.
struct Key {
    std::vector<double> numbers;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        size_t h = k.numbers.size();
        for (double v : k.numbers) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h ^= std::hash<uint64_t>{}(bits) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        }
        return h;
    }
};

// Positions within a 256th of a pixel are one: the same place give or take rounding (a view at
// x = 4 + 63.8 × column), whose coverage differs by less than a colour step.
double quantized(double v) {
    return std::round(v * 256) / 256;
}

struct Shape {
    QImage pixels;
};

using Generation = std::unordered_map<Key, std::unique_ptr<Shape>, KeyHash>;

// Two generations, as for laid-out text: shapes drawn on every paint stay, others leave.
struct Cache {
    static constexpr size_t kGenerationSize = 512;
    Generation current, previous;
    Key probe;  // reused, so that a lookup makes no allocation
};

Cache& cache() {
    static thread_local Cache c;
    return c;
}

}  // namespace

bool drawCachedShape(QPainter& painter, const QTransform& toDevice, const BezierPath& path, const QColor& colour,
                     std::optional<double> strokeWidth) {
    if (toDevice.type() > QTransform::TxScale || path.isEmpty()) return false;
    const double scale = std::max(std::abs(toDevice.m11()), std::abs(toDevice.m22()));
    // Ink reaches past the outline by half the stroke and, at joins, further: two widths and
    // a pixel for the antialiasing cover it.
    const double reach = (strokeWidth ? 2 * std::abs(*strokeWidth) * scale : 0) + 1;
    const Rect cp = path.controlPointBounds();
    const QRectF device = toDevice.mapRect(QRectF(cp.x(), cp.y(), cp.width(), cp.height()))
                              .adjusted(-reach, -reach, reach, reach);
    if (!(device.width() <= kMostWidth && device.height() <= kMostHeight)) return false;
    const double ox = std::floor(device.left()), oy = std::floor(device.top());
    // The pixels start on whole pixels and keep one to spare on the far sides: the image, not
    // the outline, must stay within the limits.
    const int w = static_cast<int>(std::ceil(device.right() - ox)) + 1;
    const int h = static_cast<int>(std::ceil(device.bottom() - oy)) + 1;
    if (w > kMostWidth || h > kMostHeight) return false;

    Cache& c = cache();
    auto& n = c.probe.numbers;
    n.clear();
    n.push_back(strokeWidth ? 1 : path.windingRule() == BezierPath::WindingRule::NonZero ? 2 : 3);
    n.push_back(strokeWidth ? *strokeWidth : 0);
    n.push_back(static_cast<double>(colour.rgba()));
    n.push_back(toDevice.m11());
    n.push_back(toDevice.m22());
    for (const auto& e : path.elements()) {
        n.push_back(static_cast<double>(e.type));
        const int points = e.type == BezierPath::ElementType::CurveTo ? 3 : e.type == BezierPath::ElementType::Close ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            const QPointF d = toDevice.map(QPointF(e.points[i].x, e.points[i].y));
            n.push_back(quantized(d.x() - ox));
            n.push_back(quantized(d.y() - oy));
        }
    }

    const Shape* shape = nullptr;
    if (auto it = c.current.find(c.probe); it != c.current.end()) {
        shape = it->second.get();
    } else {
        std::unique_ptr<Shape> made;
        if (auto old = c.previous.find(c.probe); old != c.previous.end()) {
            made = std::move(old->second);
            c.previous.erase(old);
        } else {
            made = std::make_unique<Shape>();
            made->pixels = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            made->pixels.fill(Qt::transparent);
            QPainter q(&made->pixels);
            q.setRenderHint(QPainter::Antialiasing, true);
            q.setTransform(toDevice * QTransform::fromTranslate(-ox, -oy));
            if (strokeWidth) {
                QPen pen(colour);
                pen.setWidthF(*strokeWidth);
                pen.setCapStyle(Qt::FlatCap);
                pen.setJoinStyle(Qt::MiterJoin);
                q.strokePath(toQPath(path), pen);
            } else {
                q.fillPath(toQPath(path), colour);
            }
        }
        if (c.current.size() >= Cache::kGenerationSize) {
            c.previous = std::move(c.current);
            c.current.clear();
        }
        shape = made.get();
        c.current.emplace(c.probe, std::move(made));
    }
    painter.setTransform(QTransform());
    painter.drawImage(QPointF(ox, oy), shape->pixels);
    return true;
}

}  // namespace appkit::qt

#include "platform/appkit/Bitmap.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/appkit/TextFitCheck.h"
#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/qt/ShapeCache.h"
#include "platform/appkit/qt/TextLayoutCache.h"

namespace appkit {

struct Bitmap::Data {
    QImage image;
};

Bitmap::Bitmap(Size size, double scale) : data_(std::make_unique<Data>()), size_(size), scale_(scale > 0 ? scale : 1) {
    qt::ensureApplication();
    int w = std::max(1, static_cast<int>(std::ceil(size.width * scale_)));
    int h = std::max(1, static_cast<int>(std::ceil(size.height * scale_)));
    data_->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    data_->image.fill(Qt::transparent);
}

Bitmap::~Bitmap() = default;
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;

int Bitmap::pixelWidth() const {
    return data_->image.width();
}
int Bitmap::pixelHeight() const {
    return data_->image.height();
}

Color Bitmap::pixel(int x, int y) const {
    const QImage& q = data_->image;
    if (x < 0 || y < 0 || x >= q.width() || y >= q.height()) return Color::clear();
    QColor c = q.pixelColor(x, y);
    return Color::deviceRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

Color Bitmap::colorAt(Point p) const {
    return pixel(static_cast<int>(std::floor(p.x * scale_)), static_cast<int>(std::floor((size_.height - p.y) * scale_)));
}

bool Bitmap::writePNG(const std::string& path) const {
    return data_->image.save(qt::qs(path), "PNG");
}

void Bitmap::fill(const Color& c) {
    data_->image.fill(qt::toQColor(c));
}

Image Bitmap::toImage() const {
    Image img = Image::blank({1, 1});
    const_cast<Image::Data&>(*img.data()).image = data_->image.copy();
    const_cast<Image::Data&>(*img.data()).scale = scale_;
    return img;
}

// Qt's raster engine hands the blending of a tall area to its global thread pool: for the few
// small areas a window repaints that costs more in thread hand-overs than the blending itself.
// Translucent fills and images taller than this many device rows are blended in bands instead,
// on the painting thread (a band stays under the engine's threshold even with an antialiased
// edge on each side of every row).
constexpr double kFillBandRows = 16;
constexpr double kImageBandRows = 64;

// Calls `draw` for horizontal bands of a device rectangle, each at most `rows` rows high, the
// cuts on whole rows.
template <typename Draw>
void inBands(const QRectF& device, double rows, Draw draw) {
    if (device.height() <= rows) {
        draw(device);
        return;
    }
    double y = device.top();
    while (y < device.bottom()) {
        const double next = std::min(device.bottom(), std::floor(y / rows) * rows + rows);
        draw(QRectF(device.left(), y, device.width(), next - y));
        y = next;
    }
}

inline bool isWhole(double v) {
    return std::abs(v - std::round(v)) < 1e-9;
}

// Whether the rectangles of a region (bands top down, each band's rectangles left to right, as
// QRegion keeps them) hold all of `r`.
static bool regionHolds(const std::vector<QRect>& bands, const QRect& r) {
    int y = r.top();
    const int bottom = r.top() + r.height(), left = r.left(), right = r.left() + r.width();
    // The first band that reaches below y.
    auto b = std::partition_point(bands.begin(), bands.end(), [y](const QRect& q) { return q.top() + q.height() <= y; });
    for (; b != bands.end(); ++b) {
        if (b->top() + b->height() <= y) continue;  // the rest of a band already passed
        if (b->top() > y) return false;             // rows no band holds
        if (b->left() <= left && b->left() + b->width() >= right) {
            y = b->top() + b->height();
            if (y >= bottom) return true;
        }
    }
    return false;
}

// A share in [0, 1] as a byte, halves rounded up (as lround rounds them).
inline int roundedByte(double share) {
    const double v = share * 255;
    const int whole = static_cast<int>(v);
    return whole + (v - whole >= 0.5 ? 1 : 0);
}

// A run of whole device pixels along one axis and the share of each that a span covers.
struct CoveredSpan {
    double from = 0, to = 0;
    double coverage = 0;
};

// The pixels of the span [a, b) along one axis: at most a partly covered first pixel, the
// wholly covered ones, and a partly covered last pixel.
struct CoveredSpans {
    std::array<CoveredSpan, 3> spans;
    size_t count = 0;
    const CoveredSpan* begin() const { return spans.data(); }
    const CoveredSpan* end() const { return spans.data() + count; }
};

CoveredSpans coveredSpans(double a, double b) {
    CoveredSpans out;
    const double first = std::floor(a + 1e-9), last = std::ceil(b - 1e-9);
    if (last - first <= 1) {
        out.spans[out.count++] = {first, first + 1, b - a};
        return out;
    }
    const double innerFrom = isWhole(a) ? std::round(a) : first + 1;
    const double innerTo = isWhole(b) ? std::round(b) : last - 1;
    if (innerFrom > first) out.spans[out.count++] = {first, innerFrom, innerFrom - a};
    if (innerTo > innerFrom) out.spans[out.count++] = {innerFrom, innerTo, 1};
    if (innerTo < last) out.spans[out.count++] = {innerTo, last, b - innerTo};
    return out;
}

struct PainterContext::Impl {
    std::unique_ptr<QPainter> owned;
    QPainter* p = nullptr;
    double height = 0;  // points
    double scale = 1;
    QTransform origin;  // what the painter had when it was handed over

    // What the painter was last given, so that a run of operations in one space sets it once.
    struct PainterState {
        std::optional<AffineTransform> transformFor;  // the user space the painter's transform maps
        bool deviceSpace = false;                     // the painter draws in device pixels
        // Off unless an operation needs it: fills on whole pixels, and images and cached
        // pixels placed on them, come out the same either way.
        bool antialiased = false;
    };
    PainterState current;
    // A clip to a rectangle on whole device pixels that the painter has not been given. Setting
    // a clip on the painter (and saving its state so that a restore undoes it) costs more than
    // the few fills of a small repaint area: straight fills are cut to this rectangle by hand,
    // and the painter gets it only before an operation that cannot be cut so (text, images,
    // paths). Cut by hand or clipped by the painter, the same pixels change.
    std::optional<QRect> pendingClip;
    // How many states were saved when the pending clip was last narrowed: it holds until the
    // state below that is restored.
    size_t pendingDepth = 0;
    // The context's saved states. The painter's own state is saved only when something is about
    // to change that a restore must undo (a clip given to the painter): most states never need it.
    struct Saved {
        bool painterSaved = false;
        PainterState state;
        std::optional<QRect> pendingClip;
        size_t pendingDepth = 0;
    };
    std::vector<Saved> saved = [] {
        std::vector<Saved> room;
        room.reserve(32);  // the depth a view tree's drawing reaches, without growing
        return room;
    }();

    QTransform baseTransform;  // the base space (points, y up) in device pixels

    // The image under the painter, for runs of opaque pixels a stack of fills writes itself:
    // the values the painter would write, without the engine's clip and span machinery around
    // every few rows. Only where the painter draws straight onto 32-bit pixels, device pixels
    // one to one, and only within what the painter may change (its system clip: the region a
    // window repaints, without the children over it).
    struct Pixels {
        uchar* bits = nullptr;
        qsizetype stride = 0;
        int dx = 0, dy = 0;          // from device pixels to the image's
        std::vector<QRect> exposed;  // in device pixels, as a region holds them: bands top down
    };
    bool pixelsChecked = false;
    std::optional<Pixels> pixels;

    // The image, when the painter's device is one that can be written so; worked out once.
    Pixels* writablePixels() {
        if (pixelsChecked) return pixels ? &*pixels : nullptr;
        pixelsChecked = true;
        QPaintEngine* engine = p->paintEngine();
        if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
        QPaintDevice* device = engine->paintDevice();
        if (!device || device->devType() != QInternal::Image) return nullptr;
        auto* image = static_cast<QImage*>(device);
        const auto format = image->format();
        // A shared image would be copied by bits(), away from the painter.
        if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
             format != QImage::Format_ARGB32_Premultiplied) ||
            !image->isDetached())
            return nullptr;
        useDeviceSpace();  // the runs' pixels are the painter's with no transform of its own
        const QTransform toImage = p->deviceTransform();
        if (toImage.type() > QTransform::TxTranslate || !isWhole(toImage.dx()) || !isWhole(toImage.dy()))
            return nullptr;
        Pixels px;
        px.dx = static_cast<int>(std::lround(toImage.dx()));
        px.dy = static_cast<int>(std::lround(toImage.dy()));
        px.bits = image->bits();
        px.stride = image->bytesPerLine();
        const QRect whole(0, 0, image->width(), image->height());
        const QRegion clip = engine->systemClip();
        if (clip.isEmpty()) px.exposed.push_back(whole.translated(-px.dx, -px.dy));
        for (const QRect& r : clip)
            if (const QRect held = r.intersected(whole); !held.isEmpty())
                px.exposed.push_back(held.translated(-px.dx, -px.dy));
        pixels = std::move(px);
        return &*pixels;
    }

    void setBase() { baseTransform = QTransform(scale, 0, 0, -scale, 0, height * scale) * origin; }
    const QTransform& base() const { return baseTransform; }
    QTransform topDown() const { return QTransform::fromScale(scale, scale) * origin; }
    QTransform userToDevice(const AffineTransform& t) const {
        return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty) * base();
    }
    // A rectangle of the y-up base space, in y-down points.
    QRectF toTopDown(const Rect& r) const {
        return QRectF(r.minX(), height - r.maxY(), r.maxX() - r.minX(), r.maxY() - r.minY());
    }
    void useTransform(const AffineTransform& t) {
        if (current.transformFor && *current.transformFor == t) return;
        p->setTransform(userToDevice(t));
        current.transformFor = t;
        current.deviceSpace = false;
    }
    void useTransform(const QTransform& t) {
        p->setTransform(t);
        current.transformFor.reset();
        current.deviceSpace = false;
    }
    void useDeviceSpace() {
        if (current.deviceSpace) return;
        p->setTransform(QTransform());
        current.transformFor.reset();
        current.deviceSpace = true;
    }
    // Something else set the painter's transform.
    void forgetTransform() {
        current.transformFor.reset();
        current.deviceSpace = false;
    }
    void setAntialiased(bool on) {
        if (current.antialiased == on) return;
        p->setRenderHint(QPainter::Antialiasing, on);
        current.antialiased = on;
    }
    void savePainterIfNeeded() {
        if (saved.empty() || saved.back().painterSaved) return;
        p->save();
        saved.back().painterSaved = true;
        saved.back().state = current;
    }
    // Gives the painter the clip it has not been given yet, before it draws what cannot be cut.
    // It goes to the painter for as long as it holds: saved with the state it was set in (when no
    // state saved since has saved the painter, whose saves must be undone in turn), so that the
    // views drawn after it in that state find it given already.
    void applyPendingClip() {
        if (!pendingClip) return;
        const QRect clip = *pendingClip;
        size_t level = saved.size();
        if (pendingDepth <= saved.size() &&
            std::none_of(saved.begin() + static_cast<std::ptrdiff_t>(pendingDepth), saved.end(),
                         [](const Saved& s) { return s.painterSaved; }))
            level = pendingDepth;
        // The states saved since hold it as pending: given now, it is theirs too.
        for (size_t k = level; k < saved.size(); ++k) saved[k].pendingClip.reset();
        pendingClip.reset();
        if (level > 0 && !saved[level - 1].painterSaved) {
            p->save();
            saved[level - 1].painterSaved = true;
            saved[level - 1].state = current;
        }
        useDeviceSpace();
        p->setClipRect(clip, Qt::IntersectClip);
    }
    // A device rectangle cut to the clip not given to the painter.
    QRectF cut(const QRectF& device) const { return pendingClip ? device.intersected(QRectF(*pendingClip)) : device; }
};

PainterContext::PainterContext(Bitmap& bitmap) : impl_(std::make_unique<Impl>()) {
    impl_->owned = std::make_unique<QPainter>(&bitmap.data().image);
    impl_->p = impl_->owned.get();
    impl_->height = bitmap.size().height;
    impl_->scale = bitmap.scale();
    impl_->p->setRenderHint(QPainter::Antialiasing, false);
    impl_->p->setRenderHint(QPainter::TextAntialiasing, true);
    impl_->p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    impl_->setBase();
}

PainterContext::PainterContext(void* painter, double heightPoints) : impl_(std::make_unique<Impl>()) {
    impl_->p = static_cast<QPainter*>(painter);
    impl_->origin = impl_->p->transform();
    impl_->height = heightPoints;
    impl_->scale = 1;
    impl_->p->setRenderHint(QPainter::Antialiasing, false);
    impl_->p->setRenderHint(QPainter::TextAntialiasing, true);
    impl_->p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    impl_->setBase();
}

PainterContext::~PainterContext() = default;

void PainterContext::doSave() {
    impl_->saved.push_back({false, impl_->current, impl_->pendingClip, impl_->pendingDepth});
}

void PainterContext::doRestore() {
    if (impl_->saved.empty()) return;
    const Impl::Saved top = impl_->saved.back();
    impl_->saved.pop_back();
    impl_->pendingClip = top.pendingClip;
    impl_->pendingDepth = top.pendingDepth;
    if (!top.painterSaved) return;
    impl_->p->restore();
    impl_->current = top.state;
}

static QPainter::CompositionMode toQMode(CompositingOperation op) {
    switch (op) {
        case CompositingOperation::Clear: return QPainter::CompositionMode_Clear;
        case CompositingOperation::Copy: return QPainter::CompositionMode_Source;
        case CompositingOperation::SourceIn: return QPainter::CompositionMode_SourceIn;
        case CompositingOperation::SourceOut: return QPainter::CompositionMode_SourceOut;
        case CompositingOperation::SourceAtop: return QPainter::CompositionMode_SourceAtop;
        case CompositingOperation::DestinationOver: return QPainter::CompositionMode_DestinationOver;
        case CompositingOperation::Xor: return QPainter::CompositionMode_Xor;
        case CompositingOperation::PlusLighter: return QPainter::CompositionMode_Plus;
        default: return QPainter::CompositionMode_SourceOver;
    }
}

// Sets a composition mode other than the default for the life of one operation.
class CompositionScope {
public:
    CompositionScope(QPainter& p, CompositingOperation op) : p_(p), mode_(toQMode(op)) {
        if (mode_ != QPainter::CompositionMode_SourceOver) p_.setCompositionMode(mode_);
    }
    ~CompositionScope() {
        if (mode_ != QPainter::CompositionMode_SourceOver) p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    CompositionScope(const CompositionScope&) = delete;
    CompositionScope& operator=(const CompositionScope&) = delete;

private:
    QPainter& p_;
    QPainter::CompositionMode mode_;
};

void PainterContext::doFillRect(const Rect& rect, const Color& c) {
    const Rect r = rect.standardized();
    if (r.isEmpty() || (c.alpha() <= 0 && compositingOperation() == CompositingOperation::SourceOver)) return;
    const AffineTransform& t = transform();
    const Rect inBase = t.apply(r);
    if (outsideClip(inBase)) return;
    QPainter& p = *impl_->p;
    const QColor colour = qt::toQColor(c);
    CompositionScope mode(p, compositingOperation());
    if (t.b != 0 || t.c != 0 || impl_->base().type() > QTransform::TxScale) {
        // Turned: the engine fills it as a shape.
        impl_->applyPendingClip();
        impl_->useTransform(t);
        impl_->setAntialiased(true);
        p.fillRect(QRectF(r.x(), r.y(), r.width(), r.height()), colour);
        return;
    }
    // Straight: in device pixels.
    const QRectF device = impl_->base().mapRect(QRectF(inBase.x(), inBase.y(), inBase.width(), inBase.height()));
    const bool whole = isWhole(device.left()) && isWhole(device.top()) && isWhole(device.right()) && isWhole(device.bottom());
    impl_->useDeviceSpace();
    const bool sourceOver = compositingOperation() == CompositingOperation::SourceOver;
    const bool opaque = c.alpha() >= 1 && (sourceOver || compositingOperation() == CompositingOperation::Copy);
    // On whole pixels, cut to the clip the painter has not been given (also whole pixels).
    auto fill = [&](const QRectF& whole, const QColor& with, bool opaqueFill) {
        const QRectF area = impl_->cut(whole);
        if (area.isEmpty()) return;
        if (opaqueFill) p.fillRect(area, with);
        else inBands(area, kFillBandRows, [&](const QRectF& band) { p.fillRect(band, with); });
    };
    if (whole) {
        // Whole pixels come out the same with antialiasing on or off: the painter keeps the
        // setting it has (changing it while a clip is set makes the engine redo every clip).
        fill(device, colour, opaque);
        return;
    }
    if (!sourceOver) {
        // Edges between pixels: cut by the painter.
        impl_->applyPendingClip();
        impl_->setAntialiased(true);
        fill(device, colour, opaque);
        return;
    }
    // Edges between pixels: the pixels wholly inside at full strength, each edge pixel at the
    // share of it that the rectangle covers, which is what antialiasing gives.
    for (const CoveredSpan& rows : coveredSpans(device.top(), device.bottom()))
        for (const CoveredSpan& columns : coveredSpans(device.left(), device.right())) {
            const double share = rows.coverage * columns.coverage;
            if (share <= 0) continue;
            QColor part = colour;
            if (share < 1) part.setAlphaF(static_cast<float>(colour.alphaF() * share));
            fill(QRectF(columns.from, rows.from, columns.to - columns.from, rows.to - rows.from), part, opaque && share >= 1);
        }
}

void PainterContext::doFillRects(std::span<const ColoredRect> rects) {
    // Rectangles in columns of their own (a bar's background, its level and its marks drawn over
    // one another) are composed here, a run of rows at a time, and each run filled once in the
    // colour the fills one after the other would leave: opaque runs without blending, a row that
    // an edge cuts in the colours mixed as the edge pixel's coverage mixes them. Anything else is
    // filled one rectangle at a time.
    constexpr size_t kMost = 32;
    const AffineTransform& t = transform();
    auto oneByOne = [&] {
        for (const auto& [rect, color] : rects) doFillRect(rect, color);
    };
    if (rects.size() > kMost || compositingOperation() != CompositingOperation::SourceOver || t.b != 0 || t.c != 0 ||
        impl_->base().type() > QTransform::TxScale)
        return oneByOne();
    // The straight transform from the user space to device pixels, and the device area the clip
    // can let through (a pixel to spare on each side).
    const QTransform& b = impl_->base();
    const double sx = t.a * b.m11(), ox = t.tx * b.m11() + b.dx(), sy = t.d * b.m22(), oy = t.ty * b.m22() + b.dy();
    constexpr double kAll = std::numeric_limits<double>::infinity();
    double clipLeft = -kAll, clipRight = kAll, clipTop = -kAll, clipBottom = kAll;
    if (const auto& c = state().clipBounds) {
        const double x0 = c->minX() * b.m11() + b.dx(), x1 = c->maxX() * b.m11() + b.dx();
        const double y0 = c->minY() * b.m22() + b.dy(), y1 = c->maxY() * b.m22() + b.dy();
        clipLeft = std::floor(std::min(x0, x1) - 1), clipRight = std::ceil(std::max(x0, x1) + 1);
        clipTop = std::floor(std::min(y0, y1) - 1), clipBottom = std::ceil(std::max(y0, y1) + 1);
    }
    if (const auto& pending = impl_->pendingClip) {
        clipLeft = std::max(clipLeft, static_cast<double>(pending->left()));
        clipRight = std::min(clipRight, static_cast<double>(pending->left() + pending->width()));
        clipTop = std::max(clipTop, static_cast<double>(pending->top()));
        clipBottom = std::min(clipBottom, static_cast<double>(pending->top() + pending->height()));
    }
    struct Layer {
        double left, right, top, bottom;
        double red, green, blue, alpha;
    };
    std::array<Layer, kMost> layers;
    size_t count = 0;
    // The columns seen so far: a new layer lies in one of them or apart from all.
    struct Column {
        double left, right;
    };
    std::array<Column, kMost> columns;
    size_t ncolumns = 0;
    for (const auto& [rect, color] : rects) {
        if (color.alpha() <= 0) continue;
        double left = sx * rect.minX() + ox, right = sx * rect.maxX() + ox;
        double top = sy * rect.minY() + oy, bottom = sy * rect.maxY() + oy;
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        if (right <= left || bottom <= top || right <= clipLeft || left >= clipRight || bottom <= clipTop ||
            top >= clipBottom)
            continue;
        // Columns on whole pixels, and any two apart or the same.
        if (!isWhole(left) || !isWhole(right)) return oneByOne();
        const Layer l{std::round(left), std::round(right), top, bottom,
                      color.red(), color.green(), color.blue(), color.alpha()};
        bool known = false;
        for (size_t i = 0; i < ncolumns && !known; ++i) {
            known = columns[i].left == l.left && columns[i].right == l.right;
            if (!known && columns[i].left < l.right && l.left < columns[i].right) return oneByOne();
        }
        if (!known) columns[ncolumns++] = {l.left, l.right};
        layers[count++] = l;
    }
    if (count == 0) return;
    // A stack is many fills in one place: the painter gets the clip, which leaves it a rectangle
    // (what it cuts from a repaint region of many rectangles), and fills within a rectangle
    // clip cost the engine no span clipping of every row. A painter without a clip of its own
    // has it for the stack alone: saving and restoring the painter's state would cost more than
    // the fills.
    QPainter& p = *impl_->p;
    const bool forTheStack = impl_->pendingClip && !p.hasClipping();
    // Opaque runs within the clip are written straight into the image when the painter has no
    // clip of its own (the stack's is the pending one) and nothing alters what it writes.
    const bool plain = p.opacity() >= 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
    Impl::Pixels* pixels = forTheStack && plain ? impl_->writablePixels() : nullptr;
    bool clipGiven = !forTheStack;
    auto giveClip = [&] {
        if (clipGiven) return;
        clipGiven = true;
        impl_->useDeviceSpace();
        p.setClipRect(*impl_->pendingClip, Qt::ReplaceClip);
    };
    if (!forTheStack) {
        impl_->applyPendingClip();
        impl_->useDeviceSpace();
    }
    std::array<double, 4 * kMost> cuts;
    for (size_t c = 0; c < ncolumns; ++c) {
        const double left = columns[c].left, right = columns[c].right;
        // The column's layers, bottom first; the rows where a run can change: the whole rows on
        // either side of every edge.
        std::array<const Layer*, kMost> column;
        size_t depth = 0, ncuts = 0;
        for (size_t i = 0; i < count; ++i) {
            if (layers[i].left != left || layers[i].right != right) continue;
            column[depth++] = &layers[i];
            for (double edge : {layers[i].top, layers[i].bottom}) {
                const double below = std::clamp(std::floor(edge + 1e-9), clipTop, clipBottom);
                const double above = std::clamp(std::ceil(edge - 1e-9), clipTop, clipBottom);
                cuts[ncuts++] = below;
                if (above != below) cuts[ncuts++] = above;
            }
        }
        std::sort(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(ncuts));
        const auto end = std::unique(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(ncuts));
        // Columns and rows on whole pixels, within the clip: filled as whole pixels.
        const double from = std::max(left, clipLeft), to = std::min(right, clipRight);
        if (to <= from) continue;
        // Runs of rows of one colour (premultiplied, alpha last), filled when the colour changes.
        std::array<double, 4> runColor{};
        double runFrom = 0, runTo = 0;
        auto flush = [&] {
            const double a = runColor[3];
            if (runTo <= runFrom || a <= 1e-6) return;
            auto channel = [a](double premultiplied) { return roundedByte(std::clamp(premultiplied / a, 0.0, 1.0)); };
            const int alpha = roundedByte(std::min(a, 1.0));
            const int red = channel(runColor[0]), green = channel(runColor[1]), blue = channel(runColor[2]);
            const QRect area(static_cast<int>(from), static_cast<int>(runFrom), static_cast<int>(to - from),
                             static_cast<int>(runTo - runFrom));
            // The run lies within the stack's clip (its rows and columns were cut to it above).
            if (alpha == 255 && pixels && regionHolds(pixels->exposed, area)) {
                const uint32_t value = 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                                       static_cast<uint32_t>(blue);
                uchar* row = pixels->bits + (area.top() + pixels->dy) * pixels->stride;
                for (int y = area.top(); y <= area.bottom(); ++y, row += pixels->stride)
                    std::fill_n(reinterpret_cast<uint32_t*>(row) + area.left() + pixels->dx, area.width(), value);
                return;
            }
            giveClip();
            const QColor colour(red, green, blue, alpha);
            if (alpha == 255) p.fillRect(area, colour);
            else inBands(QRectF(area), kFillBandRows, [&](const QRectF& band) { p.fillRect(band, colour); });
        };
        for (auto cut = cuts.begin(); cut + 1 < end; ++cut) {
            const double top = cut[0], bottom = cut[1];
            // Within these rows every layer covers all or nothing of a row, or the rows are one
            // row: the share a layer covers is its coverage of each pixel there. What lies under
            // the topmost opaque layer that covers them all is hidden.
            size_t first = 0;
            for (size_t k = depth; k-- > 0;) {
                const Layer& l = *column[k];
                if (l.alpha >= 1 && l.top <= top && l.bottom >= bottom) {
                    first = k;
                    break;
                }
            }
            std::array<double, 4> mixed{};
            for (size_t k = first; k < depth; ++k) {
                const Layer& l = *column[k];
                if (l.bottom <= top || l.top >= bottom) continue;
                const bool covers = l.top <= top && l.bottom >= bottom;
                const double share = covers ? 1.0 : (std::min(bottom, l.bottom) - std::max(top, l.top)) / (bottom - top);
                if (share <= 0) continue;
                const double a = l.alpha * std::min(1.0, share);
                const double keep = 1 - a;
                mixed = {l.red * a + mixed[0] * keep, l.green * a + mixed[1] * keep, l.blue * a + mixed[2] * keep,
                         a + mixed[3] * keep};
            }
            if (mixed == runColor && top == runTo) {
                runTo = bottom;
                continue;
            }
            flush();
            runColor = mixed;
            runFrom = top;
            runTo = bottom;
        }
        flush();
    }
    if (forTheStack && clipGiven) p.setClipping(false);
}

// Whether all that the clip lets through of a rounded rectangle is rectangle: the clip (with a
// point to spare for its partly covered pixels) keeps clear of the four rounded corners.
static bool clipMissesCorners(const BezierPath::RoundedRectShape& shape, const std::optional<Rect>& clipInUserSpace) {
    if (shape.xRadius == 0 || shape.yRadius == 0) return true;
    if (!clipInUserSpace) return false;
    const Rect& r = shape.rect;
    const Rect c = clipInUserSpace->insetBy(-1, -1).intersection(r);
    if (c.isEmpty()) return true;
    const bool inColumns = c.minX() >= r.minX() + shape.xRadius && c.maxX() <= r.maxX() - shape.xRadius;
    const bool inRows = c.minY() >= r.minY() + shape.yRadius && c.maxY() <= r.maxY() - shape.yRadius;
    return inColumns || inRows;
}

void PainterContext::doFillPath(const BezierPath& path, const Color& c) {
    const auto& shape = path.roundedRectShape();
    if (outsideClip(transform().apply(shape ? shape->rect : path.controlPointBounds()))) return;
    // A view's rounded background seen through a small repaint area is a rectangle there: filled
    // as one, without scan-converting the whole outline.
    if (shape) {
        std::optional<Rect> clip;
        if (state().clipBounds)
            if (auto inverse = transform().inverted()) clip = inverse->apply(*state().clipBounds);
        if (clipMissesCorners(*shape, clip)) {
            doFillRect(shape->rect, c);
            return;
        }
    }
    impl_->applyPendingClip();
    QPainter& p = *impl_->p;
    if (compositingOperation() == CompositingOperation::SourceOver) {
        impl_->forgetTransform();
        if (qt::drawCachedShape(p, impl_->userToDevice(transform()), path, qt::toQColor(c), std::nullopt)) return;
    }
    impl_->setAntialiased(true);
    impl_->useTransform(transform());
    CompositionScope mode(p, compositingOperation());
    p.fillPath(qt::toQPath(path), qt::toQColor(c));
}

void PainterContext::doStrokePath(const BezierPath& path, const Color& c, double width) {
    // Joins reach out further than half the line width; two widths cover them.
    const double reach = 2 * std::abs(width) + 1;
    if (outsideClip(transform().apply(path.controlPointBounds().insetBy(-reach, -reach)))) return;
    impl_->applyPendingClip();
    QPainter& p = *impl_->p;
    if (compositingOperation() == CompositingOperation::SourceOver) {
        impl_->forgetTransform();
        if (qt::drawCachedShape(p, impl_->userToDevice(transform()), path, qt::toQColor(c), width)) return;
    }
    impl_->setAntialiased(true);
    impl_->useTransform(transform());
    QPen pen(qt::toQColor(c));
    pen.setWidthF(width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(qt::toQPath(path), pen);
}

void PainterContext::doClipRect(const Rect& rect) {
    // A rectangle on whole pixels waits: most repaint areas are filled with straight rectangles
    // only.
    const AffineTransform& t = transform();
    if (t.b == 0 && t.c == 0 && impl_->base().type() <= QTransform::TxScale) {
        const Rect inBase = t.apply(rect.standardized());
        const QRectF device = impl_->base().mapRect(QRectF(inBase.x(), inBase.y(), inBase.width(), inBase.height()));
        if (isWhole(device.left()) && isWhole(device.top()) && isWhole(device.right()) && isWhole(device.bottom())) {
            const QRect r(static_cast<int>(std::lround(device.left())), static_cast<int>(std::lround(device.top())),
                          static_cast<int>(std::lround(device.width())), static_cast<int>(std::lround(device.height())));
            impl_->pendingClip = impl_->pendingClip ? impl_->pendingClip->intersected(r) : r;
            impl_->pendingDepth = impl_->saved.size();
            return;
        }
    }
    impl_->savePainterIfNeeded();
    QPainter& p = *impl_->p;
    impl_->useTransform(transform());
    const Rect r = rect.standardized();
    p.setClipRect(QRectF(r.x(), r.y(), r.width(), r.height()), Qt::IntersectClip);
}

void PainterContext::doClipPath(const BezierPath& path) {
    impl_->savePainterIfNeeded();
    QPainter& p = *impl_->p;
    impl_->useTransform(transform());
    impl_->setAntialiased(true);
    p.setClipPath(qt::toQPath(path), Qt::IntersectClip);
}

void PainterContext::doDrawText(const std::string& text, const Rect& r, const TextAttributes& a) {
    if (text.empty()) return;
    const Rect base = transform().apply(r);
    const Font font = a.resolvedFont();
    // Glyphs may reach a little past the box (descenders, overhangs) where the text fits in it.
    const double reach = font.pointSize() / 2 + 1;
    if (outsideClip(base.standardized().insetBy(-reach, -reach))) return;
    impl_->applyPendingClip();
    QPainter& p = *impl_->p;
    const QRectF box = impl_->toTopDown(base);
    impl_->useTransform(impl_->topDown());
    const auto& laidOut = qt::laidOutText(text, font, box.width(), a.alignment, a.lineBreak);
    laidOut.draw(p, box, qt::toQColor(a.color));
    if (TextFitCheck::enabled()) {
        const QRectF ink = laidOut.inkBounds().translated(box.topLeft() - QPointF(0, laidOut.raise(box.height())));
        // Back to the base space (y up).
        const Rect inkBase{ink.left(), impl_->height - ink.bottom(), ink.width(), ink.height()};
        TextFitCheck::checkText(text, base.standardized(), inkBase, laidOut.clipsTo(box.size()),
                                qt::ss(laidOut.shortened()));
    }
    impl_->current.antialiased = p.testRenderHint(QPainter::Antialiasing);
}

void PainterContext::doDrawImage(const Image& image, const Rect& dest, const Rect& source, CompositingOperation op,
                                 double fraction) {
    if (image.isEmpty()) return;
    const Rect base = transform().apply(dest);
    if (outsideClip(base)) return;
    impl_->applyPendingClip();
    QPainter& p = *impl_->p;
    const QImage& q = image.data()->get();
    const double s = image.data()->scale;
    const Size sz = image.size();
    QRectF src;
    if (source.width() == 0 || source.height() == 0) {
        src = QRectF(0, 0, q.width(), q.height());
    } else {
        Rect r = source.standardized();
        src = QRectF(r.x() * s, (sz.height - r.maxY()) * s, r.width() * s, r.height() * s);
    }
    const QRectF box = impl_->toTopDown(base);
    const auto before = impl_->current;
    p.save();
    impl_->useTransform(impl_->topDown());
    // An image placed pixel for pixel on whole pixels looks the same either way; any other
    // placement has antialiased edges.
    const QRectF device = impl_->topDown().mapRect(box);
    const bool pixelForPixel = impl_->topDown().type() <= QTransform::TxScale && isWhole(device.left()) &&
                               isWhole(device.top()) && isWhole(src.left()) && isWhole(src.top()) &&
                               std::abs(device.width() - src.width()) < 1e-9 &&
                               std::abs(device.height() - src.height()) < 1e-9;
    if (!pixelForPixel) impl_->setAntialiased(true);
    p.setOpacity(std::clamp(fraction, 0.0, 1.0));
    p.setCompositionMode(toQMode(op));
    // In bands when the cuts fall on whole rows of both the destination and the image, so that
    // the bands join without a seam.
    const double deviceRows = box.height() * impl_->scale;
    const double sourceRowsPerBand = kImageBandRows * src.height() / deviceRows;
    const bool bands = deviceRows > kImageBandRows && isWhole(box.top() * impl_->scale) && isWhole(deviceRows) &&
                       isWhole(sourceRowsPerBand) && isWhole(src.top());
    if (!bands) {
        p.drawImage(box, q, src);
    } else {
        const double rowsPerPoint = impl_->scale;
        for (double row = 0; row < deviceRows; row += kImageBandRows) {
            const double rows = std::min(kImageBandRows, deviceRows - row);
            const QRectF part(box.left(), box.top() + row / rowsPerPoint, box.width(), rows / rowsPerPoint);
            const double srcTop = src.top() + row * src.height() / deviceRows;
            p.drawImage(part, q, QRectF(src.left(), srcTop, src.width(), rows * src.height() / deviceRows));
        }
    }
    p.restore();
    impl_->current = before;
}

}  // namespace appkit

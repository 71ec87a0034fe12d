#include "platform/appkit/Bitmap.h"

#include <QPainter>
#include <QFontMetricsF>
#include <QTextOption>

#include <cmath>

#include "platform/appkit/qt/QtSupport.h"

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

struct PainterContext::Impl {
    std::unique_ptr<QPainter> owned;
    QPainter* p = nullptr;
    double height = 0;  // points
    double scale = 1;
    QTransform origin;  // what the painter had when it was handed over

    QTransform base() const { return QTransform(scale, 0, 0, -scale, 0, height * scale) * origin; }
    QTransform topDown() const { return QTransform::fromScale(scale, scale) * origin; }
    QTransform userToDevice(const AffineTransform& t) const {
        return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty) * base();
    }
    // A rectangle of the y-up base space, in y-down points.
    QRectF toTopDown(const Rect& r) const {
        return QRectF(r.minX(), height - r.maxY(), r.maxX() - r.minX(), r.maxY() - r.minY());
    }
};

PainterContext::PainterContext(Bitmap& bitmap) : impl_(std::make_unique<Impl>()) {
    impl_->owned = std::make_unique<QPainter>(&bitmap.data().image);
    impl_->p = impl_->owned.get();
    impl_->height = bitmap.size().height;
    impl_->scale = bitmap.scale();
    impl_->p->setRenderHint(QPainter::Antialiasing, true);
    impl_->p->setRenderHint(QPainter::TextAntialiasing, true);
    impl_->p->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

PainterContext::PainterContext(void* painter, double heightPoints) : impl_(std::make_unique<Impl>()) {
    impl_->p = static_cast<QPainter*>(painter);
    impl_->origin = impl_->p->transform();
    impl_->height = heightPoints;
    impl_->scale = 1;
    impl_->p->setRenderHint(QPainter::Antialiasing, true);
    impl_->p->setRenderHint(QPainter::TextAntialiasing, true);
    impl_->p->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

PainterContext::~PainterContext() = default;

void PainterContext::doSave() {
    impl_->p->save();
}

void PainterContext::doRestore() {
    impl_->p->restore();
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

void PainterContext::doFillPath(const BezierPath& path, const Color& c, bool isRect, const Rect& rect) {
    QPainter& p = *impl_->p;
    p.setTransform(impl_->userToDevice(transform()));
    p.setCompositionMode(toQMode(compositingOperation()));
    if (isRect) {
        auto r = rect.standardized();
        p.fillRect(QRectF(r.x(), r.y(), r.width(), r.height()), qt::toQColor(c));
    } else {
        p.fillPath(qt::toQPath(path), qt::toQColor(c));
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void PainterContext::doStrokePath(const BezierPath& path, const Color& c, double width) {
    QPainter& p = *impl_->p;
    p.setTransform(impl_->userToDevice(transform()));
    QPen pen(qt::toQColor(c));
    pen.setWidthF(width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(qt::toQPath(path), pen);
}

void PainterContext::doClip(const BezierPath& path, bool isRect, const Rect& rect) {
    QPainter& p = *impl_->p;
    p.setTransform(impl_->userToDevice(transform()));
    if (isRect) {
        auto r = rect.standardized();
        p.setClipRect(QRectF(r.x(), r.y(), r.width(), r.height()), Qt::IntersectClip);
    } else {
        p.setClipPath(qt::toQPath(path), Qt::IntersectClip);
    }
}

void PainterContext::doDrawText(const std::string& text, const Rect& r, const TextAttributes& a) {
    QPainter& p = *impl_->p;
    const Rect base = transform().apply(r);
    const QRectF box = impl_->toTopDown(base);
    p.setTransform(impl_->topDown());
    Font font = a.resolvedFont();
    p.setFont(qt::toQFont(font));
    p.setPen(qt::toQColor(a.color));
    int flags = Qt::AlignTop;
    switch (a.alignment) {
        case TextAlignment::Center: flags |= Qt::AlignHCenter; break;
        case TextAlignment::Right: flags |= Qt::AlignRight; break;
        case TextAlignment::Justified: flags |= Qt::AlignJustify; break;
        default: flags |= Qt::AlignLeft; break;
    }
    QString s = qt::qs(text);
    const QFont qf = p.font();
    // Text that fits on one line needs no line breaking.
    const bool fits = QFontMetricsF(qf).horizontalAdvance(s) <= box.width();
    switch (a.lineBreak) {
        case LineBreakMode::WordWrapping:
            if (!fits) flags |= Qt::TextWordWrap;
            break;
        case LineBreakMode::CharWrapping:
            if (!fits) flags |= Qt::TextWrapAnywhere;
            break;
        case LineBreakMode::Clipping: break;
        default:
            if (!fits) s = qt::qs(truncatedString(text, font, box.width(), a.lineBreak));
            break;
    }
    p.drawText(box, flags, s);
}

void PainterContext::doDrawImage(const Image& image, const Rect& dest, const Rect& source, CompositingOperation op,
                                 double fraction) {
    if (image.isEmpty()) return;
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
    const QRectF box = impl_->toTopDown(transform().apply(dest));
    p.save();
    p.setTransform(impl_->topDown());
    p.setOpacity(std::clamp(fraction, 0.0, 1.0));
    p.setCompositionMode(toQMode(op));
    p.drawImage(box, q, src);
    p.restore();
}

}  // namespace appkit

#pragma once

#include <memory>
#include <string>

#include "platform/appkit/Color.h"
#include "platform/appkit/GraphicsContext.h"

namespace appkit {

// A pixel buffer (RGBA, premultiplied) that a PainterContext draws into; starts transparent.
class Bitmap {
public:
    struct Data;
    // Size in points and the number of pixels per point.
    Bitmap(Size size, double scale = 1.0);
    ~Bitmap();
    Bitmap(Bitmap&&) noexcept;
    Bitmap& operator=(Bitmap&&) noexcept;

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }
    Size size() const { return size_; }
    // A pixel with y counted from the top row; clear outside.
    Color pixel(int x, int y) const;
    // The pixel at a point of the y-up base space.
    Color colorAt(Point p) const;
    bool writePNG(const std::string& path) const;
    void fill(const Color& c);
    Image toImage() const;
    Data& data() { return *data_; }

private:
    std::unique_ptr<Data> data_;
    Size size_;
    double scale_;
};

// Draws onto a Bitmap with the Qt painter. The base space is y-up in points.
class PainterContext final : public GraphicsContext {
public:
    explicit PainterContext(Bitmap& bitmap);
    // Draws onto a painter owned by someone else (a window's backing store); `painter` is a
    // QPainter*, `heightPoints` the height of the painted area.
    PainterContext(void* painter, double heightPoints);
    ~PainterContext() override;

protected:
    void doSave() override;
    void doRestore() override;
    void doFillRect(const Rect& r, const Color& c) override;
    void doFillRects(std::span<const ColoredRect> rects) override;
    void doFillPath(const BezierPath& p, const Color& c) override;
    void doStrokePath(const BezierPath& p, const Color& c, double width) override;
    void doClipRect(const Rect& r) override;
    void doClipPath(const BezierPath& p) override;
    void doDrawText(const std::string& text, const Rect& r, const TextAttributes& a) override;
    void doDrawImage(const Image& image, const Rect& dest, const Rect& source, CompositingOperation op,
                     double fraction) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace appkit

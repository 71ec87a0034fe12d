#pragma once

// Internal to the layer: text laid out once and drawn from the layout on every paint after.

#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Font.h"

namespace appkit::qt {

// A string laid out for a box of one width: its lines (wrapped, or shortened with an ellipsis,
// as the line-break mode says when it does not fit on one line), each placed from the top of
// the box and aligned in its width.
class LaidOutText {
public:
    LaidOutText(const std::string& text, const Font& font, double width, TextAlignment alignment,
                LineBreakMode lineBreak);
    LaidOutText(const LaidOutText&) = delete;
    LaidOutText& operator=(const LaidOutText&) = delete;

    // Draws the lines from the top of `box` (raised as `raise` says) in `colour`; clipped to the
    // box when they do not fit
    // in it. A small text is drawn from pixels rendered once for its colour and place within a
    // pixel (glyphs drawn one by one cost many times the blending of the finished text). Text is
    // always antialiased; the painter's setting changes only when glyphs are drawn on it directly.
    void draw(QPainter& painter, const QRectF& box, const QColor& colour) const;
    double width() const { return width_; }
    double height() const { return height_; }
    // Whether the lines are drawn clipped to a box of this size: they do not fit in it, not even
    // raised as `raise` says.
    bool clipsTo(const QSizeF& box) const;
    // How far the lines are drawn above the top of a box of this height: a box as high as the
    // glyphs' ink but not as the lines (a 9-point label in a 9-point frame) holds the ink whole
    // when the lines move up into the empty room above the tallest glyphs; never above the
    // ink's own top, and 0 wherever the lines fit.
    double raise(double boxHeight) const;
    // The text as laid out, when the line-break mode shortened it with an ellipsis.
    const QString& shortened() const { return shortened_; }
    // Where the glyphs' ink lies, from the top left of the box (descenders and overhangs
    // included); measured on first use.
    QRectF inkBounds() const;

private:
    void drawGlyphs(QPainter& painter, QPointF topLeft) const;
    struct Rendered {
        QColor colour;
        double fx, fy, scale;  // the place within a device pixel and the device scale
        QImage pixels;
    };
    QTextLayout layout_;
    QFont font_;
    mutable std::vector<Rendered> rendered_;
    std::vector<double> lineOffsets_;  // x of each line in the box
    // The glyphs of each line, placed: drawn directly, with no text layout work on a paint
    // (justified lines are drawn through the layout, which spreads their words).
    std::vector<QList<QGlyphRun>> lineGlyphs_;
    double width_ = 0;                 // of the widest line
    double height_ = 0;
    double minOffset_ = 0;  // of the line that starts furthest left
    double maxRight_ = 0;   // where the line that ends furthest right ends
    QString shortened_;
    mutable std::optional<QRectF> ink_;
};

// The layout of a string drawn with a font in a box width, from this thread's cache: texts
// drawn lately stay laid out; a different string, font, width, alignment or line-break mode is
// a different entry, so nothing drawn ever comes from a stale layout. Text is laid out in the
// views' points whatever it is drawn on (the painter's scale makes the pixels).
const LaidOutText& laidOutText(const std::string& text, const Font& font, double width, TextAlignment alignment,
                               LineBreakMode lineBreak);

}  // namespace appkit::qt

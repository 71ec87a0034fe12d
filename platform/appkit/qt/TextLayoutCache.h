#pragma once

// Internal to the layer: text laid out once and drawn from the layout on every paint after.

#include <QPainter>
#include <QRectF>
#include <QTextLayout>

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
                LineBreakMode lineBreak, QPaintDevice* device);
    LaidOutText(const LaidOutText&) = delete;
    LaidOutText& operator=(const LaidOutText&) = delete;

    // Draws the lines from the top of `box` in the painter's pen; clipped to the box when they
    // do not fit in it.
    void draw(QPainter& painter, const QRectF& box) const;
    double width() const { return width_; }
    double height() const { return height_; }

private:
    QTextLayout layout_;
    std::vector<double> lineOffsets_;  // x of each line in the box
    double width_ = 0;                 // of the widest line
    double height_ = 0;
    double minOffset_ = 0;
};

// The layout of a string drawn with a font in a box width, from this thread's cache: texts
// drawn lately stay laid out; a different string, font, width, alignment or line-break mode is
// a different entry, so nothing drawn ever comes from a stale layout.
const LaidOutText& laidOutText(const std::string& text, const Font& font, double width, TextAlignment alignment,
                               LineBreakMode lineBreak, QPaintDevice* device);

}  // namespace appkit::qt

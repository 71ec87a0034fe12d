/*
 * Lays out strings with Qt, remembers the layouts per thread and paints them, from stored pixels
 * where size and transform allow. A lookup that misses builds a LaidOutText, whose constructor
 * breaks or shortens the lines and fixes their offsets and extents. Painting then asks whether the
 * text overflows its box, raises or clips it, and either blends a stored image or draws the
 * glyphs. Measured ink and rendered images are filled in by const methods on first use, so a
 * layout must not be shared between threads.
 */
#include "platform/appkit/qt/TextLayoutCache.h"

#include <QRawFont>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/qt/RecentlyUsed.h"

namespace appkit::qt {

namespace {

// Lays out `s` as lines of at most `lineWidth` points (wrapping as `option` says), each line's
// baseline the font's ascender below its top and the lines stacked on whole points with the
// font's leading between them; answers the height.
double layOut(QTextLayout& layout, const QString& s, const Font& font, const QTextOption& option, double lineWidth) {
    layout.setText(s);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const double leading = font.leading();
    const double ascender = font.ascender();
    const double lineHeight = font.lineHeight();
    // Starts one leading below zero so that the first line's top is exactly 0. With leading 0.5
    // and line height 15.2, the second line's top is ceil(15.7) = 16 and the answer is 31.2: tops
    // are rounded up, the end is not.
    double height = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        height = std::ceil(height + leading);
        // Qt places a line by its top, so the line's own ascent is taken off: a line whose ascent
        // is 14 against the font's 12 starts 2 points higher and keeps the common baseline.
        line.setPosition(QPointF(0, height + ascender - line.ascent()));
        height += lineHeight;
    }
    layout.endLayout();
    return std::max(0.0, height);
}

// QTextLayout breaks at a line separator, not at a newline character, so text must pass through
// here before layout.
QString withLineSeparators(const std::string& text) {
    QString s = qs(text);
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

}  // namespace

// The first pass never wraps: it finds the widest line, and it is also the final layout when that
// line fits or the mode is Clipping. Otherwise the text is laid out again, wrapped or elided.
LaidOutText::LaidOutText(const std::string& text, const Font& font, double width, TextAlignment alignment,
                         LineBreakMode lineBreak)
    : layout_(QString(), toQFont(font)), font_(toQFont(font)) {
    const QFontMetricsF& metrics = fontMetrics(font);
    QString s = withLineSeparators(text);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Right and Center are not given to Qt, which would align within the unbounded line width;
    // their offsets are worked out below from the requested width.
    if (alignment == TextAlignment::Justified) option.setAlignment(Qt::AlignJustify);
    // Text that fits on one line needs no line breaking.
    constexpr double kUnbounded = 0x01000000;
    double height = layOut(layout_, s, font, option, kUnbounded);
    double widest = 0;
    for (int i = 0; i < layout_.lineCount(); ++i) widest = std::max(widest, layout_.lineAt(i).naturalTextWidth());
    if (widest > width) {
        switch (lineBreak) {
            case LineBreakMode::WordWrapping:
                option.setWrapMode(QTextOption::WordWrap);
                height = layOut(layout_, s, font, option, std::max(0.0, width));
                break;
            case LineBreakMode::CharWrapping:
                option.setWrapMode(QTextOption::WrapAnywhere);
                height = layOut(layout_, s, font, option, std::max(0.0, width));
                break;
            case LineBreakMode::Clipping: break;
            case LineBreakMode::TruncatingHead:
            case LineBreakMode::TruncatingTail:
            case LineBreakMode::TruncatingMiddle: {
                const Qt::TextElideMode mode = lineBreak == LineBreakMode::TruncatingHead   ? Qt::ElideLeft
                                               : lineBreak == LineBreakMode::TruncatingTail ? Qt::ElideRight
                                                                                            : Qt::ElideMiddle;
                const QString elided = metrics.elidedText(s, mode, width);
                if (elided != s) shortened_ = elided;
                height = layOut(layout_, elided, font, option, kUnbounded);
                break;
            }
        }
    }
    height_ = height;
    lineOffsets_.reserve(static_cast<size_t>(layout_.lineCount()));
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const double advance = line.horizontalAdvance();
        width_ = std::max(width_, line.naturalTextWidth());
        double x = 0;
        // A line that is too long starts left of the box: with width 100 and advance 120, x is -20
        // for Right and -10 for Center. clipsTo() relies on that negative minimum.
        if (alignment == TextAlignment::Right) x = width - advance;
        else if (alignment == TextAlignment::Center) x = (width - advance) / 2;
        lineOffsets_.push_back(x);
        minOffset_ = i == 0 ? x : std::min(minOffset_, x);
        maxRight_ = std::max({maxRight_, x + std::max(advance, line.naturalTextWidth()),
                              alignment == TextAlignment::Justified ? width : 0.0});
        // Justified lines keep no glyph runs; the empty list tells drawGlyphs() to let the layout
        // draw them.
        if (alignment != TextAlignment::Justified) lineGlyphs_.push_back(line.glyphRuns());
    }
}

// The bounds are relative to the text's top left, before any raise. The outlines are walked once,
// on first demand.
QRectF LaidOutText::inkBounds() const {
    if (ink_) return *ink_;
    QRectF ink;
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const double dx = lineOffsets_[static_cast<size_t>(i)];
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                // The outline's own bounds: the font engine's glyph boxes are rounded out to
                // whole pixels.
                const QRectF box = font.pathForGlyph(glyphs[g]).boundingRect();
                if (box.isEmpty()) continue;
                // Glyph positions already include the line's place in the layout, so only the
                // horizontal offset is added.
                ink |= box.translated(positions[g] + QPointF(dx, 0));
            }
        }
    }
    ink_ = ink;
    return ink;
}

// The cheap width and height tests come first; ink is measured only for text taller than the box,
// where blank space above or below may still let it fit.
bool LaidOutText::clipsTo(const QSizeF& box) const {
    if (minOffset_ < 0 || width_ > box.width()) return true;
    if (height_ <= box.height()) return false;
    const QRectF ink = inkBounds();
    return ink.top() - raise(box.height()) < 0 || ink.bottom() - raise(box.height()) > box.height();
}

// Moves tall text up until its ink ends at the box's bottom, but by no more than the blank space
// above the ink. With height 16, box 14 and ink from 3 to 15 the answer is 1, and nothing is cut.
double LaidOutText::raise(double boxHeight) const {
    if (height_ <= boxHeight) return 0;
    const QRectF ink = inkBounds();
    if (ink.isEmpty() || ink.bottom() <= boxHeight) return 0;
    return std::max(0.0, std::min(ink.bottom() - boxHeight, ink.top()));
}

void LaidOutText::drawGlyphs(QPainter& painter, QPointF topLeft) const {
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QPointF at(topLeft.x() + lineOffsets_[static_cast<size_t>(i)], topLeft.y());
        if (lineGlyphs_.empty()) {
            layout_.lineAt(i).draw(&painter, at);
            continue;
        }
        for (const QGlyphRun& run : lineGlyphs_[static_cast<size_t>(i)]) painter.drawGlyphRun(at, run);
    }
}

namespace {
// Texts rendered to pixels: at most this big in device pixels (the height under the rows at
// which Qt would hand an image's blending to its thread pool), a few colours or places each.
constexpr double kMostRenderedWidth = 512;
constexpr double kMostRenderedHeight = 64;
constexpr size_t kMostRenderings = 4;

// Rounding makes the fractions comparable with ==: 0.3 becomes 77/256, and so do its near
// neighbours.
double quantized(double v) {
    return std::round(v * 256) / 256;
}
}  // namespace

void LaidOutText::draw(QPainter& painter, const QRectF& frame, const QColor& colour) const {
    const bool fits = !clipsTo(frame.size());
    if (!fits) {
        painter.save();
        painter.setClipRect(frame, Qt::IntersectClip);
    }
    const QRectF box = frame.translated(0, -raise(frame.height()));
    const QTransform t = painter.transform();
    const double scale = t.m11();
    // Glyphs reach past the lines' boxes (overhangs, accents): a margin of half the font size.
    const double margin = std::ceil(font_.pointSizeF() * scale / 2) + 2;
    // Where the lines start and end, in whole device pixels from the box's left edge.
    const double shift = std::floor(minOffset_ * scale);
    // Subtracting the shift keeps the image to the text, not the box: lines from 180 to 220 at
    // scale 2 with margin 15 need 440 - 360 + 30 + 1 = 111 pixels.
    const double w = std::ceil(maxRight_ * scale) - shift + 2 * margin + 1;
    const double h = height_ * scale + 2 * margin;
    if (t.type() > QTransform::TxScale || scale != t.m22() || scale <= 0 || w > kMostRenderedWidth ||
        h > kMostRenderedHeight) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(colour);
        drawGlyphs(painter, box.topLeft());
    } else {
        const QPointF device = t.map(box.topLeft());
        // Only the fraction of the position decides the pixels, so text moved by whole pixels
        // reuses its image.
        const double ox = std::floor(device.x()), oy = std::floor(device.y());
        const double fx = quantized(device.x() - ox), fy = quantized(device.y() - oy);
        auto it = std::find_if(rendered_.begin(), rendered_.end(), [&](const Rendered& r) {
            return r.colour == colour && r.fx == fx && r.fy == fy && r.scale == scale;
        });
        if (it == rendered_.end()) {
            // Drops the rendering made first, not the one used least recently, since a hit does
            // not reorder the list.
            if (rendered_.size() >= kMostRenderings) rendered_.erase(rendered_.begin());
            Rendered r{colour, fx, fy, scale, QImage(static_cast<int>(std::ceil(w)) + 1, static_cast<int>(std::ceil(h)) + 1,
                                                       QImage::Format_ARGB32_Premultiplied)};
            r.pixels.fill(Qt::transparent);
            QPainter q(&r.pixels);
            q.setRenderHints(painter.renderHints() | QPainter::Antialiasing);
            // The margin and shift added here are undone where the image is drawn, leaving each
            // glyph at its scaled place plus the device origin.
            q.setTransform(QTransform(scale, 0, 0, scale, fx + margin - shift, fy + margin));
            q.setPen(colour);
            drawGlyphs(q, QPointF(0, 0));
            // Painting must end before the image is moved into the list, as the painter still
            // refers to it.
            q.end();
            rendered_.push_back(std::move(r));
            it = rendered_.end() - 1;
        }
        // With the identity transform the stored pixels are not scaled a second time; a clip set
        // earlier stays where it was.
        painter.setTransform(QTransform());
        painter.drawImage(QPointF(ox + shift - margin, oy - margin), it->pixels);
        painter.setTransform(t);
    }
    if (!fits) painter.restore();
}

namespace {

// Colour and position are left out because each layout keeps its own renderings for those.
struct Key {
    std::string text;
    size_t font;
    double width;
    uint8_t alignment;
    uint8_t lineBreak;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        size_t h = std::hash<std::string>{}(k.text);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(k.font);
        mix(std::hash<double>{}(k.width));
        // The shift keeps the two values apart: alignment 1 with line break 2 gives 258.
        mix(static_cast<size_t>(k.alignment) << 8 | k.lineBreak);
        return h;
    }
};

// This thread's layouts: texts drawn on every paint are never laid out again, texts that changed
// leave within two generations.
auto& cache() {
    // The pointer keeps a layout at one address while its entry moves between generations.
    static thread_local RecentlyUsed<Key, std::unique_ptr<LaidOutText>, 512, KeyHash> c;
    return c;
}

}  // namespace

// The reference belongs to this thread's cache and ends when its key is dropped, so use it at once
// and ask again for the next paint.
const LaidOutText& laidOutText(const std::string& text, const Font& font, double width, TextAlignment alignment,
                               LineBreakMode lineBreak) {
    const Key key{text, font.cacheKey(), width, static_cast<uint8_t>(alignment), static_cast<uint8_t>(lineBreak)};
    return *cache().get(key, [&] { return std::make_unique<LaidOutText>(text, font, width, alignment, lineBreak); });
}

}  // namespace appkit::qt

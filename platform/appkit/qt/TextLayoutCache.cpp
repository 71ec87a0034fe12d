#include "platform/appkit/qt/TextLayoutCache.h"

#include <QPaintDevice>
#include <QTextOption>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/appkit/qt/QtSupport.h"

namespace appkit::qt {

namespace {

// Lays out `s` as lines of at most `lineWidth` points (wrapping as `option` says), the lines
// stacked on whole points with the font's leading between them; answers the height.
double layOut(QTextLayout& layout, const QString& s, const QFontMetricsF& metrics, const QTextOption& option,
              double lineWidth) {
    layout.setText(s);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const double leading = metrics.leading();
    double height = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return std::max(0.0, height);
}

QString withLineSeparators(const std::string& text) {
    QString s = qs(text);
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

}  // namespace

LaidOutText::LaidOutText(const std::string& text, const Font& font, double width, TextAlignment alignment,
                         LineBreakMode lineBreak, QPaintDevice* device)
    : layout_(QString(), toQFont(font), device) {
    const QFontMetricsF metrics(toQFont(font), device);
    QString s = withLineSeparators(text);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    if (alignment == TextAlignment::Justified) option.setAlignment(Qt::AlignJustify);
    // Text that fits on one line needs no line breaking.
    constexpr double kUnbounded = 0x01000000;
    double height = layOut(layout_, s, metrics, option, kUnbounded);
    double widest = 0;
    for (int i = 0; i < layout_.lineCount(); ++i) widest = std::max(widest, layout_.lineAt(i).naturalTextWidth());
    if (widest > width) {
        switch (lineBreak) {
            case LineBreakMode::WordWrapping:
                option.setWrapMode(QTextOption::WordWrap);
                height = layOut(layout_, s, metrics, option, std::max(0.0, width));
                break;
            case LineBreakMode::CharWrapping:
                option.setWrapMode(QTextOption::WrapAnywhere);
                height = layOut(layout_, s, metrics, option, std::max(0.0, width));
                break;
            case LineBreakMode::Clipping: break;
            case LineBreakMode::TruncatingHead:
            case LineBreakMode::TruncatingTail:
            case LineBreakMode::TruncatingMiddle: {
                const Qt::TextElideMode mode = lineBreak == LineBreakMode::TruncatingHead   ? Qt::ElideLeft
                                               : lineBreak == LineBreakMode::TruncatingTail ? Qt::ElideRight
                                                                                            : Qt::ElideMiddle;
                height = layOut(layout_, metrics.elidedText(s, mode, width), metrics, option, kUnbounded);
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
        if (alignment == TextAlignment::Right) x = width - advance;
        else if (alignment == TextAlignment::Center) x = (width - advance) / 2;
        lineOffsets_.push_back(x);
        minOffset_ = i == 0 ? x : std::min(minOffset_, x);
    }
}

void LaidOutText::draw(QPainter& painter, const QRectF& box) const {
    const bool fits = minOffset_ >= 0 && width_ <= box.width() && height_ <= box.height();
    if (!fits) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    for (int i = 0; i < layout_.lineCount(); ++i)
        layout_.lineAt(i).draw(&painter, QPointF(box.x() + lineOffsets_[static_cast<size_t>(i)], box.y()));
    if (!fits) painter.restore();
}

namespace {

struct Key {
    std::string text;
    size_t font;
    double width;
    int dpi;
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
        mix(static_cast<size_t>(k.dpi));
        mix(static_cast<size_t>(k.alignment) << 8 | k.lineBreak);
        return h;
    }
};

using Generation = std::unordered_map<Key, std::unique_ptr<LaidOutText>, KeyHash>;

// Two generations: a layout used in this generation or the one before stays; when this one is
// full, the one before is dropped. Texts drawn on every paint are never laid out again, texts
// that changed leave within two generations.
struct Cache {
    static constexpr size_t kGenerationSize = 512;
    Generation current, previous;
};

Cache& cache() {
    static thread_local Cache c;
    return c;
}

}  // namespace

const LaidOutText& laidOutText(const std::string& text, const Font& font, double width, TextAlignment alignment,
                               LineBreakMode lineBreak, QPaintDevice* device) {
    Cache& c = cache();
    Key key{text, font.cacheKey(), width, device ? device->logicalDpiY() : 0, static_cast<uint8_t>(alignment),
            static_cast<uint8_t>(lineBreak)};
    if (auto it = c.current.find(key); it != c.current.end()) return *it->second;
    std::unique_ptr<LaidOutText> entry;
    if (auto it = c.previous.find(key); it != c.previous.end()) {
        entry = std::move(it->second);
        c.previous.erase(it);
    } else {
        entry = std::make_unique<LaidOutText>(text, font, width, alignment, lineBreak, device);
    }
    if (c.current.size() >= Cache::kGenerationSize) {
        c.previous = std::move(c.current);
        c.current.clear();
    }
    const LaidOutText& result = *entry;
    c.current.emplace(std::move(key), std::move(entry));
    return result;
}

}  // namespace appkit::qt

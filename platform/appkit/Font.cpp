#include "platform/appkit/Font.h"

#include <QFontMetricsF>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/appkit/qt/QtSupport.h"

namespace appkit {

namespace {
struct Face {
    const char* family;
    int weight;
    bool italic;
    FontLineMetrics line = {};
};

// The Neue family's lines: a tall ascender over its capitals, which the frames its texts are
// given were made for.
constexpr FontLineMetrics kNeueLines{0.952, 0.213, 0.028};

// The names the system asks for, and the installed faces that stand for them. Liberation Sans has
// the advance widths of the Helvetica family (the strings of these programs come out within a
// fraction of a percent of them, where the other sans faces Debian packages differ by several
// percent); the Neue names keep their family's line metrics. The STIX faces are the STIX fonts
// themselves (they carry the technical signs, such as the high-pass filter's "⦧", that other
// faces lack).
const std::map<std::string, Face>& faceTable() {
    static const std::map<std::string, Face> table = {
        {"Helvetica", {"Liberation Sans", 400, false}},
        {"Helvetica Bold", {"Liberation Sans", 700, false}},
        {"Helvetica-Bold", {"Liberation Sans", 700, false}},
        {"Helvetica Oblique", {"Liberation Sans", 400, true}},
        {"Helvetica Neue", {"Liberation Sans", 400, false, kNeueLines}},
        {"HelveticaNeue", {"Liberation Sans", 400, false, kNeueLines}},
        {"Helvetica Neue Medium", {"Liberation Sans", 500, false, kNeueLines}},
        {"HelveticaNeue-Medium", {"Liberation Sans", 500, false, kNeueLines}},
        {"Helvetica Neue Bold", {"Liberation Sans", 700, false, kNeueLines}},
        {"HelveticaNeue-Bold", {"Liberation Sans", 700, false, kNeueLines}},
        {"Helvetica Neue Light", {"Liberation Sans", 300, false, kNeueLines}},
        {"STIXGeneral-Regular", {"STIXGeneral", 400, false}},
        {"STIXGeneral", {"STIXGeneral", 400, false}},
        {"Menlo", {"DejaVu Sans Mono", 400, false}},
        {"Courier", {"Liberation Mono", 400, false}},
    };
    return table;
}

const QFontMetricsF& metrics(const Font& f) {
    return qt::fontMetrics(f);
}
}  // namespace

const Font::Data* Font::intern(const std::string& name, double size, const char* family, int weight, bool italic,
                               FontLineMetrics line) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, double>, std::unique_ptr<Data>> fonts;
    std::lock_guard lock(mutex);
    if (std::isnan(size)) size = 0;  // one key for every NaN, so that the table stays ordered
    auto& slot = fonts[{name, size}];
    if (!slot) slot = std::make_unique<Data>(Data{name, size, family, weight, italic, fonts.size() - 1, line});
    return slot.get();
}

std::optional<Font> Font::named(const std::string& name, double size) {
    auto it = faceTable().find(name);
    if (it == faceTable().end()) return std::nullopt;
    return Font(intern(name, size, it->second.family, it->second.weight, it->second.italic, it->second.line));
}

Font Font::systemFont(double size) {
    return Font(intern(".SystemFont", size, "Liberation Sans", 400, false, {}));
}

Font Font::boldSystemFont(double size) {
    return Font(intern(".SystemFont-Bold", size, "Liberation Sans", 700, false, {}));
}

double Font::ascender() const {
    return data_->line.ascender > 0 ? data_->line.ascender * data_->size : metrics(*this).ascent();
}

double Font::descender() const {
    return data_->line.ascender > 0 ? -data_->line.descender * data_->size : -metrics(*this).descent();
}

double Font::leading() const {
    return data_->line.ascender > 0 ? data_->line.leading * data_->size : metrics(*this).leading();
}

double Font::lineHeight() const {
    return ascender() - descender();
}

double Font::widthOfString(const std::string& text) const {
    return qt::widthOfString(*this, text);
}

Size sizeOfString(const std::string& text, const TextAttributes& a) {
    Font f = a.resolvedFont();
    return {f.widthOfString(text), f.lineHeight()};
}

std::string truncatedString(const std::string& text, const Font& font, double width, LineBreakMode mode) {
    Qt::TextElideMode m = Qt::ElideNone;
    switch (mode) {
        case LineBreakMode::TruncatingHead: m = Qt::ElideLeft; break;
        case LineBreakMode::TruncatingTail: m = Qt::ElideRight; break;
        case LineBreakMode::TruncatingMiddle: m = Qt::ElideMiddle; break;
        default: return text;
    }
    return qt::ss(metrics(font).elidedText(qt::qs(text), m, width));
}

}  // namespace appkit

#pragma once

#include <optional>
#include <string>

#include "platform/appkit/Color.h"
#include "platform/appkit/Geometry.h"

namespace appkit {

// Line metrics per point of size; all 0 where the installed face's own are used.
struct FontLineMetrics {
    double ascender = 0, descender = 0, leading = 0;
};

// A font by the system's name and a size in points. The names the system uses ("Helvetica Neue",
// "Helvetica Neue Medium", "STIXGeneral-Regular", ...) map to faces installed here through one
// table; a name that is not in it is absent, as on the original platform.
class Font {
public:
    static std::optional<Font> named(const std::string& name, double size);
    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // The default font of stock controls.
    static Font controlFont() { return systemFont(13); }

    const std::string& name() const { return data_->name; }
    double pointSize() const { return data_->size; }
    // The installed family that stands for this font, and its weight (400 regular, 500 medium, 700 bold).
    const std::string& family() const { return data_->family; }
    int weight() const { return data_->weight; }
    bool italic() const { return data_->italic; }
    // A small number naming this font for the life of the process: fonts asked for by the same
    // name and size are one font and share it (and whatever is cached for it).
    size_t cacheKey() const { return data_->key; }

    // The line metrics of the named family where this build knows them (text is placed in its
    // frames by them: the baseline an ascender below a line's top, the next line a descender and
    // the leading further down), else those of the installed face.
    double ascender() const;
    double descender() const;  // negative, below the baseline
    double leading() const;
    // Ascender plus descender: one line without its leading.
    double lineHeight() const;
    double widthOfString(const std::string& text) const;

    bool operator==(const Font& o) const { return data_ == o.data_; }

private:
    struct Data {
        std::string name;
        double size;
        std::string family;
        int weight;
        bool italic;
        size_t key;
        FontLineMetrics line;
    };
    explicit Font(const Data* d) : data_(d) {}
    // The one Data of a name and size, made on first use and kept for the life of the process.
    static const Data* intern(const std::string& name, double size, const char* family, int weight, bool italic,
                              FontLineMetrics line);
    const Data* data_;
};

enum class TextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode { WordWrapping = 0, CharWrapping = 1, Clipping = 2, TruncatingHead = 3, TruncatingTail = 4, TruncatingMiddle = 5 };

// The attributes a string is drawn with.
struct TextAttributes {
    std::optional<Font> font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreak = LineBreakMode::WordWrapping;

    Font resolvedFont() const { return font ? *font : Font::systemFont(12); }
};

// Size of a string drawn on one line (no wrapping) with the attributes.
Size sizeOfString(const std::string& text, const TextAttributes& attributes);
// The text as drawn on one line no wider than `width` with the line-break mode's truncation.
std::string truncatedString(const std::string& text, const Font& font, double width, LineBreakMode mode);

}  // namespace appkit

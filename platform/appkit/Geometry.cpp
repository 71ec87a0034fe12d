/*
 * Works out how rectangles contain, meet and join one another, and turns them into text and back
 * in two forms: the blank-separated saved frame and the braced form. Both readers move one
 * position through the text and leave the numbers to readNumber, which stops after the last
 * character it takes so that the caller can check the separator. Malformed text gives nullopt, not
 * a partly filled result.
 */
#include "platform/appkit/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <charconv>
#include <vector>

namespace appkit {

// Shared edges count as contained, but an empty rectangle neither holds nor is held; a negative
// width or height makes it empty here.
bool Rect::containsRect(const Rect& r) const {
    return !r.isEmpty() && !isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() &&
           r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const {
    return !intersection(r).isEmpty();
}

Rect Rect::unionWith(const Rect& r) const {
    // When both are empty the receiver comes back unchanged, because r is tested first.
    if (r.isEmpty()) return *this;
    if (isEmpty()) return r;
    double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
    double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::intersection(const Rect& r) const {
    double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    // Rectangles that only touch end here: 0..10 and 10..15 in x give x0 = x1 = 10. The test also
    // keeps a negative size from being returned.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string Rect::describe() const {
    return stringFromRect(*this);
}

Rect insetRect(const Rect& r, const EdgeInsets& e) {
    return {r.origin.x + e.left, r.origin.y + e.bottom, r.size.width - e.left - e.right, r.size.height - e.top - e.bottom};
}

static std::string number(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // whatever the locale.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string stringWithSavedFrame(const Rect& f, const Rect& s) {
    // lround takes halves away from zero, so 10.5 is saved as "11" and -0.5 as "-1".
    auto i = [](double v) { return std::to_string(static_cast<long long>(std::lround(v))); };
    return i(f.x()) + " " + i(f.y()) + " " + i(f.width()) + " " + i(f.height()) + " " + i(s.x()) + " " + i(s.y()) +
           " " + i(s.width()) + " " + i(s.height());
}

// Reads one number (decimal, optionally signed, optionally with a fraction) in the C locale.
static bool readNumber(const std::string& t, size_t& pos, double& out) {
    size_t start = pos;
    if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) ++pos;
    // Digits on both sides of the point are counted together, so ".5" and "5." pass while "-" and
    // "." fail. An exponent is not taken: "1e3" stops at the e, which the callers then reject.
    size_t digits = 0;
    while (pos < t.size() && std::isdigit(static_cast<unsigned char>(t[pos]))) ++pos, ++digits;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        while (pos < t.size() && std::isdigit(static_cast<unsigned char>(t[pos]))) ++pos, ++digits;
    }
    if (digits == 0) {
        pos = start;
        return false;
    }
    // from_chars accepts a minus sign but no plus, so the plus is stepped over.
    const char* b = t.data() + start + (t[start] == '+' ? 1 : 0);
    if (std::from_chars(b, t.data() + pos, out).ec != std::errc()) return false;
    return std::isfinite(out);
}

std::optional<SavedFrame> parseSavedFrame(const std::string& text) {
    std::vector<double> v;
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    while (pos < text.size()) {
        double d;
        if (!readNumber(text, pos, d)) return std::nullopt;
        v.push_back(d);
        if (pos < text.size() && text[pos] != ' ') return std::nullopt;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (v.size() > 8) return std::nullopt;
    }
    if (v.size() != 4 && v.size() != 8) return std::nullopt;
    if (v[2] < 0 || v[3] < 0) return std::nullopt;
    SavedFrame sf;
    sf.frame = {v[0], v[1], v[2], v[3]};
    // With four numbers the screen frame stays the zero rectangle.
    if (v.size() == 8) sf.screenFrame = {v[4], v[5], v[6], v[7]};
    return sf;
}

std::string stringFromRect(const Rect& r) {
    return "{{" + number(r.x()) + ", " + number(r.y()) + "}, {" + number(r.width()) + ", " + number(r.height()) + "}}";
}

std::optional<Rect> rectFromString(const std::string& text) {
    // Expected: "{{x, y}, {w, h}}" with optional blanks after commas.
    size_t pos = 0;
    auto expect = [&](char c) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    double n[4];
    if (!expect('{') || !expect('{')) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (!readNumber(text, pos, n[i])) return std::nullopt;
        // What must follow depends on the number just read: a comma after x and w, "}, {" after y,
        // "}}" after h.
        if (i == 0 || i == 2) {
            if (!expect(',')) return std::nullopt;
        } else if (i == 1) {
            if (!expect('}') || !expect(',') || !expect('{')) return std::nullopt;
        } else {
            if (!expect('}') || !expect('}')) return std::nullopt;
        }
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos != text.size()) return std::nullopt;
    return Rect{n[0], n[1], n[2], n[3]};
}

}  // namespace appkit

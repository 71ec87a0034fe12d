#include "control/access/StereoPairLabel.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace zelmar {
namespace {

// Whether the text is a whole decimal integer: digits only, an optional sign before them, within
// the signed 64-bit range.
bool isWholeNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    // The magnitude is gathered unsigned: the negative end of the range is one larger.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The length in bytes of the horizontal whitespace character at `i` (space, tab and the other
// space separators), or 0 when there is none. Line breaks are not whitespace here.
size_t whitespaceAt(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = byte(i);
    if (c == ' ' || c == '\t') return 1;
    if (c == 0xC2 && byte(i + 1) == 0xA0) return 2;                                 // U+00A0
    if (c == 0xE1 && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) return 3;          // U+1680
    if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) <= 0x8A || byte(i + 2) == 0xAF) && byte(i + 2) >= 0x80)
        return 3;                                                                    // U+2000..200A, U+202F
    if (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;          // U+205F
    if (c == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;          // U+3000
    return 0;
}

// Whether a whitespace character ends exactly at `end`; answers its length.
size_t whitespaceBefore(std::string_view s, size_t end) {
    for (size_t length = 1; length <= 3 && length <= end; ++length)
        if (whitespaceAt(s, end - length) == length) return length;
    return 0;
}

std::string_view trimmed(std::string_view s) {
    size_t start = 0;
    while (size_t n = whitespaceAt(s, start)) start += n;
    size_t end = s.size();
    while (end > start) {
        const size_t n = whitespaceBefore(s, end);
        if (!n) break;
        end -= n;
    }
    return s.substr(start, end - start);
}

// The name's base and its number: the last whitespace-separated piece when it is a whole number.
struct NameParts {
    std::string_view base;
    std::string_view number;
};

NameParts split(std::string_view name) {
    size_t pieceStart = 0;
    for (size_t i = 0; i < name.size();) {
        if (size_t n = whitespaceAt(name, i)) {
            i += n;
            pieceStart = i;
        } else {
            ++i;
        }
    }
    const std::string_view last = name.substr(pieceStart);
    if (!isWholeNumber(last)) return {name, {}};
    return {name.substr(0, name.size() - last.size()), last};
}

// The length of the longest common prefix, ending on a whole UTF-8 character.
size_t sharedPrefixLength(std::string_view a, std::string_view b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    // Back up over continuation bytes so that a character split between the two is not shared.
    while (n > 0 && n < a.size() && (static_cast<unsigned char>(a[n]) & 0xC0) == 0x80) --n;
    while (n > 0 && n < b.size() && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

std::string stereoString(const std::optional<std::string>& left, const std::optional<std::string>& right) {
    const std::string l = left.value_or(std::string());
    const std::string r = right.value_or(std::string());
    if (isWholeNumber(l) && isWholeNumber(r)) return l + "-" + r;

    const std::string_view leftName = trimmed(l);
    const std::string_view rightName = trimmed(r);
    const NameParts leftParts = split(leftName);
    const NameParts rightParts = split(rightName);
    const size_t shared = sharedPrefixLength(leftParts.base, rightParts.base);

    std::string label(leftName);
    std::string rightPart(rightParts.base.substr(shared));
    rightPart += rightParts.number;
    if (rightPart.empty()) return label;
    return label + "-" + rightPart;
}

std::optional<std::string> pairLabel(uint32_t element, const std::optional<std::string>& own,
                                     const std::optional<std::string>& partner) {
    if (!own || !partner) return std::nullopt;
    return element % 2 ? stereoString(own, partner) : stereoString(partner, own);
}

}  // namespace zelmar

#include "control/access/StereoPairLabel.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zelmar {

namespace {

// A whole decimal number: digits with an optional sign, within the 64-bit signed range.
bool isWholeNumber(const std::string& s) {
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    errno = 0;
    char* end = nullptr;
    (void)std::strtoll(s.c_str(), &end, 10);
    return errno != ERANGE;
}

// The horizontal white space of the names: space, tab and the Unicode space separators (line
// breaks are not white space here). Answers the byte length of the character at `i`, 0 if none.
size_t whitespaceAt(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') return 1;
    auto byteAt = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    if (c == 0xC2 && byteAt(i + 1) == 0xA0) return 2;                              // no-break space
    if (c == 0xE1 && byteAt(i + 1) == 0x9A && byteAt(i + 2) == 0x80) return 3;     // ogham space mark
    if (c == 0xE2 && byteAt(i + 1) == 0x80) {
        const auto d = byteAt(i + 2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xAF) return 3;                         // en quad ... hair, narrow nbsp
    }
    if (c == 0xE2 && byteAt(i + 1) == 0x81 && byteAt(i + 2) == 0x9F) return 3;     // medium mathematical space
    if (c == 0xE3 && byteAt(i + 1) == 0x80 && byteAt(i + 2) == 0x80) return 3;     // ideographic space
    return 0;
}

std::string trimmed(const std::string& s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t n = whitespaceAt(s, begin);
        if (!n) break;
        begin += n;
    }
    // Walk forward to find where the trailing white space starts.
    size_t end = begin, i = begin;
    while (i < s.size()) {
        const size_t n = whitespaceAt(s, i);
        if (n) {
            i += n;
        } else {
            ++i;
            end = i;
        }
    }
    return s.substr(begin, end - begin);
}

// The last piece after the last white space character.
std::string lastPiece(const std::string& s) {
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t n = whitespaceAt(s, i);
        if (n) {
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    return s.substr(start);
}

struct Split {
    std::string base, number;
};

Split split(const std::string& name) {
    const std::string last = lastPiece(name);
    if (isWholeNumber(last)) return {name.substr(0, name.size() - last.size()), last};
    return {name, ""};
}

}  // namespace

std::string stereoString(const std::optional<std::string>& leftName, const std::optional<std::string>& rightName) {
    const std::string l = leftName.value_or(""), r = rightName.value_or("");
    if (isWholeNumber(l) && isWholeNumber(r)) return l + "-" + r;
    const Split left = split(trimmed(l)), right = split(trimmed(r));
    size_t shared = 0;
    while (shared < left.base.size() && shared < right.base.size() && left.base[shared] == right.base[shared]) ++shared;
    // Whole characters only: a character that differs in a later byte is not shared.
    while (shared > 0 && shared < left.base.size() && (static_cast<unsigned char>(left.base[shared]) & 0xC0) == 0x80)
        --shared;
    const std::string leftPart = left.base + left.number;
    const std::string rightPart = right.base.substr(shared) + right.number;
    if (rightPart.empty()) return leftPart;
    return leftPart + "-" + rightPart;
}

}  // namespace zelmar

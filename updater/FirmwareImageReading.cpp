/*
 * Turns the bytes of a firmware image into the text lines that are sent to a unit, or into a
 * reason why they cannot be. Line lengths are first checked on the raw bytes, then the text is
 * brought to UTF-8, and then it is split and each line checked again. A reason is a phrase without
 * a subject, which the caller puts after the name of the image. Nothing is kept between calls.
 */
#include "updater/FirmwareImageReading.h"

#include <algorithm>

#include "catalogue/FirmwareLimits.h"

namespace updater {

namespace {

// Expects a code point of at most 0x10FFFF that is not a surrogate, which the decoder below
// ensures. For example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Checks the shape of the sequences: each lead byte must be followed by the number of continuation
// bytes it announces. The code point they encode is not examined.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        if (c < 0x80) n = 0;
        else if ((c >> 5) == 6) n = 1;
        else if ((c >> 4) == 14) n = 2;
        else if ((c >> 3) == 30) n = 3;
        else return false;
        for (size_t k = 1; k <= n; ++k) {
            // The bounds test comes first, so a sequence cut off by the end of the text is refused
            // without reading past it.
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> decodeImageText(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        // An odd size would leave half a UTF-16 unit at the end.
        if (bytes.size() % 2 != 0) return std::nullopt;
        std::string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            uint32_t unit = little ? (bytes[i] | (bytes[i + 1] << 8)) : ((bytes[i] << 8) | bytes[i + 1]);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 3 >= bytes.size()) return std::nullopt;
                // Moves on to the second half of the pair; the loop's own step then passes it.
                i += 2;
                uint32_t low = little ? (bytes[i] | (bytes[i + 1] << 8)) : ((bytes[i] << 8) | bytes[i + 1]);
                if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return std::nullopt;
            }
            appendUtf8(out, unit);
        }
        return out;
    }
    size_t start = 0;
    // Left in place, the mark would be sent as part of the first line.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    std::string text(bytes.begin() + static_cast<long>(start), bytes.end());
    if (!validUtf8(text)) return std::nullopt;
    return text;
}

namespace {

std::string tooLong(size_t line, size_t length) {
    return "has a line of " + std::to_string(length) + " bytes (line " + std::to_string(line) +
           "); a unit takes lines of at most " + std::to_string(zelmar::catalogue::kLongestPSoCImageLine);
}

// Before any decoding, for an image in UTF-8: a line far past the limit is refused on the bytes
// as they are, so that such a file costs no more than reading it.
std::optional<std::string> rawLineTooLong(const std::vector<uint8_t>& bytes) {
    // In UTF-16 the byte 0x0A can be half of another character, so lines can't be found on the raw
    // bytes; the check after decoding covers them.
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return std::nullopt;
    size_t start = 0, line = 1;
    for (;;) {
        const auto end = std::find(bytes.begin() + static_cast<long>(start), bytes.end(), uint8_t('\n'));
        auto last = end;
        while (last != bytes.begin() + static_cast<long>(start) && *(last - 1) == '\r') --last;  // as the line is sent
        const size_t length = static_cast<size_t>(last - bytes.begin()) - start;
        // A line between one and two times the limit passes here and is refused after decoding.
        if (length > 2 * zelmar::catalogue::kLongestPSoCImageLine) return tooLong(line, length);
        if (end == bytes.end()) return std::nullopt;
        start = static_cast<size_t>(end - bytes.begin()) + 1;
        ++line;
    }
}

}  // namespace

std::optional<std::vector<std::string>> psocImageLines(const std::vector<uint8_t>& bytes, std::string* why) {
    if (auto problem = rawLineTooLong(bytes)) {
        if (why) *why = *problem;
        return std::nullopt;
    }
    auto text = decodeImageText(bytes);
    if (!text) {
        if (why) *why = "is not text in UTF-8 or UTF-16";
        return std::nullopt;
    }
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
        if (why) *why = "holds no lines";
        return std::nullopt;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        // A line feed at the very end yields one more, empty line: "A\r\nB\n" gives "A", "B" and
        // "".
        const size_t end = text->find('\n', start);
        lines.push_back(text->substr(start, end == std::string::npos ? std::string::npos : end - start));
        std::string& line = lines.back();
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // Each line goes to the unit as one packet: it must fit one and hold no line end.
        if (line.size() > zelmar::catalogue::kLongestPSoCImageLine) {
            if (why) *why = tooLong(lines.size(), line.size());
            return std::nullopt;
        }
        // Carriage returns at the end are already gone, so one found here lies inside the line. A
        // file that ends its lines with carriage returns alone is refused this way.
        if (line.find('\r') != std::string::npos) {
            if (why) *why = "has a carriage return inside line " + std::to_string(lines.size());
            return std::nullopt;
        }
        // Leaving only here means a last line without a line feed has passed the same checks.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

size_t characterCount(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}


}  // namespace updater

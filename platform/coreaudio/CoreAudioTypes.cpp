/*
 * Converts four-character codes to and from text, most significant byte first, and formats
 * property addresses. The escapes fourCCString writes for non-printable bytes are not accepted
 * back by parseFourCC, which takes four plain characters or a hex number.
 */
#include "platform/coreaudio/CoreAudioTypes.h"

#include <cstdio>

namespace platform {

std::string fourCCString(uint32_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

std::optional<uint32_t> parseFourCC(const std::string& text) {
    // Four characters are taken literally before hex is tried, so "0x1F" becomes 0x30783146, not
    // 31.
    if (text.size() == 4) {
        uint32_t v = 0;
        for (char c : text) v = (v << 8) | static_cast<uint8_t>(c);
        return v;
    }
    // Ten characters at most leave eight hex digits, which just fill 32 bits.
    if (text.size() > 2 && text.size() <= 10 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) {
        uint32_t v = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return std::nullopt;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        return v;
    }
    return std::nullopt;
}

std::string describeAddress(const AudioObjectPropertyAddress& a) {
    char buf[96];
    // A fully escaped code takes 16 characters, so the longest text is 48 and fits.
    std::snprintf(buf, sizeof buf, "\"%s\" \"%s\" 0x%08X", fourCCString(a.mSelector).c_str(),
                  fourCCString(a.mScope).c_str(), a.mElement);
    return buf;
}

}  // namespace platform

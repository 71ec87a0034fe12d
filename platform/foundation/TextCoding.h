#pragma once

#include <string>

namespace platform {

// UTF-8 text to code points and back, for code that edits or cuts text by character. A malformed
// or truncated sequence reads as U+FFFD; it never reads past the end of the text.
std::u32string utf8ToUtf32(const std::string& text);
std::string utf32ToUtf8(const std::u32string& text);

}  // namespace platform

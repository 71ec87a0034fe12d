#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// The image as text: UTF-16 when it starts with a byte-order mark, else UTF-8 (a mark dropped).
// Absent when the bytes are not text in that encoding.
std::optional<std::string> decodeImageText(const std::vector<uint8_t>& bytes);

// The lines of a PSoC image file as they are sent to the unit, one packet each: split at line
// feeds, carriage returns at their ends removed; empty lines are kept (they count for the
// progress) and the sender skips them. Absent, with the reason in `why` ("is not text in UTF-8
// or UTF-16", "holds no lines", a line longer than a unit takes in one packet or holding a
// carriage return inside it), for an image that cannot be sent.
std::optional<std::vector<std::string>> psocImageLines(const std::vector<uint8_t>& bytes, std::string* why = nullptr);

// Characters of UTF-8 text (bytes that do not continue a sequence).
size_t characterCount(const std::string& utf8);

}  // namespace updater

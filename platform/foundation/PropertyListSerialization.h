#pragma once

#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// Reads and writes property lists in the XML and binary formats.
class PropertyListSerialization {
public:
    enum class Format { XML, Binary };

    // Encodes a value. Fails (with a reason in `error`) for a null value anywhere inside it, and for
    // a string or dictionary key holding a NUL character: neither format is written with one here,
    // and such a string is refused rather than cut short.
    static std::optional<Bytes> dataFromValue(const PlistValue& value, Format format, std::string* error = nullptr);

    // Decodes either format, detected from the bytes. Malformed, truncated or too deeply nested
    // input, and NUL characters in text, are refused with a reason; no partial value is ever
    // answered.
    static std::optional<PlistValue> valueFromData(const uint8_t* bytes, size_t size, std::string* error = nullptr,
                                                   Format* detected = nullptr);
    static std::optional<PlistValue> valueFromData(const Bytes& bytes, std::string* error = nullptr,
                                                   Format* detected = nullptr) {
        return valueFromData(bytes.data(), bytes.size(), error, detected);
    }

    // Nesting deeper than this is refused on reading.
    static constexpr int kMaxDepth = 256;
    // A binary list that would expand to more values than this is refused on reading.
    static constexpr size_t kMaxExpandedValues = 4'000'000;
};

}  // namespace platform

#pragma once

#include <cstring>
#include <optional>
#include <type_traits>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace platform {

// The custom-property envelope: a dictionary with the single key "PropertyData" holding raw bytes,
// a serialized property list, or a text. These helpers build and open it.
PlistValue makeEnvelope(PlistValue payload);
PlistRef makeEnvelopeRef(PlistValue payload);
// The "PropertyData" value of an envelope; nullptr when the value is no dictionary or lacks the key.
const PlistValue* envelopePayload(const PlistValue& envelope);
const PlistValue* envelopePayload(const PlistRef& envelope);

// A fixed-size value as little-endian bytes (the host order here), and back. fromBytes answers
// nothing unless the length is exactly the type's size.
template <typename T>
Bytes toBytes(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}
template <typename T>
std::optional<T> fromBytes(const Bytes& bytes) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() != sizeof(T)) return std::nullopt;
    T value{};
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// An XML property list inside an envelope, for dictionary and array values.
std::optional<PlistValue> makePlistEnvelope(const PlistValue& dictionaryOrArray);

}  // namespace platform

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/coreaudio/EnvelopeCoding.h"

namespace zelmar::emulator {

using platform::Bytes;
using platform::PlistValue;

// The kind of a stored value decides how it crosses the HAL: fixed-size kinds and lists as raw
// bytes, texts, dictionaries and arrays as references (or in the envelope, for custom selectors).
enum class ValueKind {
    UInt32,        // 4 bytes
    Float64,       // 8 bytes
    Range,         // AudioValueRange, 16 bytes
    StreamFormat,  // AudioStreamBasicDescription, 40 bytes
    UInt32List,    // n x 4 bytes
    RangeList,     // n x 16 bytes
    Bytes,         // any length (meter block, firmware packets, C strings, buffer lists)
    Text,          // a string
    Dictionary,    // a property-list dictionary
    Array,         // a property-list array
};

const char* kindName(ValueKind kind);
// Byte size of the fixed-size kinds; 0 for the others.
size_t fixedSize(ValueKind kind);
// Element size of list kinds (4, 16), 0 otherwise.
size_t listElementSize(ValueKind kind);
bool isReferenceKind(ValueKind kind);

// One value held by the emulated plug-in.
class EmulatedValue {
public:
    EmulatedValue() = default;
    EmulatedValue(ValueKind kind, Bytes bytes) : kind_(kind), bytes_(std::move(bytes)) {}
    EmulatedValue(ValueKind kind, PlistValue object) : kind_(kind), object_(std::move(object)) {}

    static EmulatedValue u32(uint32_t v) { return {ValueKind::UInt32, platform::toBytes(v)}; }
    static EmulatedValue f64(double v) { return {ValueKind::Float64, platform::toBytes(v)}; }
    static EmulatedValue range(double lo, double hi);
    static EmulatedValue streamFormat(const platform::AudioStreamBasicDescription& f) {
        return {ValueKind::StreamFormat, platform::toBytes(f)};
    }
    static EmulatedValue list(const std::vector<uint32_t>& values);
    static EmulatedValue ranges(const std::vector<std::pair<double, double>>& values);
    static EmulatedValue bytes(Bytes b) { return {ValueKind::Bytes, std::move(b)}; }
    static EmulatedValue text(std::string s) { return {ValueKind::Text, PlistValue(std::move(s))}; }
    static EmulatedValue dictionary(platform::PlistDictionary d) { return {ValueKind::Dictionary, PlistValue(std::move(d))}; }
    static EmulatedValue array(platform::PlistArray a) { return {ValueKind::Array, PlistValue(std::move(a))}; }

    ValueKind kind() const { return kind_; }
    const Bytes& rawBytes() const { return bytes_; }
    const PlistValue& object() const { return object_; }

    std::optional<uint32_t> asUInt32() const;
    std::optional<double> asFloat64() const;
    std::optional<std::pair<double, double>> asRange() const;
    std::vector<uint32_t> asList() const;
    const std::string* asText() const { return object_.string(); }

    // The payload of the custom envelope: raw bytes, the text, or an XML property list. A value
    // read only to be answered gives its bytes up rather than copying them.
    PlistValue envelopePayload() const&;
    PlistValue envelopePayload() &&;
    // Builds a value of `kind` from an envelope payload; nothing when it does not fit the kind.
    static std::optional<EmulatedValue> fromEnvelopePayload(ValueKind kind, const PlistValue& payload);
    // Byte size the value has on the HAL (8 for references).
    uint32_t halSize() const;

    std::string describe() const;
    bool operator==(const EmulatedValue& other) const = default;

private:
    ValueKind kind_ = ValueKind::UInt32;
    Bytes bytes_;
    PlistValue object_;
};

}  // namespace zelmar::emulator

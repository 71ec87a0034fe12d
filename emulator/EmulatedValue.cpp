/*
 * Converts values between typed C++ form, raw HAL bytes and property-list payloads. A value keeps
 * its content in one of two members: the bytes for numbers, ranges, formats and lists, the object
 * for texts, dictionaries and arrays, with the kind saying which one counts. The typed getters and
 * the payload conversions go by that kind, and the size helpers are the shared rule for what
 * length of data fits it.
 */
#include "emulator/EmulatedValue.h"

#include <cstdio>
#include <cstring>

#include "platform/foundation/PropertyListSerialization.h"

namespace zelmar::emulator {

using platform::PropertyListSerialization;

const char* kindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::UInt32: return "UInt32";
    case ValueKind::Float64: return "Float64";
    case ValueKind::Range: return "range";
    case ValueKind::StreamFormat: return "stream format";
    case ValueKind::UInt32List: return "UInt32 list";
    case ValueKind::RangeList: return "range list";
    case ValueKind::Bytes: return "bytes";
    case ValueKind::Text: return "text";
    case ValueKind::Dictionary: return "dictionary";
    case ValueKind::Array: return "array";
    }
    return "?";
}

size_t fixedSize(ValueKind kind) {
    switch (kind) {
    case ValueKind::UInt32: return 4;
    case ValueKind::Float64: return 8;
    case ValueKind::Range: return 16;
    case ValueKind::StreamFormat: return 40;
    default: return 0;
    }
}

size_t listElementSize(ValueKind kind) {
    if (kind == ValueKind::UInt32List) return 4;
    if (kind == ValueKind::RangeList) return 16;
    return 0;
}

bool isReferenceKind(ValueKind kind) {
    return kind == ValueKind::Text || kind == ValueKind::Dictionary || kind == ValueKind::Array;
}

EmulatedValue EmulatedValue::range(double lo, double hi) {
    return {ValueKind::Range, platform::toBytes(platform::AudioValueRange{lo, hi})};
}

// The IDs are copied as they lie in memory, 4 bytes each, so three IDs make 12 bytes. An empty
// list skips the copy, because its data pointers may be null.
EmulatedValue EmulatedValue::list(const std::vector<uint32_t>& values) {
    Bytes b(values.size() * 4);
    if (!values.empty()) std::memcpy(b.data(), values.data(), b.size());
    return {ValueKind::UInt32List, std::move(b)};
}

EmulatedValue EmulatedValue::ranges(const std::vector<std::pair<double, double>>& values) {
    Bytes b;
    for (auto [lo, hi] : values) {
        auto r = platform::toBytes(platform::AudioValueRange{lo, hi});
        b.insert(b.end(), r.begin(), r.end());
    }
    return {ValueKind::RangeList, std::move(b)};
}

// The kind is checked before the bytes: a list holding one ID is also 4 bytes long but gives
// nothing here.
std::optional<uint32_t> EmulatedValue::asUInt32() const {
    if (kind_ != ValueKind::UInt32) return std::nullopt;
    return platform::fromBytes<uint32_t>(bytes_);
}

std::optional<double> EmulatedValue::asFloat64() const {
    if (kind_ != ValueKind::Float64) return std::nullopt;
    return platform::fromBytes<double>(bytes_);
}

std::optional<std::pair<double, double>> EmulatedValue::asRange() const {
    if (kind_ != ValueKind::Range) return std::nullopt;
    auto r = platform::fromBytes<platform::AudioValueRange>(bytes_);
    if (!r) return std::nullopt;
    return std::pair{r->mMinimum, r->mMaximum};
}

// Gives an empty vector for another kind as well as for an empty list. Only whole IDs are taken:
// 10 bytes would give two, and the last 2 bytes would be left out.
std::vector<uint32_t> EmulatedValue::asList() const {
    std::vector<uint32_t> out;
    if (kind_ != ValueKind::UInt32List) return out;
    out.resize(bytes_.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes_.data(), out.size() * 4);
    return out;
}

// Gives up the stored content, so the value must not be used afterwards. Dictionaries and arrays
// go through the const overload, because their XML bytes are built anew and there is nothing to
// move.
PlistValue EmulatedValue::envelopePayload() && {
    if (kind_ == ValueKind::Text) return std::move(object_);
    if (kind_ == ValueKind::Dictionary || kind_ == ValueKind::Array) return static_cast<const EmulatedValue&>(*this).envelopePayload();
    return PlistValue(std::move(bytes_));
}

PlistValue EmulatedValue::envelopePayload() const& {
    switch (kind_) {
    case ValueKind::Text: return object_;
    case ValueKind::Dictionary:
    case ValueKind::Array: {
        auto data = PropertyListSerialization::dataFromValue(object_, PropertyListSerialization::Format::XML);
        // A value that cannot be serialised becomes an empty payload, not an error, as this method
        // has no way to report one.
        return data ? PlistValue(std::move(*data)) : PlistValue(Bytes{});
    }
    default: return PlistValue(bytes_);
    }
}

// The reverse of envelopePayload, used for data that comes from a client. A text must arrive as a
// string, and all other kinds as bytes; for a dictionary or array these bytes must parse to that
// very type.
std::optional<EmulatedValue> EmulatedValue::fromEnvelopePayload(ValueKind kind, const PlistValue& payload) {
    switch (kind) {
    case ValueKind::Text:
        if (!payload.isString()) return std::nullopt;
        return EmulatedValue(kind, payload);
    case ValueKind::Dictionary:
    case ValueKind::Array: {
        const Bytes* data = payload.data();
        if (!data) return std::nullopt;
        auto parsed = PropertyListSerialization::valueFromData(*data);
        if (!parsed) return std::nullopt;
        if (kind == ValueKind::Dictionary ? !parsed->isDictionary() : !parsed->isArray()) return std::nullopt;
        return EmulatedValue(kind, std::move(*parsed));
    }
    default: {
        const Bytes* data = payload.data();
        if (!data) return std::nullopt;
        // Lengths must fit exactly: a UInt32 needs 4 bytes, and a UInt32 list of 10 bytes is
        // refused while one of 12 passes. An empty list passes too, since 0 divides evenly. Plain
        // bytes have neither size and take any length.
        if (size_t fixed = fixedSize(kind); fixed && data->size() != fixed) return std::nullopt;
        if (size_t element = listElementSize(kind); element && data->size() % element != 0) return std::nullopt;
        return EmulatedValue(kind, *data);
    }
    }
}

// A reference has the same size whatever it points to, so a longer text does not change the
// answer.
uint32_t EmulatedValue::halSize() const {
    if (isReferenceKind(kind_)) return platform::kReferenceDataSize;
    return static_cast<uint32_t>(bytes_.size());
}

// For people to read, not for parsing back. A number or range whose bytes do not decode leaves the
// switch and is described by its byte count, like formats, range lists and plain bytes.
std::string EmulatedValue::describe() const {
    char buf[64];
    switch (kind_) {
    case ValueKind::UInt32:
        if (auto v = asUInt32()) {
            std::snprintf(buf, sizeof buf, "%u", *v);
            return buf;
        }
        break;
    case ValueKind::Float64:
        if (auto v = asFloat64()) {
            std::snprintf(buf, sizeof buf, "%g", *v);
            return buf;
        }
        break;
    case ValueKind::Range:
        if (auto r = asRange()) {
            std::snprintf(buf, sizeof buf, "%g..%g", r->first, r->second);
            return buf;
        }
        break;
    case ValueKind::UInt32List: {
        std::string s = "[";
        // The string starts as "[", so a length above 1 means an ID is already in it and a comma
        // is due: 1 and 2 give "[1, 2]".
        for (auto v : asList()) s += (s.size() > 1 ? ", " : "") + std::to_string(v);
        return s + "]";
    }
    case ValueKind::Text:
    case ValueKind::Dictionary:
    case ValueKind::Array: return object_.describe();
    default: break;
    }
    return std::to_string(bytes_.size()) + " bytes";
}

}  // namespace zelmar::emulator

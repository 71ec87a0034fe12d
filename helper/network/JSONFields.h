#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "helper/network/JSONPlist.h"
#include "helper/network/RemoteEnums.h"

// Field access of the JSON mapping layer: a present value is written under its key with its own
// type; on reading, a missing key or a value of another type counts as absent.
namespace zelmar::network::fields {

inline const JSON* member(const JSON& json, const char* key) {
    if (!json.is_object()) return nullptr;
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

inline std::optional<std::string> readString(const JSON& json, const char* key) {
    const JSON* v = member(json, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

inline std::optional<bool> readBool(const JSON& json, const char* key) {
    const JSON* v = member(json, key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

inline std::optional<int64_t> readInt(const JSON& json, const char* key) {
    const JSON* v = member(json, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    return std::nullopt;
}

// Not an unsigned 32-bit number (negative, too large, not an integer): absent, never wrapped.
inline std::optional<uint32_t> readUInt32(const JSON& json, const char* key) {
    auto i = readInt(json, key);
    if (!i || *i < 0 || *i > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*i);
}

inline std::optional<double> readDouble(const JSON& json, const char* key) {
    const JSON* v = member(json, key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

inline std::optional<std::vector<std::string>> readStrings(const JSON& json, const char* key) {
    const JSON* v = member(json, key);
    if (v == nullptr || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const JSON& item : *v) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

template <typename E>
std::optional<E> readEnum(const JSON& json, const char* key) {
    auto raw = readInt(json, key);
    if (!raw) return std::nullopt;
    return fromRawValue<E>(*raw);
}

// A list of models, each read with its own initializer; entries that give no model are left out.
template <typename Model>
std::optional<std::vector<Model>> readModels(const JSON& json, const char* key) {
    const JSON* v = member(json, key);
    if (v == nullptr || !v->is_array()) return std::nullopt;
    std::vector<Model> out;
    for (const JSON& item : *v)
        if (auto m = Model::fromJSON(item)) out.push_back(std::move(*m));
    return out;
}

template <typename T>
void write(JSON& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

// Doubles that are not finite have no JSON form: such a value is left out.
inline void write(JSON& json, const char* key, const std::optional<double>& value) {
    if (value && std::isfinite(*value)) json[key] = *value;
}

template <typename E>
void writeEnum(JSON& json, const char* key, const std::optional<E>& value) {
    if (value) json[key] = rawValue(*value);
}

template <typename Model>
void writeModels(JSON& json, const char* key, const std::optional<std::vector<Model>>& models) {
    if (!models) return;
    JSON array = JSON::array();
    for (const Model& m : *models) array.push_back(m.toJSON());
    json[key] = std::move(array);
}

}  // namespace zelmar::network::fields

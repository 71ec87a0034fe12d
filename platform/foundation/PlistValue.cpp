#include "platform/foundation/PlistValue.h"

#include <algorithm>
#include <cstdio>

namespace platform {

PlistDictionary::PlistDictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
}

void PlistDictionary::set(const std::string& key, PlistValue value) {
    if (PlistValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(key, std::move(value));
}

const PlistValue* PlistDictionary::find(const std::string& key) const {
    for (const auto& e : entries_) {
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

PlistValue* PlistDictionary::find(const std::string& key) {
    for (auto& e : entries_) {
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

bool PlistDictionary::remove(const std::string& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

PlistValue& PlistDictionary::operator[](const std::string& key) {
    if (PlistValue* existing = find(key)) return *existing;
    entries_.emplace_back(key, PlistValue(PlistDictionary{}));
    return entries_.back().second;
}

std::vector<std::string> PlistDictionary::keys() const {
    std::vector<std::string> k;
    k.reserve(entries_.size());
    for (const auto& e : entries_) k.push_back(e.first);
    return k;
}

bool PlistDictionary::operator==(const PlistDictionary& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    for (const auto& e : entries_) {
        const PlistValue* o = other.find(e.first);
        if (o == nullptr || !(*o == e.second)) return false;
    }
    return true;
}

std::optional<int64_t> PlistValue::integer() const {
    if (auto p = std::get_if<int64_t>(&v_)) return *p;
    return std::nullopt;
}

std::optional<double> PlistValue::real() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    return std::nullopt;
}

std::optional<double> PlistValue::number() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<int64_t>(&v_)) return static_cast<double>(*p);
    return std::nullopt;
}

std::optional<bool> PlistValue::boolean() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    return std::nullopt;
}

std::optional<PlistDate> PlistValue::date() const {
    if (auto p = std::get_if<PlistDate>(&v_)) return *p;
    return std::nullopt;
}

std::optional<PlistUID> PlistValue::uid() const {
    if (auto p = std::get_if<PlistUID>(&v_)) return *p;
    return std::nullopt;
}

const PlistValue* PlistValue::get(const std::string& key) const {
    const PlistDictionary* d = dictionary();
    return d != nullptr ? d->find(key) : nullptr;
}

const PlistValue* PlistValue::at(size_t index) const {
    const PlistArray* a = array();
    return a != nullptr && index < a->size() ? &(*a)[index] : nullptr;
}

namespace {

void quote(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string PlistValue::describe() const {
    std::string out;
    char buf[64];
    switch (type()) {
        case Type::Null: return "null";
        case Type::Dictionary: {
            out = "{";
            bool first = true;
            for (const auto& [k, v] : *dictionary()) {
                if (!first) out += ", ";
                first = false;
                quote(out, k);
                out += ": " + v.describe();
            }
            return out + "}";
        }
        case Type::Array: {
            out = "[";
            bool first = true;
            for (const auto& v : *array()) {
                if (!first) out += ", ";
                first = false;
                out += v.describe();
            }
            return out + "]";
        }
        case Type::Data: {
            out = "<";
            for (size_t i = 0; i < data()->size(); ++i) {
                std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", (*data())[i]);
                out += buf;
            }
            return out + ">";
        }
        case Type::String: quote(out, *string()); return out;
        case Type::Integer: return std::to_string(*integer());
        case Type::Real: std::snprintf(buf, sizeof buf, "%.17g", *real()); return buf;
        case Type::Bool: return *boolean() ? "true" : "false";
        case Type::Date: std::snprintf(buf, sizeof buf, "date(%.3f)", date()->secondsSince2001); return buf;
        case Type::UID: return "uid(" + std::to_string(uid()->value) + ")";
    }
    return out;
}

}  // namespace platform

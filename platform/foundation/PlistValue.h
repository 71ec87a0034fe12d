#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;

class PlistValue;

// A dictionary with string keys, kept in the order the keys were first inserted. Two
// dictionaries are equal when they hold the same keys with equal values, in any order.
// A key is found through an index of the entries sorted by key, so that reading a file of
// thousands of settings, or comparing two such dictionaries, does not compare each key with all.
class PlistDictionary {
public:
    using Entry = std::pair<std::string, PlistValue>;

    PlistDictionary() = default;
    PlistDictionary(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place, or appends a new key.
    void set(const std::string& key, PlistValue value);
    const PlistValue* find(const std::string& key) const;
    PlistValue* find(const std::string& key);
    bool contains(const std::string& key) const { return find(key) != nullptr; }
    bool remove(const std::string& key);
    // The value of `key`, inserted empty (as an empty dictionary) when missing.
    PlistValue& operator[](const std::string& key);

    size_t size() const;
    bool empty() const;
    std::vector<std::string> keys() const;
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const PlistDictionary& other) const;

private:
    // Where `key` is, or would go, in `byKey_`.
    std::vector<uint32_t>::const_iterator slotOf(const std::string& key) const;
    PlistValue* append(const std::string& key, PlistValue value, std::vector<uint32_t>::const_iterator slot);

    std::vector<Entry> entries_;
    // The positions of the entries in `entries_`, in the order of their keys.
    std::vector<uint32_t> byKey_;
};

using PlistArray = std::vector<PlistValue>;

// A date, as seconds since 2001-01-01 00:00:00 UTC (the property-list reference date).
struct PlistDate {
    double secondsSince2001 = 0;
    bool operator==(const PlistDate&) const = default;
    static PlistDate fromUnixSeconds(double unixSeconds) { return {unixSeconds - 978307200.0}; }
    double unixSeconds() const { return secondsSince2001 + 978307200.0; }
};

// An object reference inside a keyed archive.
struct PlistUID {
    uint64_t value = 0;
    bool operator==(const PlistUID&) const = default;
};

// The one property-list value of the project: dictionary, array, data, string, integer, real,
// bool, date or UID. A default-made value is null: it stands for "nothing" and cannot be written.
class PlistValue {
public:
    enum class Type { Null, Dictionary, Array, Data, String, Integer, Real, Bool, Date, UID };

    PlistValue() = default;
    PlistValue(PlistDictionary d) : v_(std::move(d)) {}
    PlistValue(PlistArray a) : v_(std::move(a)) {}
    PlistValue(Bytes d) : v_(std::move(d)) {}
    PlistValue(std::string s) : v_(std::move(s)) {}
    PlistValue(const char* s) : v_(std::string(s)) {}
    PlistValue(int i) : v_(static_cast<int64_t>(i)) {}
    PlistValue(long i) : v_(static_cast<int64_t>(i)) {}
    PlistValue(long long i) : v_(static_cast<int64_t>(i)) {}
    PlistValue(unsigned i) : v_(static_cast<int64_t>(i)) {}
    PlistValue(unsigned long i) : v_(static_cast<int64_t>(i)) {}
    PlistValue(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
    PlistValue(double r) : v_(r) {}
    PlistValue(float r) : v_(static_cast<double>(r)) {}
    PlistValue(bool b) : v_(b) {}
    PlistValue(PlistDate d) : v_(d) {}
    PlistValue(PlistUID u) : v_(u) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isArray() const { return type() == Type::Array; }
    bool isData() const { return type() == Type::Data; }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isBool() const { return type() == Type::Bool; }

    // Typed access: absent (nullptr or nullopt) when the value is of another type.
    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&v_); }
    PlistDictionary* dictionary() { return std::get_if<PlistDictionary>(&v_); }
    const PlistArray* array() const { return std::get_if<PlistArray>(&v_); }
    PlistArray* array() { return std::get_if<PlistArray>(&v_); }
    const Bytes* data() const { return std::get_if<Bytes>(&v_); }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    std::optional<int64_t> integer() const;
    std::optional<double> real() const;
    // An integer or a real, as a double.
    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    std::optional<PlistDate> date() const;
    std::optional<PlistUID> uid() const;

    // Dictionary member by key; nullptr when this is no dictionary or the key is missing.
    const PlistValue* get(const std::string& key) const;
    // Array element; nullptr when this is no array or the index is out of range.
    const PlistValue* at(size_t index) const;

    bool operator==(const PlistValue& other) const { return v_ == other.v_; }

    // A readable one-line description, for diagnostics and command-line output.
    std::string describe() const;

private:
    std::variant<std::monostate, PlistDictionary, PlistArray, Bytes, std::string, int64_t, double, bool, PlistDate,
                 PlistUID>
        v_;
};

// Defined here, where PlistValue is complete (some compilers instantiate the members early).
inline size_t PlistDictionary::size() const { return entries_.size(); }
inline bool PlistDictionary::empty() const { return entries_.empty(); }

}  // namespace platform

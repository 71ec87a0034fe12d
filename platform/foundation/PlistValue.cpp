/*
 * Stores a dictionary as a vector of entries in insertion order and, once it is large, a second
 * vector of positions sorted by key that lookups search by bisection. Everything that adds or
 * removes an entry must keep the two in step: `byKey_` is either empty, which selects the linear
 * search, or holds each position in `entries_` exactly once. The PlistValue accessors read the
 * variant without converting, except number(), and describe() walks nested values recursively to
 * build its text.
 */
#include "platform/foundation/PlistValue.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

// Up to this many keys a dictionary is searched in order and keeps no index (`byKey_` empty):
// most dictionaries are envelopes and records of one to a few keys, which an index of their own
// would cost an allocation each and a search no fewer comparisons.
constexpr size_t kIndexedFrom = 8;

// Fills `byKey` with 0, 1, 2... and sorts those positions by the key they point at, leaving the
// entries where they are. Keys "b", "a", "c" give {1, 0, 2}.
void buildIndex(const std::vector<PlistDictionary::Entry>& entries, std::vector<uint32_t>& byKey) {
    byKey.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) byKey[i] = static_cast<uint32_t>(i);
    std::sort(byKey.begin(), byKey.end(), [&entries](uint32_t a, uint32_t b) { return entries[a].first < entries[b].first; });
}

// Serves const and mutable entries alike: the deduced pointer takes its constness from `entries`.
template <class Entries>
auto* linearFind(Entries& entries, const std::string& key) {
    for (auto& e : entries)
        if (e.first == key) return &e.second;
    // A bare nullptr has another type than the return above and would not deduce. front() is not
    // evaluated inside decltype, so an empty list is fine.
    return static_cast<decltype(&entries.front().second)>(nullptr);
}

}  // namespace

PlistDictionary::PlistDictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
}

// Bisects for the first key not less than `key`. That may be a different, larger key or the end,
// so callers compare the key before they use the position.
std::vector<uint32_t>::const_iterator PlistDictionary::slotOf(const std::string& key) const {
    return std::lower_bound(byKey_.begin(), byKey_.end(), key,
                            [this](uint32_t i, const std::string& k) { return entries_[i].first < k; });
}

// The caller has already made sure that `key` is missing; a second entry with the same key would
// break lookups and equality. `slot` must come from slotOf() on the unchanged index, and is
// ignored while there is no index. The returned pointer holds only until entries are next added or
// removed.
PlistValue* PlistDictionary::append(const std::string& key, PlistValue value,
                                    std::vector<uint32_t>::const_iterator slot) {
    if (byKey_.empty()) {
        // Not indexed yet: the index comes with the key that makes the dictionary large.
        entries_.emplace_back(key, std::move(value));
        // With seven keys the search is still linear; the append that makes it eight sorts all
        // positions once, and later appends insert into the index.
        if (entries_.size() >= kIndexedFrom) buildIndex(entries_, byKey_);
        return &entries_.back().second;
    }
    // The size before the append is the position the new entry is about to get: with 8 entries,
    // positions 0 to 7 are taken and 8 goes into the index.
    byKey_.insert(slot, static_cast<uint32_t>(entries_.size()));
    entries_.emplace_back(key, std::move(value));
    return &entries_.back().second;
}

void PlistDictionary::set(const std::string& key, PlistValue value) {
    if (byKey_.empty()) {
        if (PlistValue* existing = linearFind(entries_, key)) *existing = std::move(value);
        else append(key, std::move(value), byKey_.end());
        return;
    }
    const auto slot = slotOf(key);
    if (slot != byKey_.end() && entries_[*slot].first == key) {
        entries_[*slot].second = std::move(value);
        return;
    }
    append(key, std::move(value), slot);
}

const PlistValue* PlistDictionary::find(const std::string& key) const {
    if (byKey_.empty()) return linearFind(entries_, key);
    const auto slot = slotOf(key);
    return slot != byKey_.end() && entries_[*slot].first == key ? &entries_[*slot].second : nullptr;
}

PlistValue* PlistDictionary::find(const std::string& key) {
    return const_cast<PlistValue*>(std::as_const(*this).find(key));
}

bool PlistDictionary::remove(const std::string& key) {
    // An index is kept when the dictionary shrinks below the threshold. It becomes empty only
    // together with `entries_`, so an empty index never hides entries from the linear search.
    if (byKey_.empty()) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
        if (it == entries_.end()) return false;
        entries_.erase(it);
        return true;
    }
    const auto slot = slotOf(key);
    if (slot == byKey_.end() || entries_[*slot].first != key) return false;
    // Read before the erase below, which invalidates `slot`.
    const uint32_t gone = *slot;
    byKey_.erase(slot);
    entries_.erase(entries_.begin() + gone);
    // Later entries have moved down by one. With position 2 gone, 3 and 4 become 2 and 3; the key
    // order of the index is unaffected.
    for (uint32_t& i : byKey_)
        if (i > gone) --i;
    return true;
}

// The reference points into `entries_`, so adding or removing another key can leave it dangling.
PlistValue& PlistDictionary::operator[](const std::string& key) {
    if (byKey_.empty()) {
        if (PlistValue* existing = linearFind(entries_, key)) return *existing;
        return *append(key, PlistValue(PlistDictionary{}), byKey_.end());
    }
    const auto slot = slotOf(key);
    if (slot != byKey_.end() && entries_[*slot].first == key) return entries_[*slot].second;
    return *append(key, PlistValue(PlistDictionary{}), slot);
}

std::vector<std::string> PlistDictionary::keys() const {
    std::vector<std::string> k;
    k.reserve(entries_.size());
    for (const auto& e : entries_) k.push_back(e.first);
    return k;
}

// Keys are unique on both sides, so with equal sizes it is enough to look up this side's keys in
// the other.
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

// Does not widen integers: a stored 3 gives nullopt here and 3.0 from number().
std::optional<double> PlistValue::real() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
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

// Escapes only the quote and the backslash; a line break in the string goes through as it is.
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
        // 17 significant digits are enough to tell any two doubles apart, at the price of output
        // such as 0.10000000000000001 for 0.1.
        case Type::Real: std::snprintf(buf, sizeof buf, "%.17g", *real()); return buf;
        case Type::Bool: return *boolean() ? "true" : "false";
        case Type::Date: std::snprintf(buf, sizeof buf, "date(%.3f)", date()->secondsSince2001); return buf;
        case Type::UID: return "uid(" + std::to_string(uid()->value) + ")";
    }
    return out;
}

}  // namespace platform

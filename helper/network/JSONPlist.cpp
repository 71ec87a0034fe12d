/*
 * Converts between property list values and JSON, as value trees and as text. Writing walks the
 * tree recursively and fails as a whole when any part has no JSON form. Reading text skips the
 * JSON tree: the parser's events drive a builder that keeps its open containers on an explicit
 * stack and stops at the caller's limits on depth and value count. Both text directions accept
 * only a dictionary or an array as the root.
 */
#include "helper/network/JSONPlist.h"

#include <cmath>
#include <limits>
#include <vector>

namespace zelmar::network {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

std::optional<JSON> jsonFromPlist(const PlistValue& value) {
    using T = PlistValue::Type;
    switch (value.type()) {
        case T::Null: return JSON(nullptr);
        case T::Bool: return JSON(*value.boolean());
        case T::Integer: return JSON(*value.integer());
        // JSON has no infinity or NaN, and the library would write them as null, so the conversion
        // fails rather than change the value silently.
        case T::Real: {
            const double d = *value.real();
            if (!std::isfinite(d)) return std::nullopt;
            return JSON(d);
        }
        case T::String: return JSON(*value.string());
        case T::Array: {
            JSON out = JSON::array();
            for (const PlistValue& item : *value.array()) {
                auto j = jsonFromPlist(item);
                // One item that cannot be converted fails the entire array, and so its parents
                // too; nothing is dropped quietly.
                if (!j) return std::nullopt;
                out.push_back(std::move(*j));
            }
            return out;
        }
        case T::Dictionary: {
            JSON out = JSON::object();
            for (const auto& [key, item] : *value.dictionary()) {
                auto j = jsonFromPlist(item);
                if (!j) return std::nullopt;
                out[key] = std::move(*j);
            }
            return out;
        }
        default: return std::nullopt;
    }
}

PlistValue plistFromJSON(const JSON& json) {
    switch (json.type()) {
        case JSON::value_t::boolean: return PlistValue(json.get<bool>());
        case JSON::value_t::number_integer: return PlistValue(static_cast<long long>(json.get<int64_t>()));
        // The parser reports non-negative integers as unsigned, so an ordinary 7 comes through
        // here and must stay an integer. From 9223372036854775808 upwards the value no longer fits
        // a signed 64-bit integer and becomes a double, which may round it.
        case JSON::value_t::number_unsigned: {
            const uint64_t u = json.get<uint64_t>();
            if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return PlistValue(static_cast<long long>(u));
            return PlistValue(static_cast<double>(u));
        }
        case JSON::value_t::number_float: return PlistValue(json.get<double>());
        case JSON::value_t::string: return PlistValue(json.get<std::string>());
        case JSON::value_t::array: {
            PlistArray out;
            out.reserve(json.size());
            for (const JSON& item : json) out.push_back(plistFromJSON(item));
            return PlistValue(std::move(out));
        }
        case JSON::value_t::object: {
            PlistDictionary out;
            for (const auto& [key, item] : json.items()) out.set(key, plistFromJSON(item));
            return PlistValue(std::move(out));
        }
        // JSON null ends here, as does any type without a case above.
        default: return PlistValue();
    }
}

std::optional<std::string> jsonTextFromPlist(const PlistValue& root) {
    if (!root.isDictionary() && !root.isArray()) return std::nullopt;
    auto json = jsonFromPlist(root);
    if (!json) return std::nullopt;
    return json->dump();
}

namespace {

// Builds the value straight from the parser's events, so that neither nesting nor size can make
// anything recurse or grow without bound.
class PlistBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit PlistBuilder(const JSONReadLimits& limits) : limits_(limits) {}

    bool null() override { return add(PlistValue()); }
    bool boolean(bool v) override { return add(PlistValue(v)); }
    bool number_integer(number_integer_t v) override { return add(PlistValue(static_cast<long long>(v))); }
    bool number_unsigned(number_unsigned_t v) override {
        if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return add(PlistValue(static_cast<long long>(v)));
        return add(PlistValue(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) return refuse("number out of range");
        return add(PlistValue(v));
    }
    bool string(string_t& v) override { return add(PlistValue(std::move(v))); }
    bool binary(binary_t&) override { return refuse("binary value"); }
    bool start_object(std::size_t) override { return open(PlistValue(PlistDictionary{})); }
    // The key waits in the frame of the open object until its value is complete. If that value is
    // a container, its own frame lies on top meanwhile, so nested keys do not overwrite this one.
    bool key(string_t& k) override {
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(PlistValue(PlistArray{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return refuse(e.what());
    }

    std::optional<PlistValue> root;
    std::string error;

private:
    struct Frame {
        PlistValue value;
        std::string key;
    };

    // Returning false makes the parser stop. The first reason is kept.
    bool refuse(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }

    // Containers and scalars count alike, keys do not: {"a":[1,2]} counts as 4 values. Exactly
    // maxValues is still accepted.
    bool count() { return ++values_ <= limits_.maxValues || refuse("too many values"); }

    bool open(PlistValue container) {
        if (!count()) return false;
        if (stack_.empty() && root) return refuse("more than one root value");
        // Tested before the push, so maxDepth is the number of containers that may be open at
        // once: with 2, an array inside an object passes and a third level is refused.
        if (static_cast<int>(stack_.size()) >= limits_.maxDepth) return refuse("nested too deeply");
        stack_.push_back({std::move(container), {}});
        return true;
    }

    // A container joins its parent only when it is finished. The frame is popped first so that
    // place() finds the parent on top, or an empty stack when this was the root. For {"a":[1,2]},
    // closing the array stores it under "a", and closing the object sets the root.
    bool close() {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        return place(std::move(done.value));
    }

    bool add(PlistValue v) {
        if (!count()) return false;
        // With no container open a scalar would be the root, so a text such as 42 is refused here.
        if (stack_.empty()) return refuse("the root must be a dictionary or an array");
        return place(std::move(v));
    }

    bool place(PlistValue v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Frame& top = stack_.back();
        // Only open() pushes frames, and it is given a dictionary or an array, so whatever is not
        // a dictionary takes the array branch.
        if (auto* d = top.value.dictionary()) d->set(top.key, std::move(v));
        else top.value.array()->push_back(std::move(v));
        return true;
    }

    // Held by reference: the limits must outlive the builder.
    const JSONReadLimits& limits_;
    std::vector<Frame> stack_;
    size_t values_ = 0;
};

}  // namespace

// The text is taken by length and needs no terminating zero. The error string may be null and is
// written only on failure.
std::optional<PlistValue> plistFromJSONText(const uint8_t* text, size_t size, std::string* error,
                                            const JSONReadLimits& limits) {
    PlistBuilder builder(limits);
    // The last argument makes the parse strict: anything but whitespace after the root value is an
    // error.
    const bool ok = nlohmann::json::sax_parse(text, text + size, &builder, nlohmann::json::input_format_t::json, true);
    if (!ok || !builder.root) {
        if (error) *error = builder.error.empty() ? "not a JSON dictionary or array" : builder.error;
        return std::nullopt;
    }
    return std::move(builder.root);
}

}  // namespace zelmar::network

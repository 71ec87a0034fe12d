#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "helper/network/JSONForward.h"
#include "platform/foundation/PlistValue.h"

namespace zelmar::network {

// A value in its JSON form: dictionaries, arrays, strings, numbers (integers stay integers),
// booleans and null. None for data, dates, references, or a number that is not finite.
std::optional<JSON> jsonFromPlist(const platform::PlistValue& value);

// A JSON value as a property-list value (JSON null becomes the null value).
platform::PlistValue plistFromJSON(const JSON& json);

// Compact JSON text of a dictionary or array; none for any other root or a value without a
// JSON form.
std::optional<std::string> jsonTextFromPlist(const platform::PlistValue& root);

// Parses JSON text whose root is a dictionary or an array, as JSON from the network: nesting and
// the number of values are bounded, and trailing text is refused.
struct JSONReadLimits {
    int maxDepth = 64;
    size_t maxValues = 100000;
};
std::optional<platform::PlistValue> plistFromJSONText(const uint8_t* text, size_t size, std::string* error = nullptr,
                                                      const JSONReadLimits& limits = {});

}  // namespace zelmar::network

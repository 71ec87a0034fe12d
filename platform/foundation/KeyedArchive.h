#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// Writes the keyed-archive form that peers on the original platform read with their keyed
// unarchiver: a binary property list {"$version": 100000, "$archiver": "NSKeyedArchiver",
// "$top": {"root": UID}, "$objects": [...]} whose "$objects" starts with "$null" and holds one
// entry per object, strings, numbers, booleans and data inline, dictionaries and arrays as
// {"NS.keys"/"NS.objects": [UID...], "$class": UID} followed by their class entries
// {"$classname": ..., "$classes": [...]}.
class KeyedArchiver {
public:
    // Fails (with a reason) for values that have no archived form here: null, dates and UIDs.
    static std::optional<Bytes> archivedDataWithRootObject(const PlistValue& root, std::string* error = nullptr);
};

// Reads keyed archives that come from outside (the network). Deliberately narrow: only
// dictionaries with string keys, arrays, strings, numbers, booleans and data are accepted, in
// their immutable and mutable classes; every other class, a dangling or cyclic reference, or an
// archive beyond the limits is refused as a whole.
class KeyedUnarchiver {
public:
    struct Limits {
        size_t maxBytes = 4 * 1024 * 1024;  // size of the archive
        size_t maxObjects = 100000;         // objects produced, shared references counted each time
        int maxDepth = 64;                  // nesting of dictionaries and arrays
    };

    static std::optional<PlistValue> unarchiveObjectWithData(const Bytes& data, std::string* error = nullptr);
    static std::optional<PlistValue> unarchiveObjectWithData(const uint8_t* bytes, size_t size, const Limits& limits,
                                                             std::string* error = nullptr);
};

}  // namespace platform

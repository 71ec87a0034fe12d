/*
 * Turns a PlistValue tree into a keyed archive and back. The archive is a flat table of objects
 * that refer to each other by index, wrapped in a dictionary that names the archiver and the
 * root's index. Writing walks the tree, fills the table and serializes the wrapper as a binary
 * property list. Reading checks the size and structure of the raw bytes before parsing them, then
 * checks the wrapper, and only then follows references from the root. A failure at any step gives
 * up the whole result. The reader's counters span the entire walk, because shared references can
 * make a small table expand greatly.
 */
#include "platform/foundation/KeyedArchive.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/foundation/BinaryPlistCheck.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace platform {

namespace {

// Written into the archive and required, letter for letter, when one is read.
constexpr const char* kArchiverName = "NSKeyedArchiver";
// Written under "$version"; the reading side does not look at it.
constexpr int64_t kArchiveVersion = 100000;

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// ---- Writing ----------------------------------------------------------------------------

// An archive nests four levels deep; anything much deeper is not one of ours.
constexpr int kMaxArchiveNesting = 8;

// Builds the object table for one archive. Entries are only appended, so an index once given out
// stays right. After a failed encode the table may hold unfilled slots and must not be used.
class ArchiveWriter {
public:
    // Index 0 stands for nil, so the first real object gets index 1.
    ArchiveWriter() { objects_.push_back(PlistValue("$null")); }

    // Appends the value and all it contains, depth first, and answers its index. {"a": 1} as the
    // root gives 1 for the dictionary, 2 for "a", 3 for the number and 4 for the class entry.
    // Equal leaves are not merged: each occurrence gets its own entry.
    std::optional<PlistUID> encode(const PlistValue& value, std::string& error) {
        using T = PlistValue::Type;
        switch (value.type()) {
            case T::String:
            case T::Integer:
            case T::Real:
            case T::Bool:
            case T::Data: return append(value);
            case T::Dictionary: return encodeDictionary(*value.dictionary(), error);
            case T::Array: return encodeArray(*value.array(), error);
            case T::Null: error = "a null value has no archived form"; return std::nullopt;
            case T::Date: error = "dates are not archived"; return std::nullopt;
            case T::UID: error = "a bare object reference cannot be archived"; return std::nullopt;
        }
        error = "unknown value type";
        return std::nullopt;
    }

    // Empties the writer, so it comes after the last encode.
    PlistArray takeObjects() { return std::move(objects_); }

private:
    PlistUID append(PlistValue v) {
        objects_.push_back(std::move(v));
        return PlistUID{objects_.size() - 1};
    }

    // The archiver numbers an object when it meets it, then its contents, then its class.
    std::optional<PlistUID> encodeDictionary(const PlistDictionary& dict, std::string& error) {
        // The slot is claimed before the contents so that the container has the lower number. It
        // is kept as an index because appending may move the table's storage and leave a reference
        // dangling.
        const size_t slot = objects_.size();
        objects_.push_back(PlistValue());
        PlistArray keys, values;
        keys.reserve(dict.size());
        values.reserve(dict.size());
        // All keys are numbered before the first value. The two loops walk the same unchanged
        // dictionary, so the key and the value at one position belong together.
        for (const auto& [key, child] : dict) keys.push_back(append(PlistValue(key)));
        for (const auto& [key, child] : dict) {
            auto uid = encode(child, error);
            if (!uid) return std::nullopt;
            values.push_back(*uid);
        }
        const PlistUID cls = classEntry("NSDictionary", {"NSDictionary", "NSObject"});
        // The placeholder can be filled only now, when the numbers of the contents and the class
        // are known.
        objects_[slot] = PlistDictionary{{"NS.keys", std::move(keys)}, {"NS.objects", std::move(values)}, {"$class", cls}};
        return PlistUID{slot};
    }

    std::optional<PlistUID> encodeArray(const PlistArray& array, std::string& error) {
        // Same order as for a dictionary: slot, contents, class. The root array [true, "x"] takes
        // 1, its items 2 and 3, its class 4.
        const size_t slot = objects_.size();
        objects_.push_back(PlistValue());
        PlistArray items;
        items.reserve(array.size());
        for (const auto& child : array) {
            auto uid = encode(child, error);
            if (!uid) return std::nullopt;
            items.push_back(*uid);
        }
        const PlistUID cls = classEntry("NSArray", {"NSArray", "NSObject"});
        objects_[slot] = PlistDictionary{{"NS.objects", std::move(items)}, {"$class", cls}};
        return PlistUID{slot};
    }

    // One class entry per class name, shared by every object of that class.
    PlistUID classEntry(const std::string& name, std::initializer_list<const char*> chain) {
        // The innermost container finishes first and so makes the entry. In {"a": {}} the outer
        // dictionary is 1, "a" is 2, the inner one 3 and the class 4, which both then use.
        if (auto it = classes_.find(name); it != classes_.end()) return it->second;
        PlistArray names;
        for (const char* c : chain) names.push_back(PlistValue(c));
        const PlistUID uid = append(PlistDictionary{{"$classname", name}, {"$classes", std::move(names)}});
        classes_.emplace(name, uid);
        return uid;
    }

    // An entry's position here is the value of its PlistUID.
    PlistArray objects_;
    std::map<std::string, PlistUID> classes_;
};

// ---- Reading: the object graph --------------------------------------------------------------

class ArchiveReader {
public:
    // The table and the limits are held by reference and must outlive the reader. There is one
    // path flag for each table entry.
    ArchiveReader(const PlistArray& objects, const KeyedUnarchiver::Limits& limits)
        : objects_(objects), limits_(limits), onPath_(objects.size(), false) {}

    // Follows one reference and rebuilds what it points to, calling itself for the contents of
    // containers. `depth` is 0 at the root and grows by one per container.
    std::optional<PlistValue> decode(const PlistValue& ref, int depth, std::string& error) {
        const auto uid = ref.uid();
        if (!uid) return refuse(error, "object reference expected");
        // Index 0 is the nil entry, and nil is refused just as the writer refuses null.
        if (uid->value == 0) return refuse(error, "nil object reference");
        if (uid->value >= objects_.size()) return refuse(error, "object reference out of range");
        // Counts visits, not table entries. Five arrays, each listing the next one ten times,
        // would reach the innermost leaf 100000 times from a handful of entries; this limit stops
        // such growth.
        if (++produced_ > limits_.maxObjects) return refuse(error, "too many objects in archive");
        const size_t index = uid->value;
        const PlistValue& object = objects_[index];
        using T = PlistValue::Type;
        switch (object.type()) {
            case T::String:
            case T::Integer:
            case T::Real:
            case T::Bool:
            case T::Data: return handOut(object, error);
            case T::Dictionary: break;
            default: return refuse(error, "object of a type that is not accepted");
        }
        // The flag is set only while a container is being expanded, so meeting it here means the
        // object contains itself. The same container listed twice side by side is no cycle and is
        // expanded twice.
        if (onPath_[index]) return refuse(error, "reference cycle in archive");
        const PlistDictionary& fields = *object.dictionary();
        const std::string* className = classNameOf(fields);
        if (className == nullptr) return refuse(error, "object without a valid class");
        const std::string& cls = *className;

        // A wrapped string comes back as a plain one, and the mutable classes are treated like the
        // others. The text must stand in the field itself; a reference there is not followed.
        if (cls == "NSString" || cls == "NSMutableString") {
            const PlistValue* s = fields.find("NS.string");
            if (s == nullptr || !s->isString()) return refuse(error, "string object without its text");
            return handOut(*s, error);
        }
        if (cls == "NSData" || cls == "NSMutableData") {
            const PlistValue* d = fields.find("NS.data");
            if (d == nullptr || !d->isData()) return refuse(error, "data object without its bytes");
            return handOut(*d, error);
        }
        const bool isDictionary = cls == "NSDictionary" || cls == "NSMutableDictionary";
        const bool isArray = cls == "NSArray" || cls == "NSMutableArray";
        // Only these class names are rebuilt, and the "$classes" chain is not consulted.
        if (!isDictionary && !isArray) return refuse(error, "class " + cls + " is not accepted");
        // Leaves have returned by now, so only containers are held to this limit. With maxDepth 1
        // a root array of strings passes, but an array inside it is refused.
        if (depth >= limits_.maxDepth) return refuse(error, "archive nested too deeply");

        const PlistValue* items = fields.find("NS.objects");
        if (items == nullptr || !items->isArray()) return refuse(error, "container without NS.objects");
        // The returns on failure below leave the flag set; that does no harm, because a refusal
        // ends the whole decode.
        onPath_[index] = true;
        std::optional<PlistValue> result;
        if (isArray) {
            PlistArray out;
            out.reserve(items->array()->size());
            for (const PlistValue& item : *items->array()) {
                auto v = decode(item, depth + 1, error);
                if (!v) return std::nullopt;
                out.push_back(std::move(*v));
            }
            result = PlistValue(std::move(out));
        } else {
            const PlistValue* keys = fields.find("NS.keys");
            // Equal lengths let one index serve both lists in the loop below.
            if (keys == nullptr || !keys->isArray() || keys->array()->size() != items->array()->size())
                return refuse(error, "dictionary keys and values do not match");
            PlistDictionary out;
            for (size_t i = 0; i < keys->array()->size(); ++i) {
                // Keys go through the same decoding as values, so they count against the limits
                // too and may be wrapped string objects.
                auto k = decode((*keys->array())[i], depth + 1, error);
                if (!k) return std::nullopt;
                if (!k->isString()) return refuse(error, "dictionary key is not a string");
                auto v = decode((*items->array())[i], depth + 1, error);
                if (!v) return std::nullopt;
                out.set(*k->string(), std::move(*v));
            }
            result = PlistValue(std::move(out));
        }
        // Cleared once the contents are done, so that a later sibling may refer to this container
        // again.
        onPath_[index] = false;
        return result;
    }

private:
    static std::optional<PlistValue> refuse(std::string& error, const std::string& why) {
        error = why;
        return std::nullopt;
    }

    // A copy of a leaf value, counted against the size limit.
    std::optional<PlistValue> handOut(const PlistValue& leaf, std::string& error) {
        // Text and data cost their length, other leaves a flat 8. A 1000-byte text referenced
        // three times is charged 3000, since each reference yields its own copy.
        producedBytes_ += leaf.string() ? leaf.string()->size() : leaf.data() ? leaf.data()->size() : 8;
        if (producedBytes_ > limits_.maxBytes) return refuse(error, "archive too large when expanded");
        return leaf;
    }

    // Looks the class entry up directly, without counting it as a produced object. Null covers a
    // missing "$class", one that is no reference, and an index that is nil or past the table.
    const std::string* classNameOf(const PlistDictionary& fields) const {
        const PlistValue* ref = fields.find("$class");
        if (ref == nullptr || !ref->uid()) return nullptr;
        const uint64_t c = ref->uid()->value;
        if (c == 0 || c >= objects_.size()) return nullptr;
        const PlistValue* name = objects_[c].get("$classname");
        return name != nullptr ? name->string() : nullptr;
    }

    const PlistArray& objects_;
    const KeyedUnarchiver::Limits& limits_;
    std::vector<bool> onPath_;
    // References followed so far, with keys, leaves and containers alike.
    size_t produced_ = 0;
    size_t producedBytes_ = 0;  // text and data handed out, shared references counted each time
};

}  // namespace

std::optional<Bytes> KeyedArchiver::archivedDataWithRootObject(const PlistValue& root, std::string* error) {
    ArchiveWriter writer;
    std::string why;
    auto top = writer.encode(root, why);
    if (!top) {
        fail(error, why);
        return std::nullopt;
    }
    // "$top" holds just the root's index; the objects themselves are all in "$objects". The root
    // was encoded above, so the table is complete when it is moved out here.
    PlistDictionary archive{
        {"$version", PlistValue(static_cast<long long>(kArchiveVersion))},
        {"$archiver", kArchiverName},
        {"$top", PlistDictionary{{"root", *top}}},
        {"$objects", writer.takeObjects()},
    };
    return PropertyListSerialization::dataFromValue(PlistValue(std::move(archive)),
                                                    PropertyListSerialization::Format::Binary, error);
}

std::optional<PlistValue> KeyedUnarchiver::unarchiveObjectWithData(const Bytes& data, std::string* error) {
    // The temporary Limits lives until this call returns, which covers the reader's reference to
    // it.
    return unarchiveObjectWithData(data.data(), data.size(), Limits{}, error);
}

std::optional<PlistValue> KeyedUnarchiver::unarchiveObjectWithData(const uint8_t* bytes, size_t size,
                                                                   const Limits& limits, std::string* error) {
    std::string why;
    // Puts the same opening before reasons from the structure check, the parser and the reader.
    auto refuse = [&](const std::string& reason) -> std::optional<PlistValue> {
        if (error) *error = "archive refused: " + reason;
        return std::nullopt;
    };
    if (bytes == nullptr || size == 0) return refuse("empty");
    // The same limit is used twice: here for the raw input, and in the reader for the text and
    // data handed out.
    if (size > limits.maxBytes) return refuse("too large");
    // Archives are binary property lists; the few nodes per object bound the expansion.
    if (!BinaryPlistCheck(bytes, size).run(limits.maxObjects * 8 + 16, kMaxArchiveNesting, why)) return refuse(why);
    // Parsing waits until the structure check has passed. For maxObjects 1000 that check was given
    // a bound of 1000 * 8 + 16 = 8016.
    auto plist = PropertyListSerialization::valueFromData(bytes, size, &why);
    if (!plist) return refuse(why);

    const PlistValue* archiver = plist->get("$archiver");
    if (archiver == nullptr || archiver->string() == nullptr || *archiver->string() != kArchiverName)
        return refuse("not a keyed archive");
    const PlistValue* objects = plist->get("$objects");
    const PlistValue* top = plist->get("$top");
    if (objects == nullptr || !objects->isArray() || top == nullptr || !top->isDictionary())
        return refuse("archive without objects or top");
    // Other entries under "$top" are ignored.
    const PlistValue* root = top->get("root");
    if (root == nullptr) return refuse("archive without a root object");

    // A new reader for each call starts its counters at zero. It points into `plist`, which
    // therefore has to stay alive until decode returns.
    ArchiveReader reader(*objects->array(), limits);
    auto value = reader.decode(*root, 0, why);
    if (!value) return refuse(why);
    return value;
}

}  // namespace platform

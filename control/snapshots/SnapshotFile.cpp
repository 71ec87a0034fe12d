/*
 * Moves snapshots between disk and memory as property lists. Reading narrows from bytes to a value
 * to a dictionary of dictionaries, and the first step that fails ends it with its reason. Writing
 * serializes in memory first, so a dictionary that cannot be serialized leaves the target file
 * untouched.
 */
#include "control/snapshots/SnapshotFile.h"


#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace zelmar {

using platform::PlistDictionary;
using platform::PropertyListSerialization;

std::optional<PlistDictionary> readSnapshotFile(const std::filesystem::path& path, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<PlistDictionary> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (path.empty()) return fail("no file given");
    std::string why;
    auto bytes = platform::readFile(path, &why, kMaxSnapshotFileBytes);
    if (!bytes) return fail(why);
    auto value = PropertyListSerialization::valueFromData(*bytes, &why);
    if (!value) return fail(why);
    const PlistDictionary* top = value->dictionary();
    if (!top) return fail("the top level is not a dictionary");
    // An empty top-level dictionary passes, because there is no entry to refuse. Whether the model
    // and GUI entries are there is decided by the code that uses them.
    for (const auto& [key, entry] : *top)
        if (!entry.isDictionary()) return fail("the entry \"" + key + "\" is not a dictionary");
    return *top;
}

bool writeSnapshotFile(const std::filesystem::path& path, const PlistDictionary& snapshot, std::string* error,
                       const std::function<void()>& beforeRename) {
    std::string why;
    auto bytes = PropertyListSerialization::dataFromValue(snapshot, PropertyListSerialization::Format::XML, &why);
    if (!bytes) {
        if (error) *error = why;
        return false;
    }
    if (!platform::writeFileAtomically(path, *bytes, &why, beforeRename)) {
        if (error) *error = why;
        return false;
    }
    return true;
}

}  // namespace zelmar

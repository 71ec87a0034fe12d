#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace zelmar {

// The extension of snapshot files, the only one the open and save panels accept.
inline constexpr const char* saveFileExtension = "zmr";

// The largest snapshot file that is read. A snapshot of the largest system is a few hundred
// kilobytes.
inline constexpr size_t kMaxSnapshotFileBytes = 16u << 20;

// Reads a snapshot file: a property list (XML or binary) whose top level is a dictionary of
// dictionaries. Snapshot files come from anywhere, so the file is read through the property-list
// reader's bounds (size, nesting, element count, UTF-8, no entities). Absent, with the reason in
// `error`, when the file is missing, unreadable, too large, no property list or of another shape.
std::optional<platform::PlistDictionary> readSnapshotFile(const std::filesystem::path& path,
                                                          std::string* error = nullptr);

// Writes a snapshot dictionary as an XML property list so that the file holds either its old
// content or the whole new one (a temporary file beside it, renamed over it). Answers whether it
// was written; `error` says why not. `beforeRename` is for tests.
bool writeSnapshotFile(const std::filesystem::path& path, const platform::PlistDictionary& snapshot,
                       std::string* error = nullptr, const std::function<void()>& beforeRename = {});

}  // namespace zelmar

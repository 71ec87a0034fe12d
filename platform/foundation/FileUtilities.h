#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// The largest file any program reads whole (settings, version lists, firmware images, interface
// files, values given on a command line). Ours are a few megabytes at most.
inline constexpr size_t kMaxReadFileBytes = 64u << 20;

// Writes a file so that a reader sees either the old content or the whole new one: the bytes go
// to a temporary file beside it (made afresh, never through a link), which is flushed and then
// renamed over the target. `beforeRename` runs between the two steps (tests use it to stand for
// a crash there).
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes, std::string* error = nullptr,
                         const std::function<void()>& beforeRename = {});

// Reads a whole regular file; absent with a reason when it cannot be read, is no regular file
// (a device or a pipe is never waited on) or holds more than `maxSize` bytes.
std::optional<Bytes> readFile(const std::filesystem::path& path, std::string* error = nullptr,
                              size_t maxSize = kMaxReadFileBytes);

// Renames `path` to "<path><suffix>" (or, when that name is taken, "<path><suffix>-2", "-3", ...),
// never replacing a file. Answers the new name, or none with errno set.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, const std::string& suffix);

}  // namespace platform

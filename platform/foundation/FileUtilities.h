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
// to a temporary file beside it ("<path>.tmp-<pid>-<n>", made afresh, never through a link),
// which is flushed and then renamed over the target. The file is the user's alone (0600), and so
// is every folder made on the way (0700). `beforeRename` runs between the two steps (tests use it to stand for
// a crash there).
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes, std::string* error = nullptr,
                         const std::function<void()>& beforeRename = {});

// Makes the folder and any missing folder above it, each 0700; folders already there are left
// as they are. False, with the reason, when one cannot be made.
bool createPrivateDirectories(const std::filesystem::path& folder, std::string* error = nullptr);

// Removes the temporary files writeFileAtomically left in `folder` for files ending in
// `extension` ("settings.plist.tmp-<pid>-<n>") when the writing process is gone (killed during a
// save); a live writer's, and anything not a regular file of this user, stay. The count removed.
size_t removeStaleTemporaryFiles(const std::filesystem::path& folder, const std::string& extension);

// Reads a whole regular file; absent with a reason when it cannot be read, is no regular file
// (a device or a pipe is never waited on) or holds more than `maxSize` bytes.
std::optional<Bytes> readFile(const std::filesystem::path& path, std::string* error = nullptr,
                              size_t maxSize = kMaxReadFileBytes);

// Renames `path` to "<path><suffix>" (or, when that name is taken, "<path><suffix>-2", "-3", ...),
// never replacing a file. Answers the new name, or none with errno set.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, const std::string& suffix);

}  // namespace platform

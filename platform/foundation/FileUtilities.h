#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// Writes a file so that a reader sees either the old content or the whole new one: the bytes go
// to a temporary file beside it, which is flushed and then renamed over the target.
// `beforeRename` runs between the two steps (tests use it to stand for a crash there).
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes, std::string* error = nullptr,
                         const std::function<void()>& beforeRename = {});

// Reads a whole file; absent with a reason when it cannot be read or exceeds `maxSize`.
std::optional<Bytes> readFile(const std::filesystem::path& path, std::string* error = nullptr,
                              size_t maxSize = 256u << 20);

}  // namespace platform

/*
 * Turns a resource name and type into the path of an existing regular file, or into nothing. The
 * override folder is process-wide state behind a mutex; while it is empty, the main bundle's
 * "updater" folder is searched instead.
 */
#include "updater/UpdaterBundle.h"

#include <filesystem>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace updater {

namespace {
std::mutex& dirMutex() {
    static std::mutex m;
    return m;
}
std::string& overrideDir() {
    static std::string d;
    return d;
}
}  // namespace

void UpdaterBundle::setResourceDirectory(const std::string& directory) {
    std::lock_guard lock(dirMutex());
    overrideDir() = directory;
}

std::optional<std::string> UpdaterBundle::pathForResource(const std::string& name, const std::string& type) {
    // Resource names never reach outside the folder.
    if (name.empty() || name.find('/') != std::string::npos || type.find('/') != std::string::npos ||
        name == "." || name == "..")
        return std::nullopt;
    // Copied under the lock and used after it, so no file system call runs while the mutex is
    // held.
    std::string directory;
    {
        std::lock_guard lock(dirMutex());
        directory = overrideDir();
    }
    std::filesystem::path file;
    if (!directory.empty()) {
        file = std::filesystem::path(directory) / (type.empty() ? name : name + "." + type);
    } else {
        auto found = platform::Bundle::main().pathForResource(name, type, "updater");
        if (!found) return std::nullopt;
        file = *found;
    }
    std::error_code ec;
    // With an error_code a failed check answers false instead of throwing, so an unreadable path
    // counts as absent.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file.string();
}

}  // namespace updater

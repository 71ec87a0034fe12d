#include "UpdaterBundle.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#ifndef ZELMAR_UPDATER_RESOURCES
#define ZELMAR_UPDATER_RESOURCES ""
#endif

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

std::string UpdaterBundle::resourceDirectory() {
    {
        std::lock_guard lock(dirMutex());
        if (!overrideDir().empty()) return overrideDir();
    }
    if (const char* env = std::getenv("ZELMAR_RESOURCES"); env != nullptr && *env != '\0')
        return std::string(env) + "/updater";
    return ZELMAR_UPDATER_RESOURCES;
}

void UpdaterBundle::setResourceDirectory(const std::string& directory) {
    std::lock_guard lock(dirMutex());
    overrideDir() = directory;
}

std::optional<std::string> UpdaterBundle::pathForResource(const std::string& name, const std::string& type) {
    // Resource names never reach outside the folder.
    if (name.empty() || name.find('/') != std::string::npos || type.find('/') != std::string::npos ||
        name == "." || name == "..")
        return std::nullopt;
    const std::filesystem::path file =
        std::filesystem::path(resourceDirectory()) / (type.empty() ? name : name + "." + type);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file.string();
}

}  // namespace updater

/*
 * Keeps the running program's identity and finds its resources. One mutex guards the information
 * dictionary and the override folder, and the getters return copies, so callers hold no reference
 * into either. pathForResource() takes the search order from resourceFolders() and answers the
 * first match.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>

#include "platform/foundation/Workspace.h"

namespace platform {

namespace fs = std::filesystem;

// Built on the first call; the language runs this initialization once even when threads race for
// it.
Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

void Bundle::setInfo(const std::string& bundleIdentifier, const std::string& shortVersionString,
                     const std::string& name, const std::string& executable) {
    std::lock_guard lock(mutex_);
    info_.set("CFBundleIdentifier", bundleIdentifier);
    info_.set("CFBundleShortVersionString", shortVersionString);
    info_.set("CFBundleVersion", shortVersionString);
    info_.set("CFBundleName", name);
    info_.set("CFBundleExecutable", executable);
}

std::string Bundle::bundleIdentifier() const {
    std::lock_guard lock(mutex_);
    // No null check is made: info_ starts out with this key and setInfo() only overwrites it. Code
    // that removed keys would break this and shortVersionString().
    return *info_.find("CFBundleIdentifier")->string();
}

std::string Bundle::shortVersionString() const {
    std::lock_guard lock(mutex_);
    return *info_.find("CFBundleShortVersionString")->string();
}

PlistDictionary Bundle::infoDictionary() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void Bundle::setResourceFolder(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    resourceFolder_ = folder;
}

std::vector<fs::path> Bundle::resourceFolders() const {
    {
        // The lock covers the override alone and is released before the environment and the disk
        // are consulted.
        std::lock_guard lock(mutex_);
        if (!resourceFolder_.empty()) return {resourceFolder_};
    }
    std::vector<fs::path> folders;
    if (const char* env = std::getenv("ZELMAR_RESOURCES"); env != nullptr && *env) folders.emplace_back(env);
    const auto exeDir = currentExecutableDirectory();
    // A program in "/opt/z/bin" looks in "/opt/z/share/zelmar/resources".
    if (!exeDir.empty()) folders.push_back(fs::path(exeDir).parent_path() / "share" / "zelmar" / "resources");
#if defined(ZELMAR_SOURCE_RESOURCES) && defined(ZELMAR_BUILD_BIN_DIR)
    // Only a program that runs where the build put it takes the source tree's resources: an
    // installed one finds its own or none, so that a resource left out of the installation shows.
    std::error_code ec;
    // With `ec`, a build folder that does not exist gives false instead of an exception.
    if (!exeDir.empty() && fs::equivalent(exeDir, ZELMAR_BUILD_BIN_DIR, ec)) folders.emplace_back(ZELMAR_SOURCE_RESOURCES);
#endif
    return folders;
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                const std::string& subdirectory) const {
    if (name.empty() || name.find("..") != std::string::npos || subdirectory.find("..") != std::string::npos) {
        return std::nullopt;
    }
    const std::string file = type.empty() ? name : name + "." + type;
    for (const auto& folder : resourceFolders()) {
        fs::path candidate = subdirectory.empty() ? folder / file : folder / subdirectory / file;
        std::error_code ec;
        // A resource may be a folder as well as a file. An error counts as no match, so the search
        // goes on.
        if (fs::is_regular_file(candidate, ec) || fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace platform

#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace platform {

// A program's identity and its resources. Resources are looked for, in order, in
// $ZELMAR_RESOURCES, in the installed resource folder (<prefix>/share/zelmar/resources beside
// the program's bin folder) and, for a program run from the build tree's bin folder only, in the
// source tree's resources/ folder.
class Bundle {
public:
    static Bundle& main();

    // Sets the running program's information dictionary ("CFBundleIdentifier",
    // "CFBundleShortVersionString" and "CFBundleVersion", "CFBundleName": the name users see,
    // "CFBundleExecutable": the command, which also names its windows' class on the desktop).
    void setInfo(const std::string& bundleIdentifier, const std::string& shortVersionString,
                 const std::string& name, const std::string& executable);

    std::string bundleIdentifier() const;
    std::string shortVersionString() const;
    PlistDictionary infoDictionary() const;

    // The path of resource `name`.`type` (type may be empty, or given in `name`), optionally in a
    // subfolder. Absent when no search folder has it.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type = "",
                                                         const std::string& subdirectory = "") const;
    std::vector<std::filesystem::path> resourceFolders() const;
    // Searches `folder` alone from now on (a program's --resources DIR); an empty path restores the
    // usual folders.
    void setResourceFolder(const std::filesystem::path& folder);

private:
    mutable std::mutex mutex_;
    std::filesystem::path resourceFolder_;
    PlistDictionary info_{{"CFBundleIdentifier", "com.zelmarworks.unknown"},
                          {"CFBundleShortVersionString", "1.0.0"},
                          {"CFBundleVersion", "1.0.0"},
                          {"CFBundleName", "zelmar"},
                          {"CFBundleExecutable", "zelmar"}};
};

}  // namespace platform

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// The settings of one program, keyed by its bundle identifier and kept as an XML property list
// (<directory>/<bundle identifier>.plist; the directory defaults to $XDG_CONFIG_HOME/zelmar, or
// ~/.config/zelmar). Every change is written at once, atomically. A file that cannot be read is
// moved aside under a new name and reported, never overwritten.
class UserDefaults {
public:
    explicit UserDefaults(std::string bundleIdentifier, std::optional<std::filesystem::path> directory = std::nullopt);

    // The running program's defaults (for Bundle::main()'s identifier).
    static UserDefaults& standard();
    // Tests install their own; nullptr goes back to the program's.
    static UserDefaults* setStandard(UserDefaults* defaults);

    const PlistValue* object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    const PlistDictionary* dictionary(const std::string& key) const;
    const PlistArray* array(const std::string& key) const;
    // Absent keys and other types answer false / 0, as the platform's defaults do.
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;

    // Each answers whether the change was written to the file.
    bool set(const std::string& key, PlistValue value);
    bool remove(const std::string& key);

    const std::filesystem::path& filePath() const { return path_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // The last problem met while reading or writing the file ("" when none).
    std::string lastError() const;

    // For tests: runs between writing the temporary file and renaming it.
    void setBeforeRenameHookForTesting(std::function<void()> hook) { beforeRename_ = std::move(hook); }

    static std::filesystem::path defaultDirectory();

private:
    void load();
    bool save();

    std::string bundleIdentifier_;
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    PlistDictionary values_;
    std::string lastError_;
    std::function<void()> beforeRename_;
};

}  // namespace platform

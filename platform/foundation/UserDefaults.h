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
// (<directory>/<bundle identifier>.plist; the directory defaults to $XDG_CONFIG_HOME/zelmar,
// ~/.config/zelmar, or without a home the user's runtime folder). Every change is written at
// once: only the key that changed, merged into what the file holds at that moment, under a lock
// on the file, so that two running programs keep each other's changes. A file that cannot be read
// is moved aside under a new name and reported, never overwritten.
//
// Readers answer copies and may run on any thread, concurrently with changes.
class UserDefaults {
public:
    explicit UserDefaults(std::string bundleIdentifier, std::optional<std::filesystem::path> directory = std::nullopt);

    // The running program's defaults (for Bundle::main()'s identifier).
    static UserDefaults& standard();
    // Tests install their own; nullptr goes back to the program's.
    static UserDefaults* setStandard(UserDefaults* defaults);

    std::optional<PlistValue> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<PlistDictionary> dictionary(const std::string& key) const;
    std::optional<PlistArray> array(const std::string& key) const;
    // Absent keys and other types answer false / 0, as the platform's defaults do. A real read as
    // an integer is clamped to the integer range (0 when it is not a number).
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;

    // Each answers whether the change was written to the file. A value that cannot be written
    // (a null inside it, a string holding a NUL) is refused and changes nothing.
    bool set(const std::string& key, PlistValue value);
    bool remove(const std::string& key);

    // Empty when there is no folder for settings (no home and no runtime folder).
    const std::filesystem::path& filePath() const { return path_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // The last problem met while reading or writing the file ("" when none).
    std::string lastError() const;

    // For tests: runs between writing the temporary file and renaming it.
    void setBeforeRenameHookForTesting(std::function<void()> hook) { beforeRename_ = std::move(hook); }

    // None when neither a home nor a runtime folder is known.
    static std::optional<std::filesystem::path> defaultDirectory();

private:
    // The file's dictionary; a file that cannot be read is moved aside (and reported) and reads
    // as empty. Called with the file lock held.
    PlistDictionary readFromDisk();
    bool change(const std::string& key, std::optional<PlistValue> value);
    void report(std::string message);

    std::string bundleIdentifier_;
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    PlistDictionary values_;
    std::string lastError_;
    std::function<void()> beforeRename_;
};

}  // namespace platform

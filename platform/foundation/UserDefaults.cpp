#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/runloop/Clock.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::atomic<UserDefaults*> installed{nullptr};

// An exclusive lock on "<settings file>.lock", held while the file is read and replaced, so that
// the programs sharing a settings file take turns. Without a lock file (an unwritable folder) the
// change goes ahead unlocked, and writing the file then reports the real problem.
class SettingsFileLock {
public:
    explicit SettingsFileLock(const fs::path& settingsFile) {
        createPrivateDirectories(settingsFile.parent_path());
        fs::path lockPath = settingsFile;
        lockPath += ".lock";
        fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~SettingsFileLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

private:
    int fd_ = -1;
};

// A settings file others could read (left by an earlier version, or copied in) becomes the
// user's alone: it may hold what admits a client without asking.
void makePrivate(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        fchmod(fd, st.st_mode & 0700);
    close(fd);
}

}  // namespace

std::optional<fs::path> UserDefaults::defaultDirectory() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / "zelmar";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return fs::path(home) / ".config" / "zelmar";
    // The runtime folder belongs to the user alone; a shared folder such as /tmp is never used.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') return fs::path(run) / "zelmar";
    return std::nullopt;
}

UserDefaults::UserDefaults(std::string bundleIdentifier, std::optional<fs::path> directory)
    : bundleIdentifier_(std::move(bundleIdentifier)) {
    if (!directory) directory = defaultDirectory();
    if (!directory) {
        report("no home folder (HOME is not set) and no runtime folder: settings of " + bundleIdentifier_ +
               " are kept for this run only");
        return;
    }
    path_ = *directory / (bundleIdentifier_ + ".plist");
    std::lock_guard lock(mutex_);
    SettingsFileLock fileLock(path_);
    // What a save cut short by a kill left behind goes; the settings file itself is whole.
    removeStaleTemporaryFiles(*directory, ".plist");
    makePrivate(path_);
    values_ = readFromDisk();
}

UserDefaults& UserDefaults::standard() {
    if (UserDefaults* d = installed.load()) return *d;
    static UserDefaults defaults(Bundle::main().bundleIdentifier());
    return defaults;
}

UserDefaults* UserDefaults::setStandard(UserDefaults* defaults) {
    return installed.exchange(defaults);
}

void UserDefaults::report(std::string message) {
    lastError_ = std::move(message);
    std::fprintf(stderr, "%s\n", lastError_.c_str());
}

PlistDictionary UserDefaults::readFromDisk() {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path_, ec))) return {};
    std::string why;
    auto bytes = readFile(path_, &why);
    std::optional<PlistValue> value;
    if (bytes) value = PropertyListSerialization::valueFromData(*bytes, &why);
    if (value && value->isDictionary()) return std::move(*value->dictionary());
    if (value) why = "not a dictionary";
    // Keep the unreadable file for a person to look at; start afresh beside it.
    const std::string suffix = ".unreadable-" + std::to_string(static_cast<long long>(Clock::real().wallSeconds()));
    if (auto aside = moveAside(path_, suffix)) {
        report("settings file " + path_.string() + " could not be read (" + why + "); kept as " + aside->string());
    } else {
        report("settings file " + path_.string() + " could not be read (" + why + ") nor moved aside");
    }
    return {};
}

bool UserDefaults::change(const std::string& key, std::optional<PlistValue> value) {
    std::lock_guard lock(mutex_);
    auto apply = [&](PlistDictionary& to) {
        if (value) to.set(key, *value);
        else to.remove(key);
    };
    if (value) {
        // Refused before anything changes: a value the file cannot hold.
        std::string why;
        if (!PropertyListSerialization::dataFromValue(PlistDictionary{{key, *value}},
                                                      PropertyListSerialization::Format::XML, &why)) {
            report("setting " + key + " not saved: " + why);
            return false;
        }
    }
    if (path_.empty()) {
        apply(values_);
        return false;
    }
    SettingsFileLock fileLock(path_);
    // What other programs wrote since is kept; only this key changes.
    PlistDictionary merged = readFromDisk();
    apply(merged);
    std::string why;
    auto bytes = PropertyListSerialization::dataFromValue(PlistValue(merged), PropertyListSerialization::Format::XML, &why);
    const bool written = bytes && writeFileAtomically(path_, *bytes, &why, beforeRename_);
    if (!written) report("settings not saved: " + why);
    values_ = std::move(merged);
    return written;
}

bool UserDefaults::set(const std::string& key, PlistValue value) {
    if (value.isNull()) return remove(key);
    return change(key, std::move(value));
}

bool UserDefaults::remove(const std::string& key) {
    return change(key, std::nullopt);
}

std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (const PlistValue* v = values_.find(key)) return *v;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const PlistValue* v = values_.find(key);
    if (v == nullptr || !v->isString()) return std::nullopt;
    return *v->string();
}

std::optional<PlistDictionary> UserDefaults::dictionary(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const PlistValue* v = values_.find(key);
    if (v == nullptr || !v->isDictionary()) return std::nullopt;
    return *v->dictionary();
}

std::optional<PlistArray> UserDefaults::array(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const PlistValue* v = values_.find(key);
    if (v == nullptr || !v->isArray()) return std::nullopt;
    return *v->array();
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (auto b = v->boolean()) return *b;
    if (auto n = v->number()) return *n != 0;
    return false;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto i = v->integer()) return *i;
    if (auto r = v->real()) {
        // Converted only within range: NaN reads 0, a huge real the nearest end of the range.
        if (std::isnan(*r)) return 0;
        constexpr double kTop = 9223372036854775808.0;  // 2^63, the first real past the range
        if (*r >= kTop) return std::numeric_limits<int64_t>::max();
        if (*r < -kTop) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*r);
    }
    if (auto b = v->boolean()) return *b ? 1 : 0;
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto n = v->number()) return *n;
    if (auto b = v->boolean()) return *b ? 1 : 0;
    return 0;
}

std::string UserDefaults::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

}  // namespace platform

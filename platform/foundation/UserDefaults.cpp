#include "platform/foundation/UserDefaults.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/runloop/Clock.h"

namespace platform {

namespace fs = std::filesystem;

namespace {
std::atomic<UserDefaults*> installed{nullptr};
}

fs::path UserDefaults::defaultDirectory() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / "zelmar";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home) return fs::path(home) / ".config" / "zelmar";
    return fs::temp_directory_path() / "zelmar";
}

UserDefaults::UserDefaults(std::string bundleIdentifier, std::optional<fs::path> directory)
    : bundleIdentifier_(std::move(bundleIdentifier)) {
    path_ = directory.value_or(defaultDirectory()) / (bundleIdentifier_ + ".plist");
    load();
}

UserDefaults& UserDefaults::standard() {
    if (UserDefaults* d = installed.load()) return *d;
    static UserDefaults defaults(Bundle::main().bundleIdentifier());
    return defaults;
}

UserDefaults* UserDefaults::setStandard(UserDefaults* defaults) {
    return installed.exchange(defaults);
}

void UserDefaults::load() {
    std::error_code ec;
    if (!fs::exists(path_, ec)) return;
    std::string why;
    auto bytes = readFile(path_, &why);
    std::optional<PlistValue> value;
    if (bytes) value = PropertyListSerialization::valueFromData(*bytes, &why);
    if (value && value->isDictionary()) {
        values_ = *value->dictionary();
        return;
    }
    if (value) why = "not a dictionary";
    // Keep the unreadable file for a person to look at; start afresh beside it.
    fs::path aside = path_;
    aside += ".unreadable-" + std::to_string(static_cast<long long>(Clock::real().wallSeconds()));
    fs::rename(path_, aside, ec);
    lastError_ = "settings file " + path_.string() + " could not be read (" + why + "); kept as " + aside.string();
    std::fprintf(stderr, "%s\n", lastError_.c_str());
}

bool UserDefaults::save() {
    std::string why;
    auto bytes = PropertyListSerialization::dataFromValue(PlistValue(values_), PropertyListSerialization::Format::XML, &why);
    if (!bytes || !writeFileAtomically(path_, *bytes, &why, beforeRename_)) {
        lastError_ = "settings not saved: " + why;
        std::fprintf(stderr, "%s\n", lastError_.c_str());
        return false;
    }
    return true;
}

const PlistValue* UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.find(key);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const PlistValue* v = object(key);
    if (v == nullptr || !v->isString()) return std::nullopt;
    return *v->string();
}

const PlistDictionary* UserDefaults::dictionary(const std::string& key) const {
    const PlistValue* v = object(key);
    return v != nullptr ? v->dictionary() : nullptr;
}

const PlistArray* UserDefaults::array(const std::string& key) const {
    const PlistValue* v = object(key);
    return v != nullptr ? v->array() : nullptr;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const PlistValue* v = object(key);
    if (v == nullptr) return false;
    if (auto b = v->boolean()) return *b;
    if (auto n = v->number()) return *n != 0;
    return false;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    const PlistValue* v = object(key);
    if (v == nullptr) return 0;
    if (auto i = v->integer()) return *i;
    if (auto r = v->real()) return static_cast<int64_t>(*r);
    if (auto b = v->boolean()) return *b ? 1 : 0;
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const PlistValue* v = object(key);
    if (v == nullptr) return 0;
    if (auto n = v->number()) return *n;
    if (auto b = v->boolean()) return *b ? 1 : 0;
    return 0;
}

bool UserDefaults::set(const std::string& key, PlistValue value) {
    if (value.isNull()) return remove(key);
    std::lock_guard lock(mutex_);
    values_.set(key, std::move(value));
    return save();
}

bool UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!values_.remove(key)) return true;
    return save();
}

std::string UserDefaults::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

}  // namespace platform

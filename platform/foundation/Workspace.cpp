/*
 * Turns bundle identifiers into running programs through the task runner. launchApplication takes
 * the identifier to a program name through the table, the name to a path through
 * executablePathFor, and puts the result in a TaskRequest; openURL skips the table and gives the
 * address to xdg-open. Once the constructor has filled table_, it is read and changed under
 * mutex_, and lookups copy the name out, so the folder search and the launch run without the lock.
 */
#include "platform/foundation/Workspace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/ProcessTask.h"

namespace platform {

namespace fs = std::filesystem;

std::string currentExecutableDirectory() {
    std::error_code ec;
    // On Linux this link names the running binary. If it cannot be read the answer is an empty
    // string, and executablePathFor then leaves this folder out.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

Workspace::Workspace() {
    table_ = {
        {"com.zelmarworks.ZelmarControl", "zelmar-control"},
        {"com.zelmarworks.Zelmar-Thunderbolt-Firmware-Updater", "zelmar-firmware-updater"},
        {"com.zelmarworks.FacetHelper", "facet-helper"},
    };
}

void Workspace::registerApplication(const std::string& bundleIdentifier, const std::string& executableName) {
    std::lock_guard lock(mutex_);
    table_[bundleIdentifier] = executableName;
}

std::optional<std::string> Workspace::executableNameFor(const std::string& bundleIdentifier) const {
    // The mutex is not recursive, so callers such as executablePathFor must not hold it here.
    std::lock_guard lock(mutex_);
    auto it = table_.find(bundleIdentifier);
    if (it == table_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Workspace::executablePathFor(const std::string& bundleIdentifier) const {
    auto name = executableNameFor(bundleIdentifier);
    if (!name) return std::nullopt;
    std::vector<fs::path> folders;
    if (auto own = currentExecutableDirectory(); !own.empty()) folders.emplace_back(own);
    if (const char* bin = std::getenv("ZELMAR_BIN_DIR"); bin != nullptr && *bin) folders.emplace_back(bin);
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::string p = path;
        size_t start = 0;
        // Splits PATH at the colons and skips empty entries: "/usr/bin::/bin" gives "/usr/bin" and
        // "/bin". After the last entry start becomes size + 1, which ends the loop.
        while (start <= p.size()) {
            size_t end = p.find(':', start);
            if (end == std::string::npos) end = p.size();
            if (end > start) folders.emplace_back(p.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const auto& folder : folders) {
        fs::path candidate = folder / *name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

bool Workspace::launchApplication(const std::string& bundleIdentifier, const std::vector<std::string>& arguments,
                                  std::string* error) {
    auto name = executableNameFor(bundleIdentifier);
    if (!name) {
        if (error) *error = "no application with the identifier " + bundleIdentifier;
        return false;
    }
    auto path = executablePathFor(bundleIdentifier);
    // A recording runner takes the program name when it is not installed; the real one needs the path.
    TaskRequest request{path.value_or(*name), arguments, std::nullopt, {}};
    if (!path && dynamic_cast<PosixTaskRunner*>(&ProcessTask::runner()) != nullptr) {
        if (error) *error = "the program " + *name + " is not installed";
        return false;
    }
    return ProcessTask::runner().launch(request, error);
}

bool Workspace::openURL(const std::string& url, std::string* error) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        if (error) *error = "not a web address: " + url;
        return false;
    }
    return ProcessTask::runner().launch(TaskRequest{"xdg-open", {url}, std::nullopt, {}}, error);
}

}  // namespace platform

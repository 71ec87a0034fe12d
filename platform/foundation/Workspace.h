#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts the system's programs by bundle identifier, as the deliverables start one another.
// A table maps each identifier to the name of our installed program, which is looked for beside
// the running program, then in $ZELMAR_BIN_DIR, then on PATH. Launches go through the task runner
// (ProcessTask::runner()), so tests record them.
class Workspace {
public:
    static Workspace& shared();

    Workspace();

    // Starts the program without waiting for it. Unknown identifiers and programs that cannot be
    // started are refused, with the reason in `error`.
    bool launchApplication(const std::string& bundleIdentifier, const std::vector<std::string>& arguments = {},
                           std::string* error = nullptr);

    // The program that answers to an identifier, and where it was found.
    std::optional<std::string> executableNameFor(const std::string& bundleIdentifier) const;
    std::optional<std::string> executablePathFor(const std::string& bundleIdentifier) const;

    // Opens a web address in the user's browser (xdg-open), without waiting. Only http and https
    // addresses are opened.
    bool openURL(const std::string& url, std::string* error = nullptr);

    void registerApplication(const std::string& bundleIdentifier, const std::string& executableName);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> table_;
};

// The folder of the running program.
std::string currentExecutableDirectory();

}  // namespace platform

/*
 * Runs the uninstaller's confirmation window and the one privileged step behind it. Yes leads
 * through ExecuteShellScript, which checks the script's ownership and modes, picks a way to
 * administrator rights and waits for the result; success closes the window and offers a restart,
 * failure shows a panel. No, Escape and a declined restart end in the application's ordinary
 * termination, while an accepted restart and a failure go through the replaceable exitProcess
 * hook. uninstalling_ is raised before the script starts and stays raised, so that closing the
 * window afterwards does not end the application early.
 */
#include "uninstaller/UnInstallerController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/appkit/Alert.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/foundation/Workspace.h"

using namespace appkit;

namespace {

// Walks PATH piece by piece. With "a:b" the pieces start at 0 and 2, then start becomes 4, past
// the size of 3, and the loop ends. An empty piece is skipped rather than read as the current
// directory.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The folder of the uninstall script of the installation this program belongs to:
// <prefix>/share/zelmar beside its bin folder, wherever the installation went; else the folder of
// the prefix the build was made for.
std::string installedScriptFolder() {
    const std::string own = platform::currentExecutableDirectory();
    if (!own.empty()) {
        const auto folder = std::filesystem::path(own).parent_path() / "share" / "zelmar";
        std::error_code ec;
        // The error_code form answers false for an absent folder instead of throwing, so the
        // build's own folder is used then.
        if (std::filesystem::is_regular_file(folder / "FacetChoraleUnInstall.sh", ec)) return folder.string();
    }
    return ZELMAR_UNINSTALL_SCRIPT_DIR;
}

}  // namespace

UnInstallerController::UnInstallerController()
    : m_scriptFolder(installedScriptFolder()), m_pShellScript("FacetChoraleUnInstall") {
    // Callers return right after this hook, because a replacement may come back where std::exit
    // does not.
    exitProcess = [](int status) {
        std::fflush(nullptr);
        std::exit(status);
    };
    // An object of another type casts to null and leaves the weak pointer empty, which is why the
    // outlets are locked and tested before use.
    setOutlet("mib_TextFieldConfirmationMessage",
              [this](auto o) { mib_TextFieldConfirmationMessage = std::dynamic_pointer_cast<TextField>(o); });
    setOutlet("mib_WindowConfirmation", [this](auto o) { mib_WindowConfirmation = std::dynamic_pointer_cast<Window>(o); });
    setOutlet("mib_ButtonConfirmationYes", [this](auto o) { mib_ButtonConfirmationYes = std::dynamic_pointer_cast<Button>(o); });
    setOutlet("mib_ButtonConfirmationNo", [this](auto o) { mib_ButtonConfirmationNo = std::dynamic_pointer_cast<Button>(o); });
    setActionHandler("YesConfirmationButtonPressed:", [this](Object* sender) { YesConfirmationButtonPressed(sender); });
    setActionHandler("NoConfirmationButtonPressed:", [this](Object* sender) { NoConfirmationButtonPressed(sender); });
    // Escape in the confirmation window answers No.
    setActionHandler("cancelOperation:", [this](Object*) {
        // After Yes, Escape must not end the application in the middle of the script or the
        // restart question.
        if (!uninstalling_) NoConfirmationButtonPressed(nullptr);
    });
}

void UnInstallerController::awakeFromNib() {
    auto& app = Application::shared();
    if (app.respondsToAction("disableRelaunchOnLogin")) app.tryToPerform("disableRelaunchOnLogin", this);
    const Font bold = Font::boldSystemFont(13);
    if (auto field = mib_TextFieldConfirmationMessage.lock()) {
        field->setStringValue(std::string("Are you sure you want to uninstall the ") + kProduct + " software?");
        field->setFont(bold);
    }
    // The keyboard starts on No, the default answer (Tab walks the two buttons, as every
    // interface file's buttons).
    if (auto no = mib_ButtonConfirmationNo.lock())
        if (auto window = mib_WindowConfirmation.lock()) window->setInitialFirstResponder(no);
    app.activate(true);
}

void UnInstallerController::YesConfirmationButtonPressed(Object*) {
    // Closing the window and running a panel may drop other references to this controller; this
    // one keeps it alive until the handler returns.
    auto keep = shared_from_this();
    uninstalling_ = true;
    if (ExecuteShellScript(m_pShellScript)) {
        if (auto w = mib_WindowConfirmation.lock()) w->close();
        if (GetRestartResponse()) {
            RestartSystem();
            exitProcess(0);
            return;
        }
        NoConfirmationButtonPressed(nullptr);
        return;
    }
    // The window is still open on this path, so the text stays visible behind the panel. The
    // process ends with status 0 although the script failed.
    SetConfirmationTextField("Failed To Uninstall.");
    runAlertPanel("Uninstaller", std::string("Failed to Uninstall ") + kProduct, "Exit");
    exitProcess(0);
}

void UnInstallerController::NoConfirmationButtonPressed(Object*) {
    Application::shared().terminate(this);
}

void UnInstallerController::SetConfirmationTextField(const std::string& text) {
    if (auto field = mib_TextFieldConfirmationMessage.lock()) field->setStringValue(text);
}

std::vector<std::string> UnInstallerController::administratorCommand(const std::string& scriptPath, bool isRoot,
                                                                     bool hasPkexec) {
    // Root needs no helper. /bin/sh reads the script as its argument and needs no execute bit on
    // it, whereas pkexec starts the script itself and does need that bit. The -- ends sudo's own
    // options.
    if (isRoot) return {"/bin/sh", scriptPath};
    if (hasPkexec) return {"pkexec", scriptPath};
    return {"sudo", "--", "/bin/sh", scriptPath};
}

bool UnInstallerController::scriptIsTrustworthy(const std::string& path, uid_t owner, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    struct stat file {};
    // lstat looks at the link itself, so a symbolic link fails the next test even when its target
    // is a regular file.
    if (lstat(path.c_str(), &file) != 0) return refuse(path + " is missing");
    if (!S_ISREG(file.st_mode)) return refuse(path + " is not a regular file");
    if (file.st_uid != owner) return refuse(path + " is not owned by the administrator");
    // Mode 0775 carries the group write bit and is refused; 0755 passes.
    if (file.st_mode & (S_IWGRP | S_IWOTH)) return refuse(path + " can be changed by other users");
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return refuse(folder + " is missing");
    // Whoever can write to the folder can replace the file in it, so the folder is checked too.
    // Root may own it even where `owner` is another user.
    if (dir.st_uid != owner && dir.st_uid != 0) return refuse(folder + " is not owned by the administrator");
    if (dir.st_mode & (S_IWGRP | S_IWOTH)) return refuse(folder + " can be changed by other users");
    return true;
}

bool UnInstallerController::ExecuteShellScript(const std::string& name) {
    const std::string path = (std::filesystem::path(m_scriptFolder) / (name + ".sh")).string();
    std::string why;
    if (!scriptIsTrustworthy(path, m_scriptOwner, &why)) {
        std::fprintf(stderr, "the uninstall script is not run: %s\n", why.c_str());
        return false;
    }
    // The path travels as one argument: blanks and quotes in it need no quoting.
    const auto command = administratorCommand(path, geteuid() == 0, onPath("pkexec"));
    // For sudo the command is {sudo, --, /bin/sh, path}: the first element is the program, the
    // other three its arguments. administratorCommand gives at least two elements, so begin() + 1
    // is valid.
    const std::vector<std::string> arguments(command.begin() + 1, command.end());
    const platform::TaskResult result = platform::ProcessTask::run(command.front(), arguments);
    if (!result.succeeded()) {
        std::fprintf(stderr, "uninstall script failed: %s%s\n", result.error.c_str(), result.standardError.c_str());
        return false;
    }
    return true;
}

bool UnInstallerController::GetRestartResponse() {
    return runAlertPanel("Restart now to complete the uninstallation", "", "Restart", "Cancel") != 0;
}

bool UnInstallerController::RestartSystem() {
    // The system's ordinary restart; whatever it answers, the uninstaller is done.
    std::string error;
    platform::ProcessTask::runner().launch({"systemctl", {"reboot"}, std::nullopt, {}}, &error);
    return true;
}

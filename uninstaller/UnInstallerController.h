#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"

// The controller of FacetChoraleUnInstall's confirmation window, made by the main interface
// file: on Yes it runs the installed uninstall script with administrator rights, then offers to
// restart; on No the application ends.
//
// Only the script installed in the fixed folder runs, and only when it is a regular file owned by
// the administrator and writable by no one else, in a folder likewise: that is checked before
// anyone is asked for a password.
class UnInstallerController : public appkit::ApplicationDelegate {
public:
    static constexpr const char* kProduct = "Facet and Chorale Thunderbolt";
    static constexpr const char* kMainInterface = "FacetChoraleUnInstallMain";

    UnInstallerController();

    void awakeFromNib() override;
    void YesConfirmationButtonPressed(Object* sender);
    void NoConfirmationButtonPressed(Object* sender);
    void SetConfirmationTextField(const std::string& text);
    // Runs the installed script `name` (type "sh") with administrator rights; true when it succeeded.
    bool ExecuteShellScript(const std::string& name);
    bool GetRestartResponse();
    bool RestartSystem();
    void applicationWillTerminate() override {}
    // Closing the confirmation window is No; once Yes was pressed the window closes on its way
    // to the restart question, which still comes.
    bool applicationShouldTerminateAfterLastWindowClosed() override { return !uninstalling_; }

    // The command that runs a script with administrator rights: the script path is one element
    // of the argument vector, never part of a command string. Through pkexec the script itself is
    // the program, so that the prompt shows the uninstaller's own action.
    static std::vector<std::string> administratorCommand(const std::string& scriptPath, bool isRoot, bool hasPkexec);
    // Whether the script at `path` may run with administrator rights: a regular file (no link)
    // owned by `owner`, in a folder owned by `owner` or the administrator, neither writable by
    // group or others. `why` says what is wrong.
    static bool scriptIsTrustworthy(const std::string& path, uid_t owner, std::string* why);

    // The folder of the installed script and its required owner (tests use their own).
    std::string m_scriptFolder;
    uid_t m_scriptOwner = 0;

    // Ends the process (tests record the status instead).
    std::function<void(int)> exitProcess;

    std::weak_ptr<appkit::TextField> mib_TextFieldConfirmationMessage;
    std::weak_ptr<appkit::Window> mib_WindowConfirmation;
    std::weak_ptr<appkit::Button> mib_ButtonConfirmationYes;
    std::weak_ptr<appkit::Button> mib_ButtonConfirmationNo;
    std::string m_pShellScript;

private:
    bool uninstalling_ = false;
};

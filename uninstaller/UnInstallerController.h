#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"

// The controller of FacetChoraleUnInstall's confirmation window, made by the main interface
// file: on Yes it runs the bundled uninstall script with administrator rights, then offers to
// restart; on No the application ends.
class UnInstallerController : public appkit::ApplicationDelegate {
public:
    static constexpr const char* kProduct = "Facet and Chorale Thunderbolt";
    static constexpr const char* kMainInterface = "FacetChoraleUnInstallMain";

    UnInstallerController();

    void awakeFromNib() override;
    void YesConfirmationButtonPressed(Object* sender);
    void NoConfirmationButtonPressed(Object* sender);
    void SetConfirmationTextField(const std::string& text);
    // Runs the script resource `name` (type "sh") with administrator rights; true when it succeeded.
    bool ExecuteShellScript(const std::string& name);
    bool GetRestartResponse();
    bool RestartSystem();
    void applicationWillTerminate() override {}
    // Closing the confirmation window is No; once Yes was pressed the window closes on its way
    // to the restart question, which still comes.
    bool applicationShouldTerminateAfterLastWindowClosed() override { return !uninstalling_; }

    // The command that runs a script with administrator rights: the script path is one element
    // of the argument vector, never part of a command string.
    static std::vector<std::string> administratorCommand(const std::string& scriptPath, bool isRoot, bool hasPkexec);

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

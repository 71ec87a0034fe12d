#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ModalBackend.h"
#include "platform/appkit/Object.h"

namespace appkit {

class Window;

// Results of modal sessions.
namespace ModalResponse {
constexpr long OK = 1;
constexpr long Cancel = 0;
constexpr long FirstButton = 1000;
constexpr long SecondButton = 1001;
constexpr long ThirdButton = 1002;
}  // namespace ModalResponse

// A modal alert: message, informative text, style and buttons in the order added, the first
// being the default (Return). runModal answers 1000 for the first button, 1001 for the second,
// 1002 for the third (and so on), running the main run loop in the modal-panel mode meanwhile:
// only timers and sources of the common modes run until it is answered.
class Alert : public Object {
public:
    std::string messageText;
    std::string informativeText;
    AlertStyle alertStyle = AlertStyle::Warning;
    std::string iconName;  // an image name; empty: the application's icon
    bool showsSuppressionButton = false;
    std::string suppressionButtonTitle = "Do not show this message again";

    void addButtonWithTitle(const std::string& title) { buttons_.push_back(title); }
    const std::vector<std::string>& buttons() const { return buttons_; }
    // Whether the suppression check box was checked when the alert was answered.
    bool suppressionButtonState() const { return suppressed_; }

    long runModal();
    // As a sheet on a window: answered the same way, then `completion` runs with the response.
    void beginSheetModalForWindow(Window* window, std::function<void(long)> completion);

private:
    std::vector<std::string> buttons_;
    bool suppressed_ = false;
};

// The legacy alert panel: answers 1 for the default button, 0 for the alternate, −1 for the
// other. Empty button titles leave the button out; an empty default title means "OK".
namespace AlertPanelReturn {
constexpr int Default = 1;
constexpr int Alternate = 0;
constexpr int Other = -1;
}  // namespace AlertPanelReturn
int runAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
                  const std::string& alternateButton = {}, const std::string& otherButton = {});

// A modal panel to choose a file (or folder) to open.
class OpenPanel : public Object {
public:
    std::string title;
    std::string message;
    std::string directory;
    std::vector<std::string> allowedFileTypes;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;

    // ModalResponse::OK or Cancel.
    long runModal();
    // The chosen file; empty after a cancel.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A modal panel to name a file to save. With allowed types and no other types allowed, the
// panel adds the first allowed extension to a name that lacks one.
class SavePanel : public Object {
public:
    std::string title;
    std::string message;
    std::string directory;
    std::string nameFieldStringValue;
    std::vector<std::string> allowedFileTypes;
    bool allowsOtherFileTypes = false;
    bool canCreateDirectories = true;

    long runModal();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace appkit

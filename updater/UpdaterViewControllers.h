#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/appkit/Button.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/TextView.h"
#include "platform/appkit/ViewController.h"

namespace updater {

// A prompt: a message and OK and Back buttons, forwarded to the application delegate.
class OKBackViewController : public appkit::ViewController {
public:
    explicit OKBackViewController(std::string nibName);
    std::weak_ptr<appkit::TextField> mainText;
    std::weak_ptr<appkit::Button> okButton;
    std::weak_ptr<appkit::Button> backButton;
    void okPressed();
    void backPressed();
};

class ConnectThunderboltViewController : public OKBackViewController {
public:
    ConnectThunderboltViewController() : OKBackViewController("ConnectThunderboltView") {}
};
class ScanningForUnitViewController : public OKBackViewController {
public:
    ScanningForUnitViewController();
    std::weak_ptr<appkit::ProgressIndicator> progress;
};
class DisconnectThunderboltViewController : public OKBackViewController {
public:
    DisconnectThunderboltViewController() : OKBackViewController("DisconnectThunderboltView") {}
};
class NoThunderboltDriverViewController : public OKBackViewController {
public:
    NoThunderboltDriverViewController() : OKBackViewController("NoThunderboltDriverView") {}
};
class BadThunderboltDriverViewController : public OKBackViewController {
public:
    BadThunderboltDriverViewController() : OKBackViewController("BadThunderboltDriverView") {}
};
class ReconnectThunderboltViewController : public OKBackViewController {
public:
    ReconnectThunderboltViewController() : OKBackViewController("EndUpdateReConnectThunderboltView") {}
};
class ConfirmDeleteOfflineUnitViewController : public OKBackViewController {
public:
    ConfirmDeleteOfflineUnitViewController() : OKBackViewController("ConfirmDeleteOfflineUnitView") {}
};

// The prompt asking to disconnect the second unit: only a quit button.
class Disconnect2ndUnitViewController : public appkit::ViewController {
public:
    Disconnect2ndUnitViewController();
    std::weak_ptr<appkit::Button> quitButton;
};

enum class VersionKind { inHardware = 0, inFiles = 1 };

// One versions box: the box title and three rows (PSoC, FPGA, resource image).
class VersionsViewController : public appkit::ViewController {
public:
    VersionsViewController();
    std::shared_ptr<appkit::TextField> versionsBoxTitle, topTitle, midTitle, bottomTitle;
    std::shared_ptr<appkit::TextField> topVersionText, midVersionText, bottomVersionText;
};

// The main view: the unit's versions beside the updater's, the update button, the force-update
// menu, progress, the up-to-date message and quit.
class MainUpdaterViewController : public appkit::ViewController {
public:
    MainUpdaterViewController();
    std::shared_ptr<appkit::Box> inUnitBox, inFilesBox;
    std::shared_ptr<appkit::ProgressIndicator> progressBar;
    std::shared_ptr<appkit::TextField> progressLabel;
    std::shared_ptr<appkit::Button> updateButton;
    std::shared_ptr<appkit::TextField> noUpdateRequiredLabel;
    std::shared_ptr<appkit::Button> quitButton;
    std::shared_ptr<appkit::Menu> forceUpdateMenu;
    std::map<VersionKind, std::shared_ptr<VersionsViewController>> versionsViewControllers;

    void loadView() override;
    void updateButtonPressed();
    void forceUpdateSelectionChanged(appkit::MenuItem* item);
};

// Registers the updater's classes with the interface-file loader.
void registerUpdaterInterfaceClasses();

}  // namespace updater

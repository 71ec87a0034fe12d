#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Geometry.h"

namespace appkit {

class Menu;

enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

// What an alert or legacy alert panel asks.
struct AlertRequest {
    bool legacyPanel = false;
    // The title of the alert's window: a legacy panel's own title; empty, the program's name.
    std::string title;
    std::string messageText;
    std::string informativeText;
    AlertStyle style = AlertStyle::Warning;
    std::vector<std::string> buttons;  // in the order added; the first is the default
    bool showsSuppressionButton = false;
    std::string suppressionTitle;
    std::string iconName;
};

struct AlertAnswer {
    size_t buttonIndex = 0;  // index into the buttons
    bool suppressionChecked = false;
};

struct FilePanelRequest {
    bool save = false;
    std::string title;
    std::string message;
    std::string directory;
    std::string nameFieldValue;
    std::vector<std::string> allowedFileTypes;  // without the dot; empty: any
    bool allowsOtherFileTypes = false;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
};

struct FilePanelAnswer {
    bool ok = false;
    std::string path;
};

struct PopUpMenuRequest {
    Menu* menu = nullptr;
    Point screenLocation;
    std::optional<size_t> positioningIndex;
};

// Answers alerts, file panels and pop-up menus. On screen these are Qt dialogs; tests install a
// ScriptedModalResponder. The caller runs the main run loop in the modal-panel (or
// event-tracking) mode while the backend waits for the answer.
class ModalBackend {
public:
    virtual ~ModalBackend() = default;
    virtual AlertAnswer runAlert(const AlertRequest& request) = 0;
    virtual FilePanelAnswer runFilePanel(const FilePanelRequest& request) = 0;
    virtual std::optional<size_t> popUpMenu(const PopUpMenuRequest& request) = 0;

    // The installed backend; without one: Qt dialogs on a display, else the unattended backend.
    static ModalBackend& current();
    static ModalBackend* install(ModalBackend* backend);
};

// Without a display and without a script: every alert takes its default button, every panel is
// cancelled, no menu item is chosen; each is reported on standard error.
class UnattendedModalBackend final : public ModalBackend {
public:
    AlertAnswer runAlert(const AlertRequest& request) override;
    FilePanelAnswer runFilePanel(const FilePanelRequest& request) override;
    std::optional<size_t> popUpMenu(const PopUpMenuRequest& request) override;
};

// For tests: answers each request from a script and records what was asked. `whileOpen` runs
// while the alert is up, inside the modal run-loop mode (for example to advance a virtual
// clock). Installs itself for its lifetime.
class ScriptedModalResponder final : public ModalBackend {
public:
    struct Step {
        std::optional<size_t> button;        // for alerts: the index of the button pressed
        bool suppression = false;
        std::optional<std::string> path;     // for panels: the chosen path (none: cancel)
        std::optional<size_t> menuItem;      // for pop-up menus
        std::function<void()> whileOpen;
    };

    ScriptedModalResponder();
    ~ScriptedModalResponder() override;

    // Presses the button with this title on the next alert.
    ScriptedModalResponder& press(const std::string& title, std::function<void()> whileOpen = {});
    ScriptedModalResponder& pressIndex(size_t index, std::function<void()> whileOpen = {});
    ScriptedModalResponder& choosePath(const std::string& path);
    ScriptedModalResponder& cancelPanel();
    ScriptedModalResponder& chooseMenuItem(std::optional<size_t> index);

    const std::vector<AlertRequest>& alerts() const { return alerts_; }
    const std::vector<FilePanelRequest>& panels() const { return panels_; }
    const std::vector<PopUpMenuRequest>& menus() const { return menus_; }
    size_t pendingSteps() const { return steps_.size(); }

    AlertAnswer runAlert(const AlertRequest& request) override;
    FilePanelAnswer runFilePanel(const FilePanelRequest& request) override;
    std::optional<size_t> popUpMenu(const PopUpMenuRequest& request) override;

private:
    struct Pending {
        std::optional<std::string> buttonTitle;
        Step step;
        bool cancel = false;
    };
    std::deque<Pending> steps_;
    std::vector<AlertRequest> alerts_;
    std::vector<FilePanelRequest> panels_;
    std::vector<PopUpMenuRequest> menus_;
    ModalBackend* previous_ = nullptr;
};

}  // namespace appkit

/*
 * Packs alerts, legacy panels and file panels into requests, lets a backend answer them with the
 * main run loop in modal-panel mode, and turns the answers into the codes callers expect. The
 * backend is looked up anew for each question: an installed one first, then the Qt one if the
 * application is on screen, else one that answers without waiting for anybody. A scripted
 * responder installs itself for its lifetime and takes its answers from a queue, so its steps must
 * be queued before the code under test asks.
 */
#include "platform/appkit/Alert.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/qt/QtHost.h"
#include "platform/runloop/RunLoop.h"

namespace appkit {

namespace {
// Holds a plain pointer and owns nothing: whoever installs a backend keeps it alive until another
// takes its place.
ModalBackend*& installed() {
    static ModalBackend* b = nullptr;
    return b;
}

AlertAnswer runInModalMode(const AlertRequest& req) {
    platform::RunLoop::ModeScope mode(platform::RunLoop::main(), platform::RunLoopMode::ModalPanel);
    return ModalBackend::current().runAlert(req);
}

FilePanelAnswer panelInModalMode(const FilePanelRequest& req) {
    platform::RunLoop::ModeScope mode(platform::RunLoop::main(), platform::RunLoopMode::ModalPanel);
    return ModalBackend::current().runFilePanel(req);
}
}  // namespace

ModalBackend& ModalBackend::current() {
    // An installed backend wins even on screen, so a script can answer where real dialogs would
    // open.
    if (installed()) return *installed();
    if (Application::shared().onScreen()) return qt::dialogBackend();
    static UnattendedModalBackend unattended;
    return unattended;
}

ModalBackend* ModalBackend::install(ModalBackend* backend) {
    // The former backend goes back to the caller, which can restore it later; null means none was
    // installed.
    return std::exchange(installed(), backend);
}

AlertAnswer UnattendedModalBackend::runAlert(const AlertRequest& r) {
    std::fprintf(stderr, "alert (no display, default button \"%s\"): %s — %s\n",
                 r.buttons.empty() ? "OK" : r.buttons.front().c_str(), r.messageText.c_str(), r.informativeText.c_str());
    return {0, false};
}

FilePanelAnswer UnattendedModalBackend::runFilePanel(const FilePanelRequest&) {
    std::fprintf(stderr, "file panel (no display): cancelled\n");
    return {false, {}};
}

std::optional<size_t> UnattendedModalBackend::popUpMenu(const PopUpMenuRequest&) {
    return std::nullopt;
}

long Alert::runModal() {
    AlertRequest req;
    req.messageText = messageText;
    req.informativeText = informativeText;
    req.style = alertStyle;
    // The list is never left empty, so the fallback to index 0 below has a button to name.
    req.buttons = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
    req.showsSuppressionButton = showsSuppressionButton;
    req.suppressionTitle = suppressionButtonTitle;
    req.iconName = iconName;
    AlertAnswer a = runInModalMode(req);
    // A checked box counts only if the alert offered one.
    suppressed_ = showsSuppressionButton && a.suppressionChecked;
    // An index beyond the buttons becomes the first: with two buttons, 1 gives 1001 and 5 gives
    // 1000.
    if (a.buttonIndex >= req.buttons.size()) a.buttonIndex = 0;
    return ModalResponse::FirstButton + static_cast<long>(a.buttonIndex);
}

void Alert::beginSheetModalForWindow(Window*, std::function<void(long)> completion) {
    // The alert is answered before this call returns, so the completion runs ahead of the caller's
    // next statement.
    long r = runModal();
    if (completion) completion(r);
}

int runAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
                  const std::string& alternateButton, const std::string& otherButton) {
    AlertRequest req;
    req.legacyPanel = true;
    req.title = title;
    req.messageText = title;
    req.informativeText = message;
    // Runs parallel to the buttons, because a left-out title shifts the positions. With a default
    // and an other button but no alternate, the codes are {1, -1}, and index 1 answers -1, not 0.
    std::vector<int> codes;
    req.buttons.push_back(defaultButton.empty() ? "OK" : defaultButton);
    codes.push_back(AlertPanelReturn::Default);
    if (!alternateButton.empty()) {
        req.buttons.push_back(alternateButton);
        codes.push_back(AlertPanelReturn::Alternate);
    }
    if (!otherButton.empty()) {
        req.buttons.push_back(otherButton);
        codes.push_back(AlertPanelReturn::Other);
    }
    AlertAnswer a = runInModalMode(req);
    if (a.buttonIndex >= codes.size()) a.buttonIndex = 0;
    return codes[a.buttonIndex];
}

long OpenPanel::runModal() {
    FilePanelRequest req;
    req.save = false;
    req.title = title;
    req.message = message;
    req.directory = directory;
    req.allowedFileTypes = allowedFileTypes;
    req.canChooseFiles = canChooseFiles;
    req.canChooseDirectories = canChooseDirectories;
    req.allowsMultipleSelection = allowsMultipleSelection;
    req.canCreateDirectories = canCreateDirectories;
    FilePanelAnswer a = panelInModalMode(req);
    if (!a.ok) {
        // Clears the choice of an earlier run, so that path() is empty after a cancel.
        path_.clear();
        return ModalResponse::Cancel;
    }
    path_ = a.path;
    return ModalResponse::OK;
}

long SavePanel::runModal() {
    FilePanelRequest req;
    req.save = true;
    req.title = title;
    req.message = message;
    req.directory = directory;
    req.nameFieldValue = nameFieldStringValue;
    req.allowedFileTypes = allowedFileTypes;
    req.allowsOtherFileTypes = allowsOtherFileTypes;
    req.canCreateDirectories = canCreateDirectories;
    FilePanelAnswer a = panelInModalMode(req);
    // An accepted panel without a path counts as a cancel too; the name field then keeps its value
    // for the next run.
    if (!a.ok || a.path.empty()) {
        path_.clear();
        return ModalResponse::Cancel;
    }
    std::filesystem::path p(a.path);
    if (!allowedFileTypes.empty()) {
        std::string ext = p.extension().string();
        // The extension comes with its dot, while the allowed types are written without one.
        if (!ext.empty()) ext = ext.substr(1);
        bool allowed = false;
        for (const auto& t : allowedFileTypes) allowed = allowed || t == ext;
        // The type is appended, not exchanged. With json and xml allowed, "plan" becomes
        // "plan.json", "plan.txt" becomes "plan.txt.json" and "plan.xml" stays. If other types are
        // allowed, the name stays as typed, even without an extension.
        if (!allowed && !allowsOtherFileTypes) p += "." + allowedFileTypes.front();
    }
    path_ = p.string();
    // The name field takes the final name, added extension included, so showing the same panel
    // again starts from it.
    nameFieldStringValue = p.filename().string();
    return ModalResponse::OK;
}

ScriptedModalResponder::ScriptedModalResponder() : previous_(ModalBackend::install(this)) {}

ScriptedModalResponder::~ScriptedModalResponder() {
    // Nested responders must end in the reverse order of their making, since each puts back the
    // backend it found.
    ModalBackend::install(previous_);
}

ScriptedModalResponder& ScriptedModalResponder::press(const std::string& title, std::function<void()> whileOpen) {
    Pending p;
    // The title is looked up when the alert runs, as its buttons are not known yet.
    p.buttonTitle = title;
    p.step.whileOpen = std::move(whileOpen);
    steps_.push_back(std::move(p));
    return *this;
}

ScriptedModalResponder& ScriptedModalResponder::pressIndex(size_t index, std::function<void()> whileOpen) {
    Pending p;
    p.step.button = index;
    p.step.whileOpen = std::move(whileOpen);
    steps_.push_back(std::move(p));
    return *this;
}

ScriptedModalResponder& ScriptedModalResponder::choosePath(const std::string& path) {
    Pending p;
    p.step.path = path;
    steps_.push_back(std::move(p));
    return *this;
}

ScriptedModalResponder& ScriptedModalResponder::cancelPanel() {
    Pending p;
    p.cancel = true;
    steps_.push_back(std::move(p));
    return *this;
}

ScriptedModalResponder& ScriptedModalResponder::chooseMenuItem(std::optional<size_t> index) {
    Pending p;
    p.step.menuItem = index;
    p.cancel = !index;
    steps_.push_back(std::move(p));
    return *this;
}

AlertAnswer ScriptedModalResponder::runAlert(const AlertRequest& r) {
    // Recorded before the queue is checked, so a test can also find an alert it had no step for.
    alerts_.push_back(r);
    if (steps_.empty()) {
        std::fprintf(stderr, "scripted responder: unexpected alert \"%s\"; default button taken\n", r.messageText.c_str());
        return {0, false};
    }
    Pending p = std::move(steps_.front());
    // Alerts, panels and menus share one queue, so steps are used up in the order the questions
    // come, whatever their kind. The step leaves the queue before its callback runs: an alert
    // opened from within the callback takes the next step.
    steps_.pop_front();
    if (p.step.whileOpen) p.step.whileOpen();
    AlertAnswer a;
    a.suppressionChecked = p.step.suppression;
    if (p.buttonTitle) {
        for (size_t i = 0; i < r.buttons.size(); ++i)
            if (r.buttons[i] == *p.buttonTitle) a.buttonIndex = i;
    } else if (p.step.button) {
        a.buttonIndex = *p.step.button;
    }
    return a;
}

FilePanelAnswer ScriptedModalResponder::runFilePanel(const FilePanelRequest& r) {
    panels_.push_back(r);
    if (steps_.empty()) return {false, {}};
    Pending p = std::move(steps_.front());
    steps_.pop_front();
    if (p.step.whileOpen) p.step.whileOpen();
    // A step without a path, such as a button press, cancels the panel as cancelPanel does.
    if (p.cancel || !p.step.path) return {false, {}};
    return {true, *p.step.path};
}

std::optional<size_t> ScriptedModalResponder::popUpMenu(const PopUpMenuRequest& r) {
    menus_.push_back(r);
    if (steps_.empty()) return std::nullopt;
    Pending p = std::move(steps_.front());
    steps_.pop_front();
    // An empty index means the menu was closed without a choice.
    return p.step.menuItem;
}

}  // namespace appkit

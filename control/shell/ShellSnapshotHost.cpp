/*
 * Answers the snapshots' questions by reading the controller's windows and views at the moment of
 * the call, and passes recalls and titles on to it. Nothing is cached. The controller is held
 * weakly, so each method locks it first; once it is gone, queries give null, an empty value or
 * false, and the setters do nothing.
 */
#include "control/shell/ShellSnapshotHost.h"

#include "control/essentials/EssentialsView.h"
#include "control/mixer/MixerLabelView.h"
#include "control/shell/ViewController.h"

namespace zelmar {

// The returned pointer does not own the window, and the lock ends with the call. Callers should
// use it at once rather than keep it, and must expect null.
appkit::Window* ShellSnapshotHost::primaryWindow() {
    auto vc = controller_.lock();
    return vc ? vc->primaryWindow.get() : nullptr;
}

appkit::Window* ShellSnapshotHost::essentialsWindow() {
    auto vc = controller_.lock();
    return vc ? vc->essentialsWindow.get() : nullptr;
}

appkit::Window* ShellSnapshotHost::hoverHelpWindow() {
    auto vc = controller_.lock();
    return vc ? vc->hoverHelpWindow.get() : nullptr;
}

appkit::Window* ShellSnapshotHost::remoteWindow() {
    auto vc = controller_.lock();
    return vc ? vc->remoteWindow.get() : nullptr;
}

std::vector<std::shared_ptr<CustomButton>> ShellSnapshotHost::mixerButtons() {
    auto vc = controller_.lock();
    if (!vc || !vc->mainWindowView->cV->channelSidebar || !vc->mainWindowView->cV->channelSidebar->mixerSidebar) return {};
    const auto& buttons = vc->mainWindowView->cV->channelSidebar->mixerSidebar->mixerButtons;
    // Copies the shared pointers into a new vector, so the buttons stay alive for the caller even
    // if the sidebar is populated again.
    return {buttons.begin(), buttons.end()};
}

// Checks the controller alone: the main window view and its content view have to exist for as long
// as the controller does.
appkit::ScrollView* ShellSnapshotHost::mixerView() {
    auto vc = controller_.lock();
    return vc ? vc->mainWindowView->cV->mixerView.get() : nullptr;
}

appkit::ScrollView* ShellSnapshotHost::ioView() {
    auto vc = controller_.lock();
    return vc ? vc->mainWindowView->cV->ioView.get() : nullptr;
}

appkit::ScrollView* ShellSnapshotHost::essentialsScroller() {
    auto vc = controller_.lock();
    // The Essentials window and its view may each be absent, so every step is checked before the
    // scroller is read.
    if (!vc || !vc->essentialsWindow || !vc->essentialsWindow->essentialsView) return nullptr;
    return vc->essentialsWindow->essentialsView->cv.get();
}

// False stands both for a vertical layout and for a controller that is gone; the hidden queries
// below share this ambiguity.
bool ShellSnapshotHost::horizontalEssentials() {
    auto vc = controller_.lock();
    return vc && vc->horizontalEssentials;
}

bool ShellSnapshotHost::systemSidebarHidden() {
    auto vc = controller_.lock();
    return vc && vc->mainWindowView->cV->systemSidebar->isHidden();
}

bool ShellSnapshotHost::deviceSidebarHidden() {
    auto vc = controller_.lock();
    return vc && vc->mainWindowView->cV->mixerSettingsView->isHidden();
}

bool ShellSnapshotHost::outputViewHidden() {
    auto vc = controller_.lock();
    return vc && vc->mainWindowView->cV->ioView->isHidden();
}

std::string ShellSnapshotHost::mainWindowTitle() {
    auto vc = controller_.lock();
    // The condition covers both the controller and its title view, so a missing one of either
    // gives an empty string.
    return vc && vc->mainWindowTitle ? vc->mainWindowTitle->string() : std::string();
}

void ShellSnapshotHost::setWindowTitles(const std::string& text) {
    if (auto vc = controller_.lock()) vc->setWindowTitle(text);
}

void ShellSnapshotHost::recallWindowPositions(const platform::PlistDictionary& gui) {
    // The locked pointer keeps the controller alive until the recall returns.
    if (auto vc = controller_.lock()) vc->recallWindowPositions(gui);
}

void ShellSnapshotHost::recallWindowsOnScreen(const platform::PlistDictionary& gui) {
    if (auto vc = controller_.lock()) vc->recallWindowsOnScreen(gui);
}

}  // namespace zelmar

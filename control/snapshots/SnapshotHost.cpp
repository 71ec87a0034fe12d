/*
 * Finds the object that stands for the main window and copies its window and view state into one
 * plain struct. An installed host wins over the module-wide controller, and a missing window or
 * view becomes default values, so code that uses the struct needs no null checks.
 */
#include "control/snapshots/SnapshotHost.h"

#include "control/access/ControllerAccessPoints.h"
#include "control/toolkit/CustomButton.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

namespace {
std::shared_ptr<SnapshotHost>& installedHost() {
    static std::shared_ptr<SnapshotHost> host;
    return host;
}
}  // namespace

SnapshotHost* snapshotHost() {
    // The returned pointer does not own the host: replacing the installed host can end its life,
    // so fetch it anew for each operation.
    if (auto& host = installedHost()) return host.get();
    return dynamic_cast<SnapshotHost*>(viewController.get());
}

void setSnapshotHost(std::shared_ptr<SnapshotHost> host) { installedHost() = std::move(host); }

namespace {

SnapshotGUIState::WindowState windowState(const appkit::Window* w) {
    if (!w) return {};
    return {w->isVisible(), w->stringWithSavedFrame(), w->isKeyWindow(), w->level()};
}

appkit::Point scrollPoint(const appkit::ScrollView* v) { return v ? v->contentView()->bounds().origin : appkit::Point{}; }

}  // namespace

SnapshotGUIState readGUIState(SnapshotHost& host) {
    SnapshotGUIState s;
    // A null button still takes its place as false, which keeps the list aligned with the buttons
    // by index.
    for (const auto& b : host.mixerButtons()) s.mixersVisible.push_back(b && b->state());
    s.mixerScrollPoint = scrollPoint(host.mixerView());
    s.ioScrollPoint = scrollPoint(host.ioView());
    s.essentialsScrollPoint = scrollPoint(host.essentialsScroller());
    s.essentials = windowState(host.essentialsWindow());
    s.help = windowState(host.hoverHelpWindow());
    s.remote = windowState(host.remoteWindow());
    s.primary = windowState(host.primaryWindow());
    s.essentialsHorizontal = host.horizontalEssentials();
    s.systemSidebarHidden = host.systemSidebarHidden();
    s.deviceSidebarHidden = host.deviceSidebarHidden();
    s.outputViewHidden = host.outputViewHidden();
    return s;
}

}  // namespace zelmar

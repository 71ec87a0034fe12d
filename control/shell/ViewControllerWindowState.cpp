// The main window controller's window-state recall: the Essentials orientation and the window
// frames, then the windows on screen, the mixes shown, the sidebars, the page, the scroll points
// and the Essentials level, from a window-state dictionary (a snapshot's or the one stored in the
// user defaults); the removal of the controller's callbacks from devices that have gone; and the
// offer to reload the snapshot that was open.
//
// The dictionary comes from files and user defaults: a key that is missing or holds a value of
// another type leaves its aspect of the windows as it is.

#include <cmath>

#include "control/access/AudioDevices.h"
#include "control/access/MenuItemState.h"
#include "control/essentials/EssentialsView.h"
#include "control/io/IoSidebar.h"
#include "control/mixer/MixerLabelView.h"
#include "control/shell/AppDelegate.h"
#include "control/shell/ViewController.h"
#include "control/snapshots/SnapshotManager.h"
#include "device-model/AudioDevice.h"
#include "device-model/MonitorControl.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Screen.h"

namespace zelmar {
namespace {

using platform::PlistDictionary;

std::optional<bool> readBool(const PlistDictionary& settings, const char* key) {
    const auto* value = settings.find(key);
    return value ? value->boolean() : std::nullopt;
}

// A finite number (integer or real).
std::optional<double> readNumber(const PlistDictionary& settings, const char* key) {
    const auto* value = settings.find(key);
    if (!value) return std::nullopt;
    auto n = value->number();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

// A point from two keys, both required.
std::optional<appkit::Point> readPoint(const PlistDictionary& settings, const char* xKey, const char* yKey) {
    const auto x = readNumber(settings, xKey);
    const auto y = readNumber(settings, yKey);
    if (!x || !y) return std::nullopt;
    return appkit::Point{*x, *y};
}

// A list made only of Booleans.
std::optional<std::vector<bool>> readBoolList(const PlistDictionary& settings, const char* key) {
    const auto* value = settings.find(key);
    if (!value || !value->array()) return std::nullopt;
    std::vector<bool> list;
    for (const auto& entry : *value->array()) {
        const auto b = entry.boolean();
        if (!b) return std::nullopt;
        list.push_back(*b);
    }
    return list;
}

// Applies a saved-frame string; a malformed one (or another type) leaves the frame.
void applyFrame(const PlistDictionary& settings, const char* key, appkit::Window* window) {
    const auto* value = settings.find(key);
    if (!window || !value || !value->string()) return;
    window->setFrameFromString(*value->string());
}

void scrollDocument(appkit::ScrollView* view, std::optional<appkit::Point> point) {
    if (view && point) view->contentView()->scrollToPoint(*point);
}

}  // namespace

void ViewController::recallWindowPositions(const PlistDictionary& settings) {
    if (const auto horizontal = readBool(settings, "essentialsHorizontal")) {
        essentialsWindow->setOrientation(*horizontal);
        // Before the first devices arrive the Essentials window has no content: no frame yet.
        const auto& view = essentialsWindow->essentialsView;
        if (!view) return;
        if (view->sv && !view->sv->blocks.empty() && view->sv->blocks.front()->alignmentButton)
            view->sv->blocks.front()->alignmentButton->setState(*horizontal, Notify::No);
    }
    applyFrame(settings, "essentialsFrame", essentialsWindow.get());
    applyFrame(settings, "helpFrame", hoverHelpWindow.get());
    applyFrame(settings, "remoteFrame", remoteWindow.get());
    applyFrame(settings, "snapshotsFrame", snapshotsWindow.get());
    applyFrame(settings, "primaryFrame", primaryWindow.get());
    // A template's frames were laid out for another screen: its Essentials window goes beside the
    // primary window rather than over it, where the screen has room.
    if (snapshotManager()->isInTemplateMode) placeEssentialsBesidePrimary();
}

void ViewController::placeEssentialsBesidePrimary() {
    if (!essentialsWindow || !primaryWindow) return;
    const appkit::Rect primary = primaryWindow->frame();
    const appkit::Rect essentials = essentialsWindow->frame();
    if (!essentials.intersects(primary)) return;
    const appkit::Rect screen = appkit::Screen::mainScreen().visibleFrame();
    constexpr double gap = 8;
    double x = primary.maxX() + gap;
    if (x + essentials.width() > screen.maxX()) {
        x = primary.minX() - gap - essentials.width();
        if (x < screen.minX()) return;
    }
    essentialsWindow->setFrameOrigin({x, essentials.y()});
}

void ViewController::recallWindowsOnScreen(const PlistDictionary& settings) {
    if (const auto v = readBool(settings, "essentialsVisible")) displayEssentialsWindow(*v);
    if (const auto v = readBool(settings, "helpVisible")) displayHoverHelpWindow(*v);
    if (const auto v = readBool(settings, "remoteVisible")) displayRemoteWindow(*v);
    if (const auto v = readBool(settings, "primaryVisible")) displayPrimaryWindow(*v);

    // The last window asked to be key wins.
    const std::pair<const char*, appkit::Window*> keyWindows[] = {{"essentialsKey", essentialsWindow.get()},
                                                                   {"helpKey", hoverHelpWindow.get()},
                                                                   {"remoteKey", remoteWindow.get()},
                                                                   {"primaryKey", primaryWindow.get()}};
    for (const auto& [key, window] : keyWindows)
        if (readBool(settings, key).value_or(false)) window->makeKeyAndOrderFront();

    // Never leave the program without one of its two main windows.
    if (!primaryWindow->isVisible() && !essentialsWindow->isVisible()) {
        primaryWindow->setIsVisible(true);
        primaryWindow->makeKeyAndOrderFront();
        setMenuItemState("Window", "Primary", 1);
    }

    setInitialMixerVisibility(readBoolList(settings, "mixersVisible"));

    // These keys hold the hidden flags of their views (the file format's meaning).
    if (const auto hidden = readBool(settings, "systemSidebarVisible")) applySystemSidebar(!*hidden);
    if (const auto hidden = readBool(settings, "deviceSidebarVisible")) applyDeviceSettingsSidebar(!*hidden);
    if (const auto mixerShown = readBool(settings, "mixerViewActive")) {
        if (*mixerShown)
            selectMixerPage();
        else
            primarySelectIOView();  // the output page exists on the larger interface only
    }

    auto& surface = *mainWindowView->cV;
    scrollDocument(surface.mixerView.get(), readPoint(settings, "mixerScrollPointX", "mixerScrollPointY"));
    scrollDocument(surface.ioView.get(), readPoint(settings, "IOScrollPointX", "IOScrollPointY"));
    if (const auto& essentials = essentialsWindow->essentialsView)
        scrollDocument(essentials->cv.get(), readPoint(settings, "essentialsScrollPointX", "essentialsScrollPointY"));

    if (const auto onTop = readBool(settings, "essentialsOnTop")) setEssentialsOnTop(*onTop);
}

void ViewController::setInitialMixerVisibility(const std::optional<std::vector<bool>>& visible) {
    auto& surface = *mainWindowView->cV;
    auto& sidebar = *surface.channelSidebar;
    const auto& buttons = sidebar.mixerSidebar->mixerButtons;
    if (buttons.empty()) return;
    const std::vector<bool> list = visible.value_or(std::vector<bool>(4, false));
    // A list of another length (a snapshot of a system with other mixes) shows every mix.
    const bool matches = list.size() == buttons.size();
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setState(matches ? list[i] : true, Notify::No);
    for (const auto& button : buttons) surface.mixerView->cV->hideChannelBlock(*button);
    // The page's height follows the blocks shown; the columns beside it take it up.
    layout();
    const appkit::Size size = sidebar.frame().size;
    sidebar.mixerSidebar->setFrameSize(size);
    sidebar.ioSidebar->setFrameSize(size);
    if (surface.monitorSidebar) surface.monitorSidebar->layout();
}

void ViewController::depopulate(const std::vector<std::shared_ptr<AudioDevice>>& removed) {
    // The meter routes hold the meters and the units they show: let go until the next tick.
    meterRoutes_.clear();
    // A unit's peak-clear and talkback objects are its system's, shared with the units that
    // remain: the rebuild that follows a removal registers their callbacks again.
    for (const auto& device : removed) {
        if (!device) continue;
        device->clearPeakOverMeters()->removeChangeNotificationsForName("FacetControl");
        for (const auto& monitor : {device->hp1Monitor(), device->hp2Monitor(), device->mainOut()})
            monitor->removeChangeNotificationsForName("FacetControl");
        device->talkBackOn()->removeChangeNotificationsForName("FacetControl");
    }
}

void ViewController::snapshotWasOpenDialog() {
    // Units that go and come back while the question is up are answered by it: it is not asked
    // again inside itself.
    if (reloadQuestionShowing_) return;
    if (!GLOBALlaunchedFromSnapshotFile) {
        auto manager = snapshotManager();
        const auto* model = manager->masterDictionary.find(manager->modelDictKey);
        if (manager->currentSnapshotPath && model && model->dictionary() && !audioDevices.empty() &&
            audioDevices.front()->snapShotIsCompatible(*model->dictionary())) {
            appkit::Alert alert;
            alert.messageText = "You previously had a snapshot open. Do you want to reload that snapshot?";
            alert.informativeText = "Reloading it will discard any unsaved changes.";
            alert.addButtonWithTitle("Yes");
            alert.addButtonWithTitle("No");
            alert.alertStyle = appkit::AlertStyle::Warning;
            reloadQuestionShowing_ = true;
            const long answer = alert.runModal();
            reloadQuestionShowing_ = false;
            if (answer == appkit::ModalResponse::FirstButton) {
                manager->recallSnapshot();
            } else {
                // No snapshot is open any more: the titles name none, as with no unit.
                manager->sessionName.reset();
                manager->currentSnapshotPath.reset();
                setWindowTitle("Zelmar Control");
            }
        }
    }
    GLOBALlaunchedFromSnapshotFile = false;
}

}  // namespace zelmar

/*
 * Each command defined here first appends its own name to `calls`, which keeps the order across
 * commands, and then raises its counter or, for a key, adds the direction and characters to
 * `keys`. Nothing here clears these records, so counts run on for the life of the object.
 */
#include "control/access/tests/FakeController.h"

#include <algorithm>

#include "control/toolkit/CustomMenuWindow.h"
#include "platform/appkit/Event.h"

namespace zelmar::test {

FakeController::FakeController() = default;
FakeController::~FakeController() = default;

// Matches the whole name: count("layout") leaves out "layoutMonitorSidebar".
size_t FakeController::count(const std::string& call) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

void FakeController::keyDown(appkit::Event& event) {
    calls.push_back("keyDown");
    keys.push_back("down " + event.characters);
}

void FakeController::keyUp(appkit::Event& event) {
    calls.push_back("keyUp");
    keys.push_back("up " + event.characters);
}

void FakeController::layout() {
    calls.push_back("layout");
    ++layouts;
}

void FakeController::updateMuteAllButton() {
    calls.push_back("updateMuteAllButton");
    ++muteAllUpdates;
}

void FakeController::checkDirtyGUISnapshot() {
    calls.push_back("checkDirtyGUISnapshot");
    ++dirtyChecks;
}

void FakeController::layoutMonitorSidebar() {
    calls.push_back("layoutMonitorSidebar");
    ++monitorLayouts;
}

void FakeController::layoutEssentialsView() {
    calls.push_back("layoutEssentialsView");
    ++essentialsLayouts;
}

void FakeController::closeOpenPopup() {
    calls.push_back("closeOpenPopup");
    ++popupCloses;
    // The request is recorded even with no menu open, so `popupCloses` counts requests, not menus
    // hidden.
    if (currentPopupWindow) currentPopupWindow->hideQuietly();
}

}  // namespace zelmar::test

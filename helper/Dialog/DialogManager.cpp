/*
 * Drives the helper's dialogs from device reports and button presses. A report closes the chain's
 * windows and stores the new list; with the pop-up switch on, an arrival then runs the steps from
 * default device through firmware and master check to auto-launch, while a removal goes straight
 * to the master check. Steps follow one another by direct call, by one-shot timer or by a button
 * action found by name. They share deviceList, which may have changed when a timer fires, so the
 * delayed steps test their conditions again. Driver messages take a separate path, a queue behind
 * one window that reports leave open.
 */
#include "helper/Dialog/DialogManager.h"

#include <algorithm>
#include <iostream>

#include "catalogue/ModelTable.h"
#include "helper/Dialog/WeakDevicesListener.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workspace.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::helper {

using appkit::ControlState;

void launchHelperApplication(const std::string& bundleIdentifier) {
    // The identifier may come from the device's version information: only the programs the
    // helper is meant to start are started, each through the workspace's fixed table.
    static const std::string known[] = {DialogManager::kZelmarControlBundleID,
                                        std::string(catalogue::kFirmwareUpdaterBundleID)};
    // The whole identifier must match, so an empty one or one that differs only in case starts
    // nothing.
    if (std::find(std::begin(known), std::end(known), bundleIdentifier) == std::end(known)) {
        std::cerr << "facet-helper: not starting \"" << bundleIdentifier << "\": not a program the helper starts\n";
        return;
    }
    std::string error;
    if (!platform::Workspace::shared().launchApplication(bundleIdentifier, {}, &error))
        std::cerr << "facet-helper: " << error << "\n";
}

// The set-up calls use shared_from_this, which needs an owning shared_ptr, so they can't move into
// the constructor. The devices manager comes last: a report it delivers then finds the actions
// registered and the windows wired. It gets only a weak reference, because this object owns it and
// a strong one would keep both alive for good.
std::shared_ptr<DialogManager> DialogManager::make(std::shared_ptr<ViewController> viewController) {
    auto manager = std::shared_ptr<DialogManager>(new DialogManager(std::move(viewController)));
    manager->registerActions();
    manager->configureWindows();
    std::weak_ptr<devicesChangedListener> weak = manager;
    manager->devicesManager = CoreAudioDevicesManager::make({std::make_shared<WeakDevicesListener>(weak)}, false);
    return manager;
}

DialogManager::DialogManager(std::shared_ptr<ViewController> vc) : viewController(std::move(vc)) {}

DialogManager::~DialogManager() = default;

// The names are the link to configureWindows: an action string given to a button there must be
// spelled exactly as in this table. Virtual steps are still dispatched virtually through the
// member pointers, so an override in a subclass is what runs.
void DialogManager::registerActions() {
    const std::pair<const char*, void (DialogManager::*)()> actions[] = {
        {"setDefaultDevice", &DialogManager::setDefaultDevice},
        {"noDefaultDevice", &DialogManager::noDefaultDevice},
        {"saveDoNotAsk", &DialogManager::saveDoNotAsk},
        {"launchFirmwareUpdater", &DialogManager::launchFirmwareUpdater},
        {"noFirmware", &DialogManager::noFirmware},
        {"resetConfiguration", &DialogManager::resetConfiguration},
        {"noMaster", &DialogManager::noMaster},
        {"closeDriverDialog", &DialogManager::closeDriverDialog},
        {"displayDefaultIODialog", &DialogManager::displayDefaultIODialog},
        {"throwNoMasterDialog", &DialogManager::throwNoMasterDialog},
        {"closeAllDialogs", &DialogManager::closeAllDialogs},
        {"doIsDefaultInputOutputDialog", &DialogManager::doIsDefaultInputOutputDialog},
        {"doFirmwareDialog", &DialogManager::doFirmwareDialog},
        {"doAutoLaunch", &DialogManager::doAutoLaunch},
        {"launchZelmarControl", &DialogManager::launchZelmarControl},
    };
    // The init-capture copies the pointer, since a structured binding can't be captured portably
    // by its plain name.
    for (const auto& [name, step] : actions) setActionHandler(name, [this, step = step](Object*) { (this->*step)(); });
}

void DialogManager::configureWindows() {
    auto self = shared_from_this();
    auto wire = [&](appkit::Button& button, const char* title, const char* action) {
        button.setTitle(title);
        button.setTarget(self);
        button.setAction(action);
    };

    auto& io = *viewController->defaultIODialogWindow;
    io.setTitle("Default Input/Ouput Device");
    wire(*io.dialogView->yesButton, "Yes", "setDefaultDevice");
    wire(*io.dialogView->noButton, "No", "noDefaultDevice");
    io.dialogView->doNotShowButton->setHidden(false);
    io.dialogView->doNotShowButton->setTarget(self);
    io.dialogView->doNotShowButton->setAction("saveDoNotAsk");

    auto& firmware = *viewController->firmwareWindow;
    firmware.setTitle("Firmware Mismatch");
    wire(*firmware.dialogView->yesButton, "Update", "launchFirmwareUpdater");
    wire(*firmware.dialogView->noButton, "Not now", "noFirmware");
    firmware.dialogView->doNotShowButton->setHidden(true);

    auto& noMaster = *viewController->noMasterWindow;
    noMaster.setTitle("Master Device Not Connected");
    wire(*noMaster.dialogView->yesButton, "OK", "resetConfiguration");
    wire(*noMaster.dialogView->noButton, "Ignore", "noMaster");
    noMaster.dialogView->doNotShowButton->setHidden(true);
    noMaster.dialogView->textLabel->setStringValue(kNoMasterText);

    auto& driver = *viewController->driverDialogWindow;
    driver.setTitle("Zelmar");
    wire(*driver.dialogView->yesButton, "OK", "closeDriverDialog");
    driver.dialogView->noButton->setHidden(true);
    driver.dialogView->doNotShowButton->setHidden(true);
    // The close box answers the message as OK does.
    std::weak_ptr<DialogManager> weak = std::static_pointer_cast<DialogManager>(self);
    // True lets the window close. With one message waiting, the first click on the close box puts
    // that message up and answers false, so the window stays; the second click finds the queue
    // empty and closes it. The weak pointer lets the window close even after the manager is gone.
    driver.shouldClose = [weak] {
        auto manager = weak.lock();
        return !manager || !manager->showNextDriverMessage();
    };
}

std::optional<std::vector<std::string>> DialogManager::interestModelUIDs() const { return zelmarUnitModelUIDs(); }

std::string DialogManager::defaultIOQuestion(const std::string& deviceName) {
    return "Would you like to choose " + deviceName + " for computer sound input and output?";
}

std::string DialogManager::firmwareWarning(const std::string& modelName) {
    return modelName + " Firmware does not match installed software. Please run Firmware Updater.";
}

// ---- Reports -------------------------------------------------------------------------------------

void DialogManager::devicesAdded(const DeviceList&, const DeviceList& currentDeviceList) {
    closeAllDialogs();
    // Must come before the gate, which reads the first unit of the stored list.
    deviceList = currentDeviceList;
    if (deviceList.empty() || !isPopupEnabled()) return;
    doIsDefaultInputOutputDialog();
    std::weak_ptr<DialogManager> weak = std::static_pointer_cast<DialogManager>(shared_from_this());
    // Every report registers again on every unit: a unit that stays carries one callback per report.
    for (const auto& device : deviceList)
        subscriptions_.add(device->offline(), "dialogManager", [weak] {
            if (auto self = weak.lock()) self->offlineChanged();
        });
}

// Runs on a change in either direction, so a master that comes back also takes its warning down.
// If it drops at 0 seconds and returns at 3, the timer set at 0 still fires at 5, but
// throwNoMasterDialog finds it online and shows nothing.
void DialogManager::offlineChanged() {
    closeAllDialogs();
    if (!chainMayGoOn()) return;
    if (isMasterOffline()) schedule(5.0, &DialogManager::throwNoMasterDialog);
}

// A removal doesn't ask the default-device or firmware questions again. The new list must be
// stored before isMasterOffline runs, because that compares positions in it.
void DialogManager::devicesRemoved(const DeviceList&, const DeviceList& currentDeviceList) {
    closeAllDialogs();
    deviceList = currentDeviceList;
    if (!chainMayGoOn()) return;
    if (isMasterOffline()) schedule(5.0, &DialogManager::throwNoMasterDialog);
}

// ---- Gate, windows and timers ------------------------------------------------------------------------

bool DialogManager::isPopupEnabled() {
    if (deviceList.empty()) return false;
    // Only a value that reads true opens the gate; one not known yet counts as off.
    return deviceList.front()->popupEnabled()->value() == true;
}

bool DialogManager::chainMayGoOn() { return !deviceList.empty() && isPopupEnabled(); }

void DialogManager::closeAllDialogs() {
    // The driver-dialog window stays: a message of the driver is hidden only by its reader ("OK"
    // or the close box), never by a device report that happens to arrive after it.
    viewController->defaultIODialogWindow->close();
    viewController->firmwareWindow->close();
    viewController->noMasterWindow->close();
}

// Pending timers are not cancelled, so two reports within the delay leave two of them running. A
// step passed here must therefore check the state afresh and bear being run twice. The weak
// pointer makes a late timer do nothing once the manager is gone.
void DialogManager::schedule(double seconds, void (DialogManager::*step)()) {
    std::weak_ptr<DialogManager> weak = std::static_pointer_cast<DialogManager>(shared_from_this());
    platform::RunLoop::main().addTimer(platform::seconds(seconds), false, [weak, step] {
        if (auto self = weak.lock()) ((*self).*step)();
    });
}

// Every message of the driver comes through here, whatever else is on screen.
void DialogManager::throwDriverDialog(const std::string& text) {
    platform::diagnosticLine("driver message: " + text);
    waitingDriverMessages_.push_back(text);
    auto& window = *viewController->driverDialogWindow;
    // Tested before visibility: if a minimized window counted as not visible, the other branch
    // would replace its unanswered text with the next message.
    if (window.isMiniaturized()) window.show();
    else if (!window.isVisible()) showNextDriverMessage();
}

// A message leaves the queue when it is shown, so the queue holds only those behind it. With A up
// and B and C waiting, OK shows B, the next OK shows C, and a third gets false, on which
// closeDriverDialog closes the window.
bool DialogManager::showNextDriverMessage() {
    if (waitingDriverMessages_.empty()) return false;
    auto& window = *viewController->driverDialogWindow;
    window.dialogView->textLabel->setStringValue(waitingDriverMessages_.front());
    waitingDriverMessages_.pop_front();
    // In the window of the message just answered, which keeps its place and the keyboard.
    window.show();
    return true;
}

void DialogManager::closeDriverDialog() {
    if (!showNextDriverMessage()) viewController->driverDialogWindow->close();
}

// ---- Default input and output ------------------------------------------------------------------------

std::shared_ptr<AudioSystemObject> DialogManager::systemObject() const {
    // Null until make has stored the devices manager, and also when the system object isn't among
    // its objects; callers must handle both.
    if (!devicesManager) return nullptr;
    auto it = devicesManager->objects().find(platform::kAudioObjectSystemObject);
    if (it == devicesManager->objects().end()) return nullptr;
    return std::dynamic_pointer_cast<AudioSystemObject>(it->second);
}

// Anything unknown counts as already default, so that the user isn't asked without grounds: no
// system object gives true, and an absent default is not held against the device. For device 40,
// input 40 with no known output gives true; input 40 with output 52 gives false.
bool DialogManager::isDefaultInputOutputDevice(const std::shared_ptr<AudioDevice>& device) {
    auto system = systemObject();
    if (!system) return true;
    // A unit answers its parent device's object (0 when the parent is gone).
    const AudioObjectID id = device->audioObjectID();
    const auto& input = system->defaultInputDeviceID()->value();
    if (input && *input != id) return false;
    const auto& output = system->defaultOutputDeviceID()->value();
    return !output || *output == id;
}

void DialogManager::doIsDefaultInputOutputDialog() {
    if (!chainMayGoOn()) return;
    if (platform::UserDefaults::standard().boolForKey(defaultDontAskAgainKey)) {
        // Shows the saved choice in the check box, though the question itself is skipped.
        viewController->defaultIODialogWindow->dialogView->doNotShowButton->setState(ControlState::On);
        doFirmwareDialog();
    } else if (isDefaultInputOutputDevice(deviceList.front())) {
        doFirmwareDialog();
    } else {
        // The chain pauses here; the Yes and No actions of the question take it on to the firmware
        // step.
        schedule(1.1, &DialogManager::displayDefaultIODialog);
    }
}

void DialogManager::displayDefaultIODialog() {
    if (!chainMayGoOn()) return;
    // Asked again because the defaults may have changed during the 1.1 seconds since the timer was
    // set.
    if (isDefaultInputOutputDevice(deviceList.front())) return;
    auto& window = *viewController->defaultIODialogWindow;
    for (const auto& device : deviceList) {
        auto unit = std::dynamic_pointer_cast<AudioSubDevice>(device);
        // Only a unit known to be online counts: an absent offline value differs from false and is
        // skipped too.
        if (!unit || unit->offline()->value() != false) continue;
        auto parent = unit->parentDevice();
        auto name = parent ? parent->name()->value() : std::nullopt;
        if (!name) continue;
        // Units of one device ask the same question: the window shows it once.
        window.dialogView->textLabel->setStringValue(defaultIOQuestion(*name));
        window.show();
    }
}

void DialogManager::setDefaultDevice() {
    viewController->defaultIODialogWindow->close();
    if (deviceList.empty()) return;
    auto system = systemObject();
    // Without the system object there is nowhere to write the choice, but the chain still goes on.
    if (!system) {
        doFirmwareDialog();
        return;
    }
    // Object 0 is a unit whose device is gone: no device to make the default, nothing is written.
    if (const AudioObjectID id = deviceList.front()->audioObjectID(); id != 0) {
        system->defaultOutputDeviceID()->setValue(id);
        system->defaultInputDeviceID()->setValue(id);
    }
    doFirmwareDialog();
}

void DialogManager::noDefaultDevice() {
    viewController->defaultIODialogWindow->close();
    doFirmwareDialog();
}

// Saves on the click on the check box itself, whichever button follows; clearing the box stores
// false and so brings the question back.
void DialogManager::saveDoNotAsk() {
    const bool on = viewController->defaultIODialogWindow->dialogView->doNotShowButton->state() == ControlState::On;
    platform::UserDefaults::standard().set(defaultDontAskAgainKey, on);
}

// ---- Firmware ----------------------------------------------------------------------------------------

std::optional<std::string> DialogManager::fwuBundleIDIfMisMatched(const std::shared_ptr<AudioDevice>& device) {
    // Item 0 of the version information holds one child per unit or component; malformed parts
    // are passed over.
    const auto& versions = device->versionInfo()->value();
    // Guards the access to item 0 below, which must not happen on an absent or empty list.
    if (!versions || versions->empty()) return std::nullopt;
    const platform::PlistValue* children = (*versions)[0].get("Children");
    if (!children || !children->array()) return std::nullopt;
    for (const auto& child : *children->array()) {
        // The match flag is a number (a boolean counts as one): only a false one is a mismatch.
        const platform::PlistValue* matches = child.get("firmwareMatchesInstalledSoftwareFacet");
        const platform::PlistValue* updater = child.get("firmwareUpdaterBundleID");
        if (!matches) continue;
        const std::optional<double> flag = matches->isBool() ? std::optional<double>(*matches->boolean() ? 1 : 0)
                                                             : matches->number();
        if (!flag || *flag != 0) continue;
        // A mismatch that names no updater is passed over and the search goes on. For children
        // flagged true, 0 without an updater, and 0 with updater X, the answer is X.
        if (!updater || !updater->string()) continue;
        return *updater->string();
    }
    return std::nullopt;
}

// Warns for the first online unit with a mismatch and stops there: one window at a time, and
// neither of its buttons goes on to the master check or auto-launch. Those are reached only when
// no unit needs the warning.
void DialogManager::doFirmwareDialog() {
    if (!chainMayGoOn()) return;
    for (const auto& device : deviceList) {
        auto updater = fwuBundleIDIfMisMatched(device);
        if (!updater || device->offline()->value() != false) continue;
        // Kept for launchFirmwareUpdater, which runs later from the button and has no other way to
        // know which updater was meant.
        fwuBundleID = updater;
        auto& window = *viewController->firmwareWindow;
        window.dialogView->textLabel->setStringValue(firmwareWarning(device->friendlyName(true)));
        window.show();
        return;
    }
    if (!chainMayGoOn()) return;
    if (!isMasterOffline()) doAutoLaunch();
    else schedule(5.0, &DialogManager::throwNoMasterDialog);
}

void DialogManager::launchFirmwareUpdater() {
    viewController->firmwareWindow->close();
    if (fwuBundleID) launchHelperApplication(*fwuBundleID);
}

void DialogManager::noFirmware() { viewController->firmwareWindow->close(); }

// ---- Master unit -------------------------------------------------------------------------------------

bool DialogManager::isMasterOffline() {
    // The master is given as a position in the list, so the order of deviceList matters. If the
    // units select index 1, the answer is true when the second unit is offline and false when only
    // the third is. An unknown offline state doesn't count as offline.
    bool offline = false;
    for (size_t i = 0; i < deviceList.size(); ++i) {
        const auto& device = deviceList[i];
        if (device->offline()->value() != true) continue;
        if (device->masterDevice()->selectedIndex() == static_cast<int>(i)) offline = true;
    }
    return offline;
}

void DialogManager::throwNoMasterDialog() {
    if (!chainMayGoOn()) return;
    // Checked again because the master may have come back during the 5 seconds before this step.
    if (isMasterOffline()) viewController->noMasterWindow->show();
}

// With the master present and autoLaunch false, this does nothing.
void DialogManager::doNoMasterDialog(bool autoLaunch) {
    if (!chainMayGoOn()) return;
    if (isMasterOffline()) schedule(5.0, &DialogManager::throwNoMasterDialog);
    else if (autoLaunch) doAutoLaunch();
}

// Changes no configuration itself: it opens Zelmar Control, where the user can delete the missing
// master as the window's text explains.
void DialogManager::resetConfiguration() {
    viewController->noMasterWindow->close();
    if (!chainMayGoOn()) return;
    launchHelperApplication(kZelmarControlBundleID);
}

// Ignoring the warning resumes the chain at its last step, so Zelmar Control may still start.
void DialogManager::noMaster() {
    viewController->noMasterWindow->close();
    doAutoLaunch();
}

// ---- Auto-launch -------------------------------------------------------------------------------------

void DialogManager::doAutoLaunch() {
    if (!chainMayGoOn()) return;
    // Only the value 1 on the first unit asks for the start; an absent value or another number
    // doesn't.
    if (deviceList.front()->autoLaunch()->value() != 1u) return;
    if (isPopupEnabled()) launchHelperApplication(kZelmarControlBundleID);
}

// Unlike doAutoLaunch, starts the program whatever the unit's auto-launch setting, though the
// pop-up gate still applies.
void DialogManager::launchZelmarControl() {
    if (!chainMayGoOn()) return;
    launchHelperApplication(kZelmarControlBundleID);
}

}  // namespace zelmar::helper

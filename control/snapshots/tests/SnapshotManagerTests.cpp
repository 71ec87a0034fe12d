/*
 * Drives a SnapshotManager through whole sessions on an emulated system: loading, saving, marking
 * changes, templates, alerts and panels. A test connects units, acts on the manager, then reads
 * the outcome from its fields, the controller's titles, the files on disk and the emulator's call
 * log. Answers to alerts and panels are queued before the call that shows them and used in order,
 * while the shown alerts and panels pile up for the length of a test, so their counts and indexes
 * are cumulative. Changes in the GUI are noticed when checkDirtyGUISnapshot() is called; a change
 * in the device arrives as a notification during drain().
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "control/snapshots/SnapshotFile.h"
#include "control/snapshots/SnapshotPanels.h"
#include "control/snapshots/tests/SnapshotTestSupport.h"
#include "device-model/AudioSubDevice.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::HALCall;
using platform::PropertyListSerialization;

// The helpers read the emulator's log, which grows until it is cleared, so a test clears it just
// before the step whose reads or writes it counts.
class SnapshotManagerTest : public SnapshotFixture {
protected:
    // The dictionaries written to "ZFSs" at an element since the log was cleared.
    std::vector<PlistDictionary> stateWrites(uint32_t element) {
        std::vector<PlistDictionary> out;
        for (const auto& c : emulator->log().calls(HALCall::Op::Set, cat::kSnapshot)) {
            // Writes the device refused are left out, so an empty result can mean either no write
            // or a failed one.
            if (c.address.mElement != element || c.status != 0) continue;
            auto v = PropertyListSerialization::valueFromData(c.bytes);
            // Data that does not decode to a dictionary is dropped as well.
            if (v && v->dictionary()) out.push_back(*v->dictionary());
        }
        return out;
    }
    // Counts reads of element 0 on the system device only; reads of a unit or of another element
    // do not count. The status is not looked at, so a failed read counts too.
    size_t stateReads() {
        size_t n = 0;
        for (const auto& c : emulator->log().calls(HALCall::Op::Get, cat::kSnapshot))
            n += c.address.mElement == 0 && c.object == device() ? 1 : 0;
        return n;
    }
    // Changes a state setting of the first unit through the HAL (the plug-in then reports dirty).
    void changeDeviceState() {
        drain();  // the echo of a recall re-reads the state, which clears the flag
        const AudioObjectPropertyAddress gain{cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)};
        const uint32_t now = emulator::test::getCustomU32(device(), gain).value_or(0);
        // The new value has to differ from the present one to be a change: 33 becomes 34, anything
        // else becomes 33. A failed ASSERT here leaves this helper only, not the test that called
        // it.
        ASSERT_EQ(emulator::test::setCustomU32(device(), gain, now == 33 ? 34 : 33), 0);
        // Delivers the notification, so the manager has reacted by the time a test looks at its
        // flags.
        drain();
        ASSERT_EQ(emulator::test::getCustomU32(device(), address(cat::kSnapshotDirty, cat::kScopeGlobal, 0)), 1u);
    }
    // Returns a copy. The entry must exist already, from storeGUIInfo() or a load, since the
    // result of find() is used unchecked.
    PlistDictionary gui() { return *manager->masterDictionary.find("GUISettingsData")->dictionary(); }
};

// The expected list is compared whole, so a missing, extra or moved key fails the test.
TEST_F(SnapshotManagerTest, StoreGUIInfoWritesTheTwentyFourKeysInOrderWithTheirHiddenStates) {
    connect("FacetB+FacetA");
    controller->systemHidden = true;    // system sidebar hidden
    controller->outputHidden = false;   // the output page is shown
    // Notify::No changes the button without telling anyone, so the manager can learn of it only by
    // reading the state when it stores. The middle one of three is switched off, which gives true,
    // false, true below.
    controller->buttons[1]->setState(false, Notify::No);
    controller->mixer->contentView()->scrollToPoint({30, 40});
    // Level 3 is AppKit's floating level, above the normal 0; it should come out as
    // essentialsOnTop being true.
    controller->essentials->setLevel(3);
    manager->storeGUIInfo();

    const PlistDictionary g = gui();
    EXPECT_EQ(g.keys(), (std::vector<std::string>{
                            "mixersVisible", "mixerScrollPointX", "mixerScrollPointY", "IOScrollPointX", "IOScrollPointY",
                            "essentialsVisible", "essentialsHorizontal", "essentialsFrame", "essentialsKey",
                            "essentialsScrollPointX", "essentialsScrollPointY", "essentialsOnTop", "helpVisible",
                            "helpFrame", "helpKey", "remoteVisible", "remoteFrame", "remoteKey", "primaryVisible",
                            "primaryFrame", "primaryKey", "systemSidebarVisible", "deviceSidebarVisible",
                            "mixerViewActive"}));
    EXPECT_EQ(*g.find("mixersVisible"), PlistValue(PlistArray{true, false, true}));
    // The key says visible but holds the hidden flag: systemHidden is true, and true is stored.
    // Reading the key by its name would turn the sidebar the wrong way round.
    EXPECT_EQ(*g.find("systemSidebarVisible"), PlistValue(true));
    EXPECT_EQ(*g.find("deviceSidebarVisible"), PlistValue(false));
    // False because the output page is the one shown.
    EXPECT_EQ(*g.find("mixerViewActive"), PlistValue(false));
    EXPECT_EQ(*g.find("mixerScrollPointX"), PlistValue(30.0));
    EXPECT_EQ(*g.find("mixerScrollPointY"), PlistValue(40.0));
    EXPECT_EQ(*g.find("essentialsOnTop"), PlistValue(true));
    EXPECT_EQ(*g.find("primaryVisible"), PlistValue(true));
    EXPECT_EQ(*g.find("primaryKey"), PlistValue(true));
    EXPECT_EQ(*g.find("primaryFrame"), PlistValue(controller->primary->stringWithSavedFrame()));
    // storeGUIInfo() fills the GUI half only; the device's state comes in through
    // storePersistentStorageInfo().
    EXPECT_FALSE(manager->masterDictionary.contains("ModelSnapshotData"));
}

// The model data is the parent device's state ("ZFSs" element 0 on the system device), read
// again for every save; storePersistentStorageInfo(true) reads and keeps what was stored.
TEST_F(SnapshotManagerTest, ModelDataIsTheSystemDevicesStateReadAtEverySave) {
    connect("FacetB+FacetA");
    // The test depends on this order. If the system device came first, code that simply took the
    // first device would pass as well.
    ASSERT_TRUE(std::dynamic_pointer_cast<AudioSubDevice>(audioDevices.front())) << "a unit comes first";
    const fs::path file = folder / "A.zmr";
    ASSERT_TRUE(manager->saveSnapshotToFile(file));
    auto saved = readSnapshotFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved->find("ModelSnapshotData")->dictionary(), deviceState());
    // Two rounds, so that a state cached by an earlier save would show as zero reads.
    for (int save = 0; save < 2; ++save) {
        emulator->log().clear();
        ASSERT_TRUE(manager->saveSnapshotToFile(file));
        EXPECT_EQ(stateReads(), 1u) << "one read per save";
    }

    // A copy, because the entry itself is replaced further down.
    const PlistValue before = *manager->masterDictionary.find("ModelSnapshotData");
    changeDeviceState();
    emulator->log().clear();
    // The device has changed by now. With true the state is read, as the log shows, but the stored
    // entry stays; with false the same read replaces it.
    manager->storePersistentStorageInfo(true);
    EXPECT_EQ(stateReads(), 1u);
    EXPECT_EQ(*manager->masterDictionary.find("ModelSnapshotData"), before);
    manager->storePersistentStorageInfo(false);
    EXPECT_NE(*manager->masterDictionary.find("ModelSnapshotData"), before);
}

// Entries and keys a loaded file brings stay through every later save.
TEST_F(SnapshotManagerTest, ExtraEntriesAndKeysOfALoadedFileAreSavedAgain) {
    connect("FacetB+FacetA");
    const fs::path file = fileOfPresentState("A.zmr", {{"ThirdPartyEntry", PlistDictionary{{"x", 1}}}});
    auto snapshot = *readSnapshotFile(file);
    PlistDictionary g = *snapshot.find("GUISettingsData")->dictionary();
    // The extra key goes inside the GUI settings, next to the ones the manager writes itself. The
    // dictionary g is a copy, so it has to be set back into the snapshot before the write.
    g.set("snapshotsFrame", "10 20 720 548 0 0 1440 875 ");
    snapshot.set("GUISettingsData", g);
    ASSERT_TRUE(writeSnapshotFile(file, snapshot));

    manager->loadSnapshotFromFile(file, false);
    ASSERT_EQ(manager->sessionName, "A");
    // The session has a file on disk, so this writes straight to it without a panel.
    manager->saveSnapshot();
    auto saved = readSnapshotFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved->find("ThirdPartyEntry"), PlistValue(PlistDictionary{{"x", 1}}));
    EXPECT_EQ(*saved->find("GUISettingsData")->get("snapshotsFrame"), PlistValue("10 20 720 548 0 0 1440 875 "));
    // The manager's 24 keys plus snapshotsFrame. A save that built the GUI settings afresh would
    // give 24 and lose the extra one.
    EXPECT_EQ(saved->find("GUISettingsData")->dictionary()->size(), 25u);
}

// A save into any folder (here that of a file opened by name, which no panel remembers) clears
// what a save of this program cut short by a kill left there: its temporaries of processes that
// are gone, nothing else.
TEST_F(SnapshotManagerTest, ASaveClearsWhatAKilledSaveLeftInItsFolder) {
    connect("FacetA");
    const fs::path file = fileOfPresentState("opened/Live.zmr");
    const pid_t child = fork();
    // _exit skips the exit handlers and destructors inherited from the test process, which the
    // child must not run a second time.
    if (child == 0) _exit(0);
    // An ended child keeps its process id until it is waited for, so without this call the id
    // would still count as taken.
    waitpid(child, nullptr, 0);  // its id is free now
    // The parent of the test process stands for a live one: it is running, and its id differs from
    // that of the test.
    const std::string dead = std::to_string(child), running = std::to_string(getppid());
    // The name is made of the target's name, ".tmp-", the id of the writing process and a number.
    const fs::path stale = file.parent_path() / ("Live.zmr.tmp-" + dead + "-3");
    // Each of the three misses one condition for removal: the first belongs to a live process, the
    // second is not a temporary of a .zmr file, the third lacks the number at the end.
    const fs::path kept[] = {file.parent_path() / ("Other.zmr.tmp-" + running + "-0"),  // a save going on
                             file.parent_path() / ("notes.txt.tmp-" + dead + "-1"),
                             file.parent_path() / ("Live.zmr.tmp-" + dead)};
    std::ofstream(stale) << "<?xml";
    for (const auto& f : kept) std::ofstream(f) << "<?xml";
    ASSERT_TRUE(manager->loadSnapshotFromFile(file, false));
    // Loading leaves the stale file alone; clearing belongs to the save.
    ASSERT_TRUE(fs::exists(stale));
    manager->saveSnapshot();
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_TRUE(readSnapshotFile(file));
}

// The copy kept in user defaults: GUI settings only while no snapshot was loaded or saved.
TEST_F(SnapshotManagerTest, ThePersistedCopyWithoutASessionHoldsTheGUISettingsOnly) {
    connect("FacetA");
    manager->saveCurrentGUIState();
    auto stored = defaults->dictionary("masterDictionary");
    ASSERT_TRUE(stored);
    // Comparing the full list of keys also proves that ModelSnapshotData is absent.
    EXPECT_EQ(stored->keys(), std::vector<std::string>{"GUISettingsData"});
    EXPECT_EQ(stored->find("GUISettingsData")->dictionary()->size(), 24u);

    audioDevices.clear();
    // The copy stored above has to go first, or it would be mistaken for a new one.
    defaults->remove("masterDictionary");
    manager->saveCurrentGUIState();
    EXPECT_FALSE(defaults->dictionary("masterDictionary")) << "nothing without devices";
}

// The scripted run of a two-unit system: open, mark dirty, quit offer, a refused file, reopen, a
// template and Save As.
TEST_F(SnapshotManagerTest, ScriptedSessionOnATwoUnitSystem) {
    connect("FacetB+FacetA");
    manager->populate();
    const fs::path a = fileOfPresentState("A.zmr");
    // Taken from the file, not from the device, since the writes to the device are compared with
    // what the file holds.
    const PlistDictionary fileState = *readSnapshotFile(a)->find("ModelSnapshotData")->dictionary();
    appkit::ScriptedModalResponder answers;

    emulator->log().clear();
    manager->loadSnapshotFromFile(a, false);
    EXPECT_EQ(controller->title, "A");
    EXPECT_EQ(controller->essentialsTitle, "A");
    // Comparing with a list of one checks count and content together: the state is written once to
    // element 0, which applies it, and once to element 1, which only asks whether it fits.
    EXPECT_EQ(stateWrites(0), std::vector<PlistDictionary>{fileState});
    EXPECT_EQ(stateWrites(1), std::vector<PlistDictionary>{fileState}) << "the compatibility test";
    EXPECT_EQ(controller->onScreenRecalled.size(), 1u);
    EXPECT_TRUE(answers.alerts().empty());

    // Hiding a mix marks the session; showing it again clears the mark.
    controller->buttons[1]->setState(false, Notify::No);
    manager->checkDirtyGUISnapshot();
    EXPECT_EQ(controller->title, "A*");
    EXPECT_EQ(controller->essentialsTitle, "A*");
    manager->checkDirtyGUISnapshot();
    EXPECT_EQ(controller->title, "A*") << "marked once";
    controller->buttons[1]->setState(true, Notify::No);
    manager->checkDirtyGUISnapshot();
    EXPECT_EQ(controller->title, "A");
    // Changed again on purpose: a session without changes would make no offer below.
    controller->buttons[1]->setState(false, Notify::No);
    manager->checkDirtyGUISnapshot();

    // Quitting offers to save; Cancel keeps the application running.
    answers.press("Cancel");
    // True tells the caller to stop, here to stay running.
    EXPECT_TRUE(manager->offerSaveSnapshot());
    ASSERT_EQ(answers.alerts().size(), 1u);
    EXPECT_EQ(answers.alerts()[0].messageText, "Save Current Snapshot?");
    EXPECT_EQ(answers.alerts()[0].informativeText, "Changes will be lost if you don\u2019t save them.");
    EXPECT_EQ(answers.alerts()[0].buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
    EXPECT_EQ(answers.alerts()[0].style, appkit::AlertStyle::Warning);

    // A file the plug-in refuses (another system's state): the incompatibility texts, no change.
    PlistDictionary otherState = fileState;
    // Only the units are replaced. The rest of the state is real, so the refusal comes from the
    // device list and not from damaged data.
    otherState.set("units", PlistArray{PlistDictionary{{"modelUID", std::string(cat::kFacetCModelUID)}}});
    const fs::path refused = folder / "Other.zmr";
    ASSERT_TRUE(writeSnapshotFile(refused, PlistDictionary{{"ModelSnapshotData", otherState}, {"GUISettingsData", PlistDictionary{}}}));
    answers.press("OK");
    // The session has unsaved changes, yet the incompatibility text is the only new alert: a file
    // that does not fit never leads to a save offer.
    manager->loadSnapshotFromFile(refused, false);
    ASSERT_EQ(answers.alerts().size(), 2u);
    EXPECT_EQ(answers.alerts()[1].messageText,
              "The selected Snapshot is not compatible with the currently connected Zelmar Thunderbolt devices.");
    EXPECT_EQ(answers.alerts()[1].informativeText,
              "Connected devices must match the devices connected when the Snapshot was saved.\n\n\u201c" +
                  refused.string() + "\u201d");
    EXPECT_EQ(answers.alerts()[1].buttons, std::vector<std::string>{"OK"});
    // Name, path, mark and title all still belong to A.zmr, with its unsaved change.
    EXPECT_EQ(manager->sessionName, "A");
    EXPECT_EQ(manager->currentSnapshotPath, a);
    EXPECT_TRUE(manager->isSnapshotDirty);
    EXPECT_EQ(controller->title, "A*");

    // Opening A.zmr again asks whether to reopen; Cancel keeps everything.
    answers.press("Cancel");
    // The path equals that of the session, so the question is about reopening and not about
    // saving.
    manager->loadSnapshotFromFile(a, false);
    ASSERT_EQ(answers.alerts().size(), 3u);
    EXPECT_EQ(answers.alerts()[2].messageText, "Reopen Current Snapshot?");
    EXPECT_EQ(answers.alerts()[2].informativeText, "Do you want to undo all changes and go back to the stored Snapshot?");
    EXPECT_EQ(answers.alerts()[2].buttons, (std::vector<std::string>{"Cancel", "Yes"}));
    EXPECT_TRUE(manager->isSnapshotDirty);
    // "Yes" reloads without a save offer.
    answers.press("Yes");
    manager->loadSnapshotFromFile(a, false);
    EXPECT_EQ(answers.alerts().size(), 4u);
    // The file was written while this mix was still shown, so reloading it switches the button
    // back on.
    EXPECT_EQ(controller->buttons[1]->state(), true) << "the file's mixer states are back";
    manager->checkDirtyGUISnapshot();
    EXPECT_EQ(controller->title, "A");

    // A template, then Save: template mode ends; Save stays available and asks for a file.
    fileOfPresentState("templates/BA/T0.zmr");
    // The path is relative to the templates folder, where the file was put one line above.
    manager->loadTemplate("BA/T0.zmr");
    EXPECT_TRUE(manager->isInTemplateMode);
    EXPECT_EQ(saveItem->action(), "saveSnapshot:");
    EXPECT_EQ(controller->title, "T0");
    answers.choosePath((folder / "B.zmr").string());
    // The session has a path, but it is the template's, so Save opens a panel. The chosen B.zmr
    // becomes the session's file and gives both titles.
    manager->saveSnapshot();
    EXPECT_FALSE(manager->isInTemplateMode);
    EXPECT_EQ(saveItem->action(), "saveSnapshot:");
    EXPECT_EQ(controller->title, "B");
    EXPECT_EQ(controller->essentialsTitle, "B");
    EXPECT_EQ(manager->currentSnapshotPath, folder / "B.zmr");
    EXPECT_TRUE(fs::exists(folder / "B.zmr"));
    // No answer is left over, so every expected alert and panel did appear.
    EXPECT_EQ(answers.pendingSteps(), 0u);
}

// The plug-in's dirty flag marks the session; a recall clears it.
TEST_F(SnapshotManagerTest, TheDevicesDirtyFlagMarksTheSession) {
    connect("FacetB+FacetA");
    manager->populate();
    const fs::path a = fileOfPresentState("A.zmr");
    manager->loadSnapshotFromFile(a, false);
    // Shows that the GUI matches the file before the device changes, so the mark that follows can
    // come from the device alone.
    manager->checkDirtyGUISnapshot();
    ASSERT_EQ(controller->title, "A");
    changeDeviceState();
    EXPECT_TRUE(manager->isModelSnapshotDirty);
    // No check was called in between; the notification delivered inside changeDeviceState() sets
    // the mark.
    EXPECT_EQ(controller->title, "A*");
    // The mark stands for either half being changed. A GUI that matches must not clear what the
    // device has set.
    manager->checkDirtyGUISnapshot();
    EXPECT_EQ(controller->title, "A*") << "the GUI matches, the device does not";
    // Saving stores the device's present state, so both halves match the file again.
    manager->saveSnapshot();
    EXPECT_EQ(controller->title, "A");
    EXPECT_FALSE(manager->isSnapshotDirty);
}

// A failed write is reported and changes neither the session nor its flags nor the Save item;
// a device state that cannot be read writes nothing.
TEST_F(SnapshotManagerTest, FailedSavesAreShownAndKeepTheSession) {
    connect("FacetB+FacetA");
    const fs::path a = fileOfPresentState("A.zmr");
    manager->loadSnapshotFromFile(a, false);
    // Starts from a changed session, so that a failed save which cleared the mark by mistake would
    // be seen.
    controller->buttons[0]->setState(false, Notify::No);
    manager->checkDirtyGUISnapshot();
    ASSERT_EQ(controller->title, "A*");
    appkit::ScriptedModalResponder answers;

    std::ofstream(folder / "plain file") << "x";
    answers.press("OK");
    // The parent of the target is a regular file, so this fails whatever permissions the user has.
    EXPECT_FALSE(manager->saveSnapshotToFile(folder / "plain file" / "B.zmr"));
    ASSERT_EQ(answers.alerts().size(), 1u);
    EXPECT_EQ(answers.alerts()[0].messageText, "The snapshot could not be saved.");
    EXPECT_FALSE(answers.alerts()[0].informativeText.empty());
    EXPECT_EQ(answers.alerts()[0].style, appkit::AlertStyle::Warning);

    // Re-saving over a name that a folder took fails as well.
    fs::remove(a);
    // A file cannot be renamed over a folder, so the write fails although the folder around it is
    // writable.
    fs::create_directories(a / "inside");
    answers.press("OK");
    EXPECT_FALSE(manager->resaveCurrentSnapshot());
    EXPECT_EQ(answers.alerts().size(), 2u);
    fs::remove_all(a);

    // The device state cannot be read: nothing is written.
    emulator->failReads(device(), address(cat::kSnapshot, cat::kScopeGlobal, 0));
    answers.press("OK");
    EXPECT_FALSE(manager->saveSnapshotToFile(folder / "C.zmr"));
    // The state has to be read before the file is made; otherwise a snapshot holding only GUI
    // settings would be left behind.
    EXPECT_FALSE(fs::exists(folder / "C.zmr"));
    ASSERT_EQ(answers.alerts().size(), 3u);
    EXPECT_EQ(answers.alerts()[2].messageText, "The snapshot could not be saved.");
    emulator->clearFaults();

    // Checked once after the three failures: neither B.zmr nor C.zmr became the session, and the
    // unsaved change is still marked.
    EXPECT_EQ(manager->sessionName, "A");
    EXPECT_EQ(manager->currentSnapshotPath, a);
    EXPECT_EQ(controller->title, "A*");
    EXPECT_TRUE(manager->isSnapshotDirty);
    EXPECT_TRUE(manager->isGUISnapshotDirty);
    EXPECT_EQ(saveItem->action(), "saveSnapshot:");
}

// "Save" in the save offer lets the caller go on only when the session was saved.
TEST_F(SnapshotManagerTest, TheSaveOfferStopsTheCallerWhenNothingWasSaved) {
    connect("FacetB+FacetA");
    fileOfPresentState("templates/BA/T0.zmr");
    // A template has no file of its own to save to, so each "Save" below leads on to a panel.
    manager->loadTemplate("BA/T0.zmr");
    controller->buttons[0]->setState(false, Notify::No);
    manager->checkDirtyGUISnapshot();
    ASSERT_TRUE(manager->isSnapshotDirty);
    appkit::ScriptedModalResponder answers;

    // Two steps for one call: the button in the offer, then the panel it opens.
    answers.press("Save").cancelPanel();
    EXPECT_TRUE(manager->offerSaveSnapshot()) << "panel cancelled";
    std::ofstream(folder / "plain file") << "x";
    // Three steps here: the offer, the panel and the alert about the failed write.
    answers.press("Save").choosePath((folder / "plain file" / "B.zmr").string()).press("OK");
    EXPECT_TRUE(manager->offerSaveSnapshot()) << "save failed";
    // Declining lets the caller go on but does not clear the mark, which is why the next call asks
    // again.
    answers.press("Don't Save");
    EXPECT_FALSE(manager->offerSaveSnapshot());
    answers.press("Save").choosePath((folder / "B.zmr").string());
    EXPECT_FALSE(manager->offerSaveSnapshot()) << "saved";
    EXPECT_TRUE(fs::exists(folder / "B.zmr"));
    EXPECT_EQ(answers.pendingSteps(), 0u);
    // Nothing is queued for this call: the save just before cleared the mark, so no alert may
    // appear.
    EXPECT_FALSE(manager->offerSaveSnapshot()) << "clean: no question";
}

// File > Save never writes into a template, and asks for a file when the session's file is gone.
TEST_F(SnapshotManagerTest, SaveAsksForAFileForATemplateOrAVanishedFile) {
    connect("FacetB+FacetA");
    const fs::path t = fileOfPresentState("templates/BA/T0.zmr");
    // The template's bytes are kept to prove afterwards that neither attempt to save touched it.
    const auto templateBytes = platform::readFile(t);
    manager->loadTemplate("BA/T0.zmr");
    appkit::ScriptedModalResponder answers;

    answers.cancelPanel();
    manager->saveSnapshot();
    // The panel appears although the template's path is known, and cancelling it writes nothing.
    EXPECT_EQ(answers.panels().size(), 1u);
    manager->isInTemplateMode = false;  // even out of template mode, the resources' folder is refused
    EXPECT_FALSE(manager->resaveCurrentSnapshot());
    EXPECT_EQ(platform::readFile(t), templateBytes);

    const fs::path a = fileOfPresentState("A.zmr");
    manager->loadSnapshotFromFile(a, false);
    // Removed after loading, so the session still names a file that is gone. Save has to look at
    // the disk before it writes, and ends in a second panel.
    fs::remove(a);
    answers.choosePath((folder / "Again.zmr").string());
    manager->saveSnapshot();
    EXPECT_EQ(answers.panels().size(), 2u);
    EXPECT_EQ(manager->sessionName, "Again");
}

// A dictionary without GUI settings recalls its model data only; no device, nothing at all.
TEST_F(SnapshotManagerTest, RecallWithoutGUISettingsAppliesTheModelDataOnly) {
    connect("FacetB+FacetA");
    const fs::path file = folder / "ModelOnly.zmr";
    // A file with the device's state alone still opens: the GUI half is optional.
    ASSERT_TRUE(writeSnapshotFile(file, PlistDictionary{{"ModelSnapshotData", deviceState()}}));
    emulator->log().clear();
    manager->loadSnapshotFromFile(file, false);
    EXPECT_EQ(manager->sessionName, "ModelOnly");
    // The controller records what is recalled to it, so empty lists mean the GUI was left as it
    // was.
    EXPECT_TRUE(controller->positionsRecalled.empty());
    EXPECT_TRUE(controller->onScreenRecalled.empty());
    EXPECT_EQ(stateWrites(0).size(), 1u);

    // Without "ModelSnapshotData": refused as incompatible.
    appkit::ScriptedModalResponder answers;
    ASSERT_TRUE(writeSnapshotFile(folder / "GuiOnly.zmr", PlistDictionary{{"GUISettingsData", PlistDictionary{}}}));
    answers.press("OK");
    // The other way round does not work: without the device's state the file is refused, and the
    // earlier session stays.
    manager->loadSnapshotFromFile(folder / "GuiOnly.zmr", false);
    EXPECT_EQ(answers.alerts().size(), 1u);
    EXPECT_EQ(manager->sessionName, "ModelOnly");

    // Without devices both calls end quietly. The file is not written, and the alert count stays
    // at the one from the refusal above.
    audioDevices.clear();
    manager->loadSnapshotFromFile(file, false);
    manager->saveSnapshotToFile(folder / "X.zmr");
    EXPECT_FALSE(fs::exists(folder / "X.zmr"));
    EXPECT_EQ(answers.alerts().size(), 1u);
}

// Hostile files change nothing; each gets an alert naming it.
TEST_F(SnapshotManagerTest, HostileFilesChangeNothingAndSayWhy) {
    connect("FacetA");
    const fs::path a = fileOfPresentState("A.zmr");
    manager->loadSnapshotFromFile(a, false);
    appkit::ScriptedModalResponder answers;
    // XML that breaks off inside a dictionary, a valid list with an array at the top, and three
    // zero bytes that are no property list in either format.
    for (const std::string& bytes : {std::string("<?xml version=\"1.0\"?><plist><dict><key>ModelSnapshotData</key><dict>"),
                                    std::string("<?xml version=\"1.0\"?><plist><array/></plist>"), std::string(3, '\0')}) {
        std::ofstream(folder / "bad.zmr", std::ios::binary) << bytes;
        // One answer per file, since each refusal shows its own alert.
        answers.press("OK");
        EXPECT_FALSE(manager->loadSnapshotFromFile(folder / "bad.zmr", false));
    }
    ASSERT_EQ(answers.alerts().size(), 3u);
    for (const auto& alert : answers.alerts()) {
        EXPECT_EQ(alert.messageText, "The Snapshot \u201c" "bad.zmr\u201d could not be opened.");
        // The message gives only the file's name; the full path is in the text below it.
        EXPECT_NE(alert.informativeText.find((folder / "bad.zmr").string()), std::string::npos);
    }
    // The session loaded at the start outlasts all three attempts.
    EXPECT_EQ(manager->currentSnapshotPath, a);
}

// Reads the description from the fixture's templates folder, then from small documents made here,
// each of which bends one rule of the format.
TEST_F(SnapshotManagerTest, TemplatesDescriptionIsReadIntoEntries) {
    connect("FacetA");
    ASSERT_EQ(manager->thumbnailInfo.size(), 11u);
    // The list holds this two-unit entry though only one unit is connected, so reading does not
    // filter by the connected system.
    EXPECT_EQ(manager->thumbnailInfo[9].facetKey, "FacetB;FacetA");
    EXPECT_EQ(manager->thumbnailInfo[10],
              (SnapshotThumbnailInfo{"Solo", "One unit", "solo", "A/Solo.zmr", "FacetA"}));
    manager->getSnapshotThumbnailInfoFromXML();
    EXPECT_EQ(manager->thumbnailInfo.size(), 11u) << "read afresh, not appended";

    // Empties the list first, so each result holds only what its own document gives, and returns a
    // copy that the next call cannot change.
    auto entries = [&](const std::string& xml) {
        manager->thumbnailInfo.clear();
        manager->readTemplatesDescription(xml);
        return manager->thumbnailInfo;
    };
    auto info = [](const char* title, const char* path) {
        return "<SNAPSHOTINFO title=\"" + std::string(title) + "\" description=\"d\" imageName=\"i\" snapshotFilePath=\"" + path + "\"/>";
    };
    const auto four = entries("<R><SNAPSHOTELEMENT FacetKey=\"FacetA\">" + info("1", "a") + info("2", "b") +
                              "</SNAPSHOTELEMENT><Other/><SNAPSHOTELEMENT FacetKey=\"FacetC\">" + info("3", "c") + info("4", "d") +
                              "</SNAPSHOTELEMENT></R>");
    ASSERT_EQ(four.size(), 4u);
    // The key comes from the element around an entry: the second entry has FacetA, and the third,
    // past an unrelated element, has FacetC.
    EXPECT_EQ(four[1].facetKey, "FacetA");
    EXPECT_EQ(four[2].facetKey, "FacetC");
    EXPECT_EQ(four[3].title, "4");
    // A key ends with its element. An entry after the closing tag has none and is dropped, as is
    // one inside an element that lacks the attribute.
    EXPECT_TRUE(entries("<R><SNAPSHOTELEMENT FacetKey=\"FacetA\"></SNAPSHOTELEMENT>" + info("stray", "s") + "</R>").empty());
    EXPECT_TRUE(entries("<R><SNAPSHOTELEMENT>" + info("no key", "s") + "</SNAPSHOTELEMENT></R>").empty());
    EXPECT_EQ(entries("<R><SNAPSHOTELEMENT FacetKey=\"FacetA\"><SNAPSHOTINFO title=\"t\" description=\"d\" imageName=\"i\"/>" +
                      info("kept", "k") + "</SNAPSHOTELEMENT></R>")
                  .size(),
              1u)
        << "an entry lacking an attribute is skipped";
    // The parser stops at the unfinished tag, but the entry in front of it was already complete.
    EXPECT_EQ(entries("<R><SNAPSHOTELEMENT FacetKey=\"FacetA\">" + info("before", "b") + "<broken").size(), 1u)
        << "entries before a syntax error stay";

    // A missing description gives an empty list; the entries read earlier must not linger.
    fs::remove(folder / "templates" / "SnapshotThumbnailsDoc.xml");
    manager->getSnapshotThumbnailInfoFromXML();
    EXPECT_TRUE(manager->thumbnailInfo.empty());
}

// Works through panels in three rounds of save, then open: cancelled, confirmed, and cancelled
// again with folders remembered. The documents setting and the menu item follow.
TEST_F(SnapshotManagerTest, PanelsRememberTheirFoldersAndTheSaveItemFollowsTheSwitch) {
    connect("FacetA");
    appkit::ScriptedModalResponder answers;
    const fs::path documents = folder / "home" / "Documents";

    // The save panel makes its default folder and opens there; the open panel's default is
    // only named.
    answers.cancelPanel().cancelPanel();
    // Cancelling is reported as an empty path.
    EXPECT_TRUE(saveFile_URL().empty());
    EXPECT_TRUE(fs::is_directory(documents / "Zelmar" / "Snapshots"));
    EXPECT_TRUE(openFile_URL().empty());
    ASSERT_EQ(answers.panels().size(), 2u);
    EXPECT_EQ(answers.panels()[0].directory, (documents / "Zelmar" / "Snapshots").string());
    EXPECT_TRUE(answers.panels()[0].save);
    EXPECT_EQ(answers.panels()[0].allowedFileTypes, std::vector<std::string>{"zmr"});
    EXPECT_FALSE(answers.panels()[0].allowsOtherFileTypes);
    EXPECT_EQ(answers.panels()[1].directory, (documents / "Zelmar" / "Snapshots").string());
    EXPECT_EQ(answers.panels()[1].allowedFileTypes, std::vector<std::string>{"zmr"});
    // A cancelled panel stores no folder, so the default stays in force for the next one.
    EXPECT_FALSE(defaults->string(openPathKey));
    EXPECT_FALSE(defaults->string(savePathKey));

    // Confirmed panels remember the folder; the next save panel opens in it and creates nothing.
    fs::create_directories(folder / "elsewhere");
    // Answers are used in order, so the save panel gets the first path and the open panel the
    // second.
    answers.choosePath((folder / "elsewhere" / "S.zmr").string()).choosePath((folder / "elsewhere" / "O.zmr").string());
    EXPECT_EQ(saveFile_URL(), folder / "elsewhere" / "S.zmr");
    EXPECT_EQ(openFile_URL(), folder / "elsewhere" / "O.zmr");
    // The folder is remembered, not the chosen file.
    EXPECT_EQ(defaults->string(savePathKey), (folder / "elsewhere").string());
    EXPECT_EQ(defaults->string(openPathKey), (folder / "elsewhere").string());
    // A path starting with a tilde may be stored; it is expanded against the home folder, which is
    // "home" inside the test folder.
    defaults->set(openPathKey, "~/Mixes");
    answers.cancelPanel().cancelPanel();
    saveFile_URL();
    openFile_URL();
    // Panels 0 to 3 belong to the two earlier rounds, so this round's save panel is 4 and its open
    // panel 5.
    EXPECT_EQ(answers.panels()[4].directory, (folder / "elsewhere").string());
    EXPECT_EQ(answers.panels()[5].directory, (folder / "home" / "Mixes").string());
    EXPECT_EQ(defaults->string(openPathKey), "~/Mixes") << "cancelling keeps the key";

    // The user's documents folder setting is followed.
    fs::create_directories(folder / "home" / ".config");
    std::ofstream(folder / "home" / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    // The setting is looked up at each call: the same default was under Documents earlier in this
    // test, before the file existed.
    EXPECT_EQ(defaultSnapshotFolder(), folder / "home" / "Papers" / "Zelmar" / "Snapshots");

    setSaveMenuItemEnabled(false);
    EXPECT_EQ(saveItem->action(), "");
    // Taking the action away does not grey the item by itself; the menu's update turns the missing
    // action into a disabled state.
    appkit::Application::shared().mainMenu()->update();
    EXPECT_FALSE(saveItem->isEnabled());
    // Switching back restores the same action, so the item works as before.
    setSaveMenuItemEnabled(true);
    EXPECT_EQ(saveItem->action(), "saveSnapshot:");
}

}  // namespace
}  // namespace zelmar::test

/*
 * Launches the app on emulated units, then checks how stored settings are turned back into window
 * state. Most tests pass a dictionary to recallWindowPositions, for frames and the Essentials
 * orientation, or to recallWindowsOnScreen, for visibility, pages, mixes and scrolling, and read
 * the windows, buttons and menu marks afterwards. The last groups unplug a unit to see which
 * callbacks survive, and script the answers to the offer to reload a snapshot. A launch has to
 * come before windows or units are used, a second launch in one test follows quit, and settle lets
 * pending layout and unit changes arrive before they are read.
 */
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/io/IoSidebar.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerLabelView.h"
#include "control/shell/tests/RecordingSnapshotManager.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/toolkit/Ui.h"
#include "control/snapshots/SnapshotsWindow.h"
#include "device-model/AudioDevice.h"
#include "device-model/MonitorControl.h"
#include "emulator/EmulatedValue.h"
#include "platform/appkit/ModalBackend.h"

namespace zelmar::test {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

// Helpers shared by the window tests and, through ReloadOfferTest, by the snapshot tests. They
// read the running app afresh at each call, so they work only between launch and quit.
class WindowStateTest : public AppFixture {
protected:
    // The order matters: frames() follows it, so index i means the same window in both lists.
    std::vector<appkit::Window*> windows() const {
        auto& c = *vc();
        return {c.primaryWindow.get(), c.essentialsWindow.get(), c.hoverHelpWindow.get(), c.remoteWindow.get(),
                c.snapshotsWindow.get()};
    }
    std::vector<appkit::Rect> frames() const {
        std::vector<appkit::Rect> all;
        for (auto* w : windows()) all.push_back(w->frame());
        return all;
    }
    // The saved-frame string of `window` moved to (x, y), its size kept (no size limit applies).
    static std::string movedFrame(const appkit::Window& window, double x, double y) {
        const auto f = window.frame();
        // std::to_string writes six decimals, so x = 31 and y = 47 give "31.000000 47.000000 ..."
        // before the size. The last four numbers are fixed and the same for each window.
        return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(f.width()) + " " +
               std::to_string(f.height()) + " 0 0 1440 875";
    }
    // Hands out the live list, not a copy, so the result must not be kept across quit or anything
    // that rebuilds the column.
    std::vector<std::shared_ptr<SquareCircleButton>>& mixButtons() const {
        return surface().channelSidebar->mixerSidebar->mixerButtons;
    }
    std::vector<bool> mixStates() const {
        std::vector<bool> states;
        for (const auto& b : mixButtons()) states.push_back(b->state());
        return states;
    }
    // Whether the first strip shows the block of mix button i.
    bool firstStripShows(size_t i) const {
        const auto& strip = *surface().mixerView->cV->mixerDeviceViews.front()->channelStrips.front();
        // Blocks are stored in the reverse order of the button indexes: with four blocks, index 0
        // reads blocks[3] and index 3 reads blocks[0]. An index as large as the block count would
        // wrap below zero in size_t, so each mix button needs its block.
        return !strip.blocks[strip.blocks.size() - 1 - static_cast<size_t>(mixButtons()[i]->index)]->isHidden();
    }
    // The cast is unchecked: the installed manager has to be a RecordingSnapshotManager. A fixture
    // that installs another kind, as WalkTest does, cannot use this.
    RecordingSnapshotManager& manager() const { return static_cast<RecordingSnapshotManager&>(*snapshotManager()); }
};

TEST_F(WindowStateTest, EachFrameKeyMovesItsWindowAndNoOther) {
    launch("FacetC");
    auto& c = *vc();
    const std::pair<const char*, appkit::Window*> cases[] = {
        {"primaryFrame", c.primaryWindow.get()},   {"essentialsFrame", c.essentialsWindow.get()},
        {"helpFrame", c.hoverHelpWindow.get()},    {"remoteFrame", c.remoteWindow.get()},
        {"snapshotsFrame", c.snapshotsWindow.get()}};
    for (const auto& [key, window] : cases) {
        // Taken again for each key, because the rounds before have already moved other windows and
        // those stay where they were put.
        const auto before = frames();
        const auto size = window->frame().size;
        c.recallWindowPositions({{key, movedFrame(*window, 31, 47)}});
        // The whole rectangle is compared, so a key that moved its window but also resized it
        // fails here.
        EXPECT_EQ(window->frame(), (appkit::Rect{31, 47, size.width, size.height})) << key;
        const auto after = frames();
        for (size_t i = 0; i < after.size(); ++i) {
            if (windows()[i] != window) {
                EXPECT_EQ(after[i], before[i]) << key << " moved window " << i;
            }
        }
    }
}

TEST_F(WindowStateTest, MalformedFramesAndValuesOfAnotherTypeChangeNothing) {
    launch("FacetC");
    auto& c = *vc();
    const auto before = frames();
    // Each value breaks one way of reading a frame: no numbers, too few, not finite, a negative
    // size, a number too large for a double (1e999), trailing text, or not a string at all. All
    // five keys get it at once, so no window's key may be more lenient than another's.
    for (const PlistValue& bad :
         {PlistValue("garbage"), PlistValue(""), PlistValue("1 2 3"), PlistValue("nan 0 100 100"),
          PlistValue("0 0 -10 100 0 0 1440 875"), PlistValue("{{0, 0}, {-1, 5}}"), PlistValue("1e999 0 10 10"),
          PlistValue("10 10 500 400 junk"), PlistValue(42), PlistValue(true), PlistValue(PlistArray{})}) {
        c.recallWindowPositions({{"primaryFrame", bad}, {"essentialsFrame", bad}, {"helpFrame", bad},
                                 {"remoteFrame", bad}, {"snapshotsFrame", bad}});
        // Compared with the frames from before the loop, so a small shift left by an earlier value
        // would show as well.
        EXPECT_EQ(frames(), before) << bad.describe();
    }
    // The on-screen keys: a value of another type leaves its aspect as it is.
    const bool horizontal = c.horizontalEssentials;
    const int level = c.essentialsWindow->level();
    c.recallWindowPositions({{"essentialsHorizontal", "no"}});
    // The near misses matter most: the integer 1 and the real 1.0 do not pass for true, nor do
    // "yes" and "false" as text.
    c.recallWindowsOnScreen({{"systemSidebarVisible", "yes"},
                             {"deviceSidebarVisible", 1},
                             {"essentialsOnTop", 1},
                             {"essentialsVisible", 1.0},
                             {"mixerViewActive", "false"},
                             {"mixersVisible", PlistArray{true, "x", true, true}},
                             {"mixerScrollPointX", "40"},
                             {"mixerScrollPointY", 0}});
    EXPECT_EQ(c.horizontalEssentials, horizontal);
    EXPECT_EQ(c.essentialsWindow->level(), level);
    EXPECT_FALSE(c.essentialsWindow->isVisible());
    EXPECT_FALSE(surface().systemSidebar->isHidden());
    EXPECT_FALSE(surface().mixerSettingsView->isHidden());
    // A list that is not all Booleans counts as missing: four buttons all off.
    EXPECT_EQ(mixStates(), (std::vector<bool>{false, false, false, false}));
    // The Y value is a valid number, but X is text, so the pair is incomplete and the page stays
    // at its origin.
    EXPECT_EQ(surface().mixerView->contentView()->bounds().origin, (appkit::Point{0, 0}));
}

TEST_F(WindowStateTest, OrientationWithoutEssentialsContentAppliesNoFrame) {
    launch("none");
    auto& c = *vc();
    ASSERT_FALSE(c.essentialsWindow->essentialsView);
    const auto before = primary().frame();
    // The orientation is handled before the frames, and without Essentials content the recall ends
    // there. The primary frame is well formed, and the same dictionary does move the window in the
    // next test, where content exists.
    c.recallWindowPositions({{"essentialsHorizontal", false}, {"primaryFrame", movedFrame(primary(), 31, 47)}});
    EXPECT_FALSE(c.horizontalEssentials);
    EXPECT_EQ(primary().frame(), before);
}

TEST_F(WindowStateTest, OrientationWithContentSetsTheAlignmentButtonAndGoesOn) {
    launch("FacetC");
    auto& c = *vc();
    // Held by reference over both recalls, so the test relies on a change of orientation keeping
    // this button alive instead of building a new one.
    auto& alignment = *c.essentialsWindow->essentialsView->sv->blocks.front()->alignmentButton;
    const auto size = primary().frame().size;
    c.recallWindowPositions({{"essentialsHorizontal", false}, {"primaryFrame", movedFrame(primary(), 31, 47)}});
    EXPECT_FALSE(c.horizontalEssentials);
    EXPECT_FALSE(alignment.state());
    EXPECT_EQ(primary().frame(), (appkit::Rect{31, 47, size.width, size.height}));
    c.recallWindowPositions({{"essentialsHorizontal", true}});
    EXPECT_TRUE(c.horizontalEssentials);
    EXPECT_TRUE(alignment.state());
}

TEST_F(WindowStateTest, PrimaryComesBackWhenNeitherMainWindowIsShown) {
    launch("FacetC");
    auto& c = *vc();
    // Absent visibility keys and two explicit false values must end alike: the user is never left
    // without a main window.
    for (const auto& settings : {PlistDictionary{{"primaryFrame", movedFrame(primary(), 31, 47)}},
                                 PlistDictionary{{"primaryVisible", false}, {"essentialsVisible", false}}}) {
        // Closed first in each round, so that a visible primary window can only be the work of the
        // recall.
        c.primaryWindow->close();
        c.recallWindowsOnScreen(settings);
        EXPECT_TRUE(primary().isVisible());
        EXPECT_TRUE(primary().isKeyWindow());
        EXPECT_EQ(menuState("Window", "Primary"), 1);
    }
    // The Essentials window shown alone keeps the primary window closed.
    c.recallWindowsOnScreen({{"primaryVisible", false}, {"essentialsVisible", true}});
    EXPECT_FALSE(primary().isVisible());
    EXPECT_TRUE(c.essentialsWindow->isVisible());
    EXPECT_TRUE(c.essentialsButton->state());
    EXPECT_EQ(menuState("Window", "Essentials"), 1);
}

TEST_F(WindowStateTest, TheLastKeyWindowAskedForWins) {
    launch("FacetC");
    auto& c = *vc();
    // Both essentialsKey and helpKey ask for the keyboard focus and the help window ends up with
    // it. The false primaryKey takes nothing, although the primary window is shown too.
    c.recallWindowsOnScreen({{"essentialsVisible", true},
                             {"helpVisible", true},
                             {"primaryVisible", true},
                             {"essentialsKey", true},
                             {"helpKey", true},
                             {"primaryKey", false}});
    EXPECT_TRUE(c.hoverHelpWindow->isKeyWindow());
    EXPECT_EQ(menuState("Window", "Hover Help"), 1);
}

TEST_F(WindowStateTest, MixVisibilityFromTheStoredList) {
    struct Case {
        const char* scenario;
        std::optional<PlistArray> stored;
        std::vector<bool> expected;
    };
    // Without a list the default depends on the unit: all off on FacetC, all on for FacetB's three
    // mixes. A list of the right length is applied entry by entry. One of the wrong length is not
    // applied in part: {false, true} for four buttons turns all four on.
    for (const auto& row : {Case{"FacetC", std::nullopt, {false, false, false, false}},
                            Case{"FacetB", std::nullopt, {true, true, true}},
                            Case{"FacetC", PlistArray{true, false, true, false}, {true, false, true, false}},
                            Case{"FacetC", PlistArray{false, true}, {true, true, true, true}}}) {
        SCOPED_TRACE(row.scenario);
        launch(row.scenario);
        PlistDictionary settings;
        // The key is set only when the row has a list, so that a missing key is tested and not an
        // empty list.
        if (row.stored) settings.set("mixersVisible", *row.stored);
        vc()->recallWindowsOnScreen(settings);
        EXPECT_EQ(mixStates(), row.expected);
        // The buttons alone could be right while the strips are not, so the visible blocks are
        // checked against the same row.
        for (size_t i = 0; i < row.expected.size(); ++i) EXPECT_EQ(firstStripShows(i), row.expected[i]) << i;
        quit();
    }
}

// The primary window is never taller than its pages and toolbar, so no empty band shows below the
// mixer: asked for more it keeps to them, and with fewer mixes shown it shrinks to them.
TEST_F(WindowStateTest, PrimaryWindowIsNoTallerThanItsPages) {
    launch("FacetC");
    // What is left of the view below the toolbar may not exceed the pages' height; the half point
    // allows for rounding.
    const auto pagesFill = [&] { return vc()->view()->frame().height() - ui::toolbarHeight <= surface().frame().height() + 0.5; };
    PlistDictionary all;
    all.set("mixersVisible", PlistArray{true, true, true, true});
    vc()->recallWindowsOnScreen(all);
    settle();
    // 3000 is meant to be far above what the pages need, so the window has to cut the request down
    // itself.
    primary().setFrame({0, 0, 1200, 3000}, true);
    settle();
    EXPECT_TRUE(pagesFill()) << primary().frame().height();
    const double allMixes = primary().frame().height();
    // The limit equals the height reached, so the window stands exactly at its maximum and was not
    // stopped by something smaller.
    EXPECT_EQ(primary().maxSize().height, allMixes);

    PlistDictionary none;
    none.set("mixersVisible", PlistArray{false, false, false, false});
    vc()->recallWindowsOnScreen(none);
    settle();
    EXPECT_TRUE(pagesFill()) << primary().frame().height();
    EXPECT_LT(primary().frame().height(), allMixes);
    // Shrinking to fewer mixes has a floor: the new maximum may not pull the window below its own
    // minimum.
    EXPECT_GE(primary().frame().height(), primary().minSize().height);
}

// Nor wider than its columns: asked for more, the page between the sidebars and the monitors
// stays as wide as what it shows (no empty band beside the strips), on either page.
TEST_F(WindowStateTest, PrimaryWindowIsNoWiderThanItsColumns) {
    struct Case {
        const char* scenario;
        bool outputPage;
    };
    // FacetC has no row for the output page because it stays on the mixer page, as
    // OutputPageOnlyOnTheLargerInterface checks.
    for (const auto& c : {Case{"FacetC", false}, Case{"Chorale2+Chorale2", false}, Case{"Chorale2+Chorale2", true}}) {
        SCOPED_TRACE(std::string(c.scenario) + (c.outputPage ? " output page" : " mixer page"));
        launch(c.scenario);
        if (c.outputPage) vc()->primarySelectIOView();
        settle();
        const auto frame = primary().frame();
        primary().setFrame({frame.x(), frame.y(), 8000, frame.height()}, true);
        settle();
        const auto& content = surface();
        // The cast gives both branches the same base type, so the reference binds to the page
        // itself whichever is chosen.
        const auto& page = c.outputPage ? static_cast<const appkit::View&>(*content.ioView) : *content.mixerView;
        const double shown = c.outputPage ? content.ioView->cV->frame().width() : content.mixerView->cV->frame().width();
        EXPECT_LT(primary().frame().width(), 8000);
        EXPECT_LE(page.frame().width(), shown + 0.5) << "an empty band beside the strips";
        EXPECT_EQ(primary().maxSize().width, primary().frame().width());
        EXPECT_GE(primary().frame().width(), primary().minSize().width);
        quit();
    }
}

TEST_F(WindowStateTest, SidebarKeysHoldTheHiddenFlag) {
    launch("FacetC");
    auto& c = *vc();
    // These keys read the opposite of their names: a stored true hides the column, clears its menu
    // mark and releases its button, and false shows it. Anyone who writes or reads them must keep
    // this sense, or saved layouts come back inverted.
    c.recallWindowsOnScreen({{"systemSidebarVisible", true}, {"deviceSidebarVisible", true}});
    EXPECT_TRUE(surface().systemSidebar->isHidden());
    EXPECT_TRUE(surface().mixerSettingsView->isHidden());
    EXPECT_EQ(menuState("View", "System Settings"), 0);
    EXPECT_EQ(menuState("View", "Device Settings"), 0);
    EXPECT_FALSE(c.systemSidebarButton->state());
    EXPECT_FALSE(c.deviceSettingsButton->state());
    c.recallWindowsOnScreen({{"systemSidebarVisible", false}});
    EXPECT_FALSE(surface().systemSidebar->isHidden());
    EXPECT_EQ(menuState("View", "System Settings"), 1);
    EXPECT_TRUE(c.systemSidebarButton->state());
}

TEST_F(WindowStateTest, OutputPageOnlyOnTheLargerInterface) {
    launch("FacetC");
    // The request for the output page is ignored here, and the toolbar button has to agree with
    // the page that stays.
    vc()->recallWindowsOnScreen({{"mixerViewActive", false}});
    EXPECT_TRUE(vc()->primaryIsShowingMixer());
    EXPECT_TRUE(vc()->mixerViewButton->state());
    quit();

    launch("Chorale2");
    auto& c = *vc();
    c.recallWindowsOnScreen({{"mixerViewActive", false}});
    EXPECT_FALSE(c.primaryIsShowingMixer());
    EXPECT_FALSE(surface().channelSidebar->ioSidebar->isHidden());
    EXPECT_EQ(menuState("View", "Output View"), 1);
    EXPECT_EQ(menuState("View", "Mixer View"), 0);
    EXPECT_TRUE(c.ioViewButton->state());
    EXPECT_FALSE(c.mixerViewButton->state());
    c.recallWindowsOnScreen({{"mixerViewActive", true}});
    EXPECT_TRUE(c.primaryIsShowingMixer());
    EXPECT_EQ(menuState("View", "Mixer View"), 1);
}

TEST_F(WindowStateTest, ScrollPointsNeedBothCoordinates) {
    launch("FacetC");
    auto& page = *surface().mixerView;
    // A page can scroll only as far as its content overflows. Without more than 40 points to
    // spare, the 40 asked for below could not be reached and the test would say nothing.
    ASSERT_GT(page.documentView()->frame().width(), page.contentView()->frame().width() + 40);
    vc()->recallWindowsOnScreen({{"mixerScrollPointX", 40.0}});
    EXPECT_EQ(page.contentView()->bounds().origin, (appkit::Point{0, 0}));
    // X is stored as a real and Y as an integer, and both count as numbers; with the pair
    // complete, the zero is a real coordinate and not a missing one.
    vc()->recallWindowsOnScreen({{"mixerScrollPointX", 40.0}, {"mixerScrollPointY", 0}});
    EXPECT_EQ(page.contentView()->bounds().origin, (appkit::Point{40, 0}));
}

TEST_F(WindowStateTest, EssentialsOnTop) {
    launch("FacetC");
    auto& c = *vc();
    // It takes a Boolean to change the level: the integer 1 given for this key in the
    // malformed-values test left it as it was.
    c.recallWindowsOnScreen({{"essentialsOnTop", true}});
    EXPECT_EQ(c.essentialsWindow->level(), 4);
    EXPECT_EQ(menuItem("Zelmar Control", "Preferences...")->submenu()->itemWithTitle("Keep Essentials Window On Top")->state(),
              appkit::ControlState::On);
    c.recallWindowsOnScreen({{"essentialsOnTop", false}});
    EXPECT_EQ(c.essentialsWindow->level(), 0);
}

// ---- Devices that leave --------------------------------------------------------------------------

TEST_F(WindowStateTest, RemovedUnitsLoseTheirCallbacksAndTheUnitThatRemainsKeepsItsOwn) {
    launch("FacetA+FacetB");
    ASSERT_EQ(audioDevices.size(), 2u);
    // Copied out before the unplug, since index 1 is gone once the list shrinks to one unit, and
    // its monitors are still needed afterwards.
    const auto removed = audioDevices[1];
    int dropped = 0, kept = 0;
    // Callbacks are registered under a name, and removal drops them by that name. Each of the
    // three monitors gets one under each name, so after one notification each the counts must be 0
    // for "FacetControl" and 3 for "Elsewhere".
    for (const auto& m : {removed->hp1Monitor(), removed->hp2Monitor(), removed->mainOut()}) {
        m->addChangeNotificationMute("FacetControl", [&dropped] { ++dropped; });
        m->addChangeNotificationMute("Elsewhere", [&kept] { ++kept; });
    }
    // Both units sit under the first system device, and the second unit ID there belongs to
    // audioDevices[1].
    ASSERT_TRUE(emulator->unplugUnit(emulator->unitIDs(emulator->systemDevices().front()).at(1)));
    settle();
    ASSERT_EQ(audioDevices.size(), 1u);
    // The unit is gone and reports nothing by itself, so its listeners are called by hand to see
    // which are left.
    for (const auto& m : {removed->hp1Monitor(), removed->hp2Monitor(), removed->mainOut()}) m->notifyMuteListeners();
    settle();
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(kept, 3);

    // The system's talkback and peak-clear objects, shared with the unit that remains, lost their
    // callbacks with the removed unit and got them back from the rebuild.
    auto talkback = audioDevices.front()->talkBackOn();
    const auto& inner = *talkback->theUInt32Property();
    auto owner = inner.owner();
    // The change comes from the unit's side, not from a click, so the button can only follow if
    // its callback is registered again. The same owner serves the peak-clear flag further down, as
    // both belong to the system.
    ASSERT_TRUE(emulator->changeFromUnit(owner->audioObjectID(),
                                         owner->audioObjectPropertyAddress(inner.selector(), inner.scope(), inner.element()),
                                         emulator::EmulatedValue::u32(1)));
    settle();
    EXPECT_TRUE(vc()->talkbackButton->isPressed());

    auto& meter = audioDevices.front()->inputChannels().front()->metering();
    // Set directly, so that there is an over mark for the flag to clear.
    meter.setOver(true);
    auto clear = audioDevices.front()->clearPeakOverMeters();
    const auto& flag = *clear->theUInt32Property();
    ASSERT_TRUE(flag.value());
    // Writes whichever value the flag does not hold, 1 over 0 or 0 over anything else. It is the
    // change that has to reach the callback, so repeating the present value would prove nothing.
    ASSERT_TRUE(emulator->changeFromUnit(owner->audioObjectID(),
                                         owner->audioObjectPropertyAddress(flag.selector(), flag.scope(), flag.element()),
                                         emulator::EmulatedValue::u32(*flag.value() ? 0 : 1)));
    settle();
    EXPECT_FALSE(meter.over());
}

// ---- The reload offer --------------------------------------------------------------------------

class ReloadOfferTest : public WindowStateTest {
protected:
    // A current snapshot holding the unit's own model data.
    void openSnapshot() {
        // Fills in all that the reload offer looks for: a path, a name and model data. It needs a
        // launched app, because the data comes from the first unit, which makes it compatible by
        // construction. Calling it again restores whatever a test has removed.
        manager().currentSnapshotPath = folder / "Evening.zmr";
        manager().sessionName = "Evening";
        manager().masterDictionary.set(manager().modelDictKey, *audioDevices.front()->snapShot()->value());
    }
};

TEST_F(ReloadOfferTest, AsksWithTheExactAlertAndNoLeavesSnapshotMode) {
    launch("FacetC");
    openSnapshot();
    // Gives the title a snapshot name and an unsaved mark, so that the plain title checked at the
    // end shows a real reset.
    vc()->setWindowTitle("Evening*");
    appkit::ScriptedModalResponder answers;
    // The answer is queued before the dialog opens, because the call that shows it does not return
    // until a button has been pressed.
    answers.press("No");
    vc()->snapshotWasOpenDialog();
    ASSERT_EQ(answers.alerts().size(), 1u);
    const auto& alert = answers.alerts().front();
    EXPECT_EQ(alert.messageText, "You previously had a snapshot open. Do you want to reload that snapshot?");
    EXPECT_EQ(alert.informativeText, "Reloading it will discard any unsaved changes.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(alert.style, appkit::AlertStyle::Warning);
    EXPECT_FALSE(manager().sessionName);
    EXPECT_FALSE(manager().currentSnapshotPath);
    // No snapshot is open any more, so the titles name none (quitting asks nothing to save).
    EXPECT_EQ(vc()->mainWindowTitle->string(), "Zelmar Control");
    EXPECT_EQ(vc()->essentialsWindow->titleText->string(), "Zelmar Control");
}

TEST_F(ReloadOfferTest, YesRecallsTheSnapshot) {
    launch("FacetC");
    openSnapshot();
    // Cleared so that finding "Evening" again can only come from the recall; the path stays, as
    // the offer needs it.
    manager().sessionName.reset();
    appkit::ScriptedModalResponder answers;
    answers.press("Yes");
    vc()->snapshotWasOpenDialog();
    ASSERT_EQ(answers.alerts().size(), 1u);
    EXPECT_EQ(manager().sessionName, "Evening");
    EXPECT_TRUE(manager().currentSnapshotPath);
}

TEST_F(ReloadOfferTest, NoOfferAfterALaunchFromAFileOrWithoutACompatibleSnapshot) {
    launch("FacetC");
    // No answer is queued, and the one check for alerts near the end covers all four calls.
    appkit::ScriptedModalResponder answers;
    // Launched from a file: nothing offered, the flag cleared.
    openSnapshot();
    // The snapshot is complete at this point, so the flag alone holds back the offer.
    GLOBALlaunchedFromSnapshotFile = true;
    vc()->snapshotWasOpenDialog();
    // The clearing also matters for the calls below: a flag still set would silence them and hide
    // whether their own missing part does.
    EXPECT_FALSE(GLOBALlaunchedFromSnapshotFile);
    // No path, no model data, or model data of another system: nothing offered either.
    manager().currentSnapshotPath.reset();
    vc()->snapshotWasOpenDialog();
    // Restores the path before the model data goes, so that each case lacks one thing only.
    openSnapshot();
    manager().masterDictionary.remove(manager().modelDictKey);
    vc()->snapshotWasOpenDialog();
    openSnapshot();
    manager().masterDictionary.set(manager().modelDictKey, PlistDictionary{{"model", "something else"}});
    vc()->snapshotWasOpenDialog();
    EXPECT_TRUE(answers.alerts().empty());
    // Making no offer differs from answering No: the snapshot's name is left in place.
    EXPECT_EQ(manager().sessionName, "Evening");
}

}  // namespace
}  // namespace zelmar::test

/*
 * Launches the program on an emulated scenario, sends it menu commands, toolbar clicks and mouse
 * events, and compares the window visibility, menu marks, button states and device values that
 * follow. A test calls launch first, since the controller, the menu bar and the device list come
 * from there. Calls to the snapshot manager end in the recorder that the base fixture installs, so
 * tests clear its list before the step they count. Delayed effects, such as the tooltip's timeout,
 * need settle, which moves virtual time.
 */
#include <cmath>
#include <limits>

#include "catalogue/DeviceSelectors.h"
#include "control/access/HoverHelpContentManager.h"
#include "control/shell/tests/RecordingSnapshotManager.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/MonitorControl.h"
#include "emulator/HALCallLog.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/appkit/ModalBackend.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessTask.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

// Adds a one-string picture of the shell's state and shortcuts for menu commands to the base
// fixture. state and preferenceItem read the running program, so launch has to come before them.
class ShellCommandTest : public AppFixture {
protected:
    // The reference cast throws std::bad_cast when a manager of another type is installed, so this
    // works only while the recorder is in place.
    RecordingSnapshotManager& manager() { return dynamic_cast<RecordingSnapshotManager&>(*snapshotManager()); }
    // Everything a command may change: every menu mark, the windows shown and the toolbar.
    std::string state() {
        // Everything goes into one string, so a single comparison covers it all and a failure
        // prints both pictures. A visible window titled T at level 0 adds "T+0 ", a hidden one at
        // level 4 adds "T-4 ".
        std::string s;
        for (const auto& top : appkit::Application::shared().mainMenu()->items())
            for (const auto& item : top->submenu()->items()) {
                s += item->title() + "=" + std::to_string(static_cast<int>(item->state())) + " ";
                if (item->hasSubmenu())
                    for (const auto& sub : item->submenu()->items())
                        s += sub->title() + "=" + std::to_string(static_cast<int>(sub->state())) + " ";
            }
        auto& c = *vc();
        for (appkit::Window* w : std::vector<appkit::Window*>{c.primaryWindow.get(), c.essentialsWindow.get(),
                                                             c.remoteWindow.get(), c.hoverHelpWindow.get(),
                                                             c.aboutWindow.get(), c.snapshotsWindow.get()})
            s += w->title() + (w->isVisible() ? "+" : "-") + std::to_string(w->level()) + " ";
        for (const auto& b : c.toolbarButtons()) s += b->state() ? "1" : "0";
        // For the two side views a capital letter means hidden.
        s += surface().systemSidebar->isHidden() ? "S" : "s";
        s += surface().mixerSettingsView->isHidden() ? "D" : "d";
        return s;
    }
    // Precondition: the menu holds a Preferences... item with a submenu, as both are dereferenced
    // without a check.
    std::shared_ptr<appkit::MenuItem> preferenceItem(const std::string& title) {
        return menuItem("Zelmar Control", "Preferences...")->submenu()->itemWithTitle(title);
    }
    // The item's own menu performs the action. Its answer is dropped, so a command that nothing
    // takes shows only as unchanged state.
    void send(const std::shared_ptr<appkit::MenuItem>& item) { item->menu()->performActionForItem(item); }
};

TEST_F(ShellCommandTest, CommandsThatNeedDevicesDoNothingWithoutThem) {
    launch("none");
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"View", "System Settings"}, {"View", "Device Settings"}, {"Window", "Essentials"},
        {"Window", "Hover Help"},     {"Help", "Hover Help"},      {"Window", "Remote"}};
    // Taken once, before the first command, so small changes cannot add up unseen from one command
    // to the next.
    const auto before = state();
    for (const auto& [menu, title] : commands) {
        send(menuItem(menu, title));
        EXPECT_EQ(state(), before) << menu << " " << title;
    }
    for (const auto& title : {"Auto Launch", "Keep Essentials Window On Top"}) {
        send(preferenceItem(title));
        EXPECT_EQ(state(), before) << title;
    }
    // These two go to the delegate directly, so the result does not depend on what the View menu
    // offers without devices.
    delegate->primaryShowMixerView(nullptr);
    delegate->primaryShowIOView(nullptr);
    EXPECT_EQ(state(), before);
}

TEST_F(ShellCommandTest, SidebarCommandsToggleSidebarMarkAndButtonTogether) {
    launch("FacetC");
    auto& c = *vc();
    // Each row ties a menu title to the view it hides and the toolbar button that mirrors it. Both
    // views start out shown, so the first send hides and the second shows again.
    for (const auto& [title, view, button] :
         std::vector<std::tuple<std::string, appkit::View*, CustomImageButton*>>{
             {"System Settings", surface().systemSidebar.get(), c.systemSidebarButton.get()},
             {"Device Settings", surface().mixerSettingsView.get(), c.deviceSettingsButton.get()}}) {
        // Cleared in each round, so the single dirty check counted below belongs to this round's
        // first send.
        manager().calls.clear();
        const auto pageBefore = surface().mixerView->frame();
        send(menuItem("View", title));
        EXPECT_TRUE(view->isHidden()) << title;
        EXPECT_EQ(menuState("View", title), 0);
        EXPECT_FALSE(button->state());
        // Hiding either view moves the mixer page to the left. The main loop is not run in
        // between, so the new layout has to be in place without another turn of it.
        EXPECT_LT(surface().mixerView->frame().x(), pageBefore.x()) << "laid out again";
        EXPECT_EQ(manager().count("checkDirtyGUISnapshot"), 1u);
        send(menuItem("View", title));
        EXPECT_FALSE(view->isHidden());
        EXPECT_EQ(menuState("View", title), 1);
        EXPECT_TRUE(button->state());
        // Showing the view again must give back the exact frame, not merely move the page to the
        // right.
        EXPECT_EQ(surface().mixerView->frame(), pageBefore);
    }
}

TEST_F(ShellCommandTest, OutputViewOnlyOnTheLargerInterface) {
    launch("FacetC");
    const auto before = state();
    // With one Facet C there is no output page to switch to, so the request must leave marks,
    // windows and buttons as they were.
    delegate->primaryShowIOView(nullptr);
    EXPECT_EQ(state(), before);
}

TEST_F(ShellCommandTest, OutputViewSwapsPagesMarksAndButtonsOnChorale) {
    launch("Chorale2");
    send(menuItem("View", "Output View"));
    // The pages exclude each other, so the mark and button of one must go off as those of the
    // other go on.
    EXPECT_FALSE(vc()->primaryIsShowingMixer());
    EXPECT_EQ(menuState("View", "Output View"), 1);
    EXPECT_EQ(menuState("View", "Mixer View"), 0);
    EXPECT_TRUE(vc()->ioViewButton->state());
    EXPECT_FALSE(vc()->mixerViewButton->state());
    send(menuItem("View", "Mixer View"));
    EXPECT_TRUE(vc()->primaryIsShowingMixer());
    EXPECT_EQ(menuState("View", "Mixer View"), 1);
    EXPECT_TRUE(vc()->mixerViewButton->state());
}

TEST_F(ShellCommandTest, WindowCommandsShowTheirWindowsAndMarks) {
    launch("FacetC");
    auto& c = *vc();
    // The mark follows the window's level: 4 goes with On and 0 with Off. The second send restores
    // the ordinary level for the rest of the test.
    auto onTop = preferenceItem("Keep Essentials Window On Top");
    send(onTop);
    EXPECT_EQ(c.essentialsWindow->level(), 4);
    EXPECT_EQ(onTop->state(), appkit::ControlState::On);
    send(onTop);
    EXPECT_EQ(c.essentialsWindow->level(), 0);
    EXPECT_EQ(onTop->state(), appkit::ControlState::Off);

    // Hover Help stands in two menus. Each round sends it through one and also checks the mark in
    // the other, then closes the window so that the next round starts from the same state.
    for (const auto& [menu, other] : {std::pair{"Window", "Help"}, std::pair{"Help", "Window"}}) {
        send(menuItem(menu, "Hover Help"));
        EXPECT_TRUE(c.hoverHelpWindow->isVisible()) << menu;
        EXPECT_EQ(menuState(menu, "Hover Help"), 1);
        EXPECT_EQ(menuState(other, "Hover Help"), 1);
        EXPECT_TRUE(c.helpWindowButton->state());
        EXPECT_TRUE(c.hoverHelpManager->isMonitoring);
        send(menuItem(menu, "Hover Help"));
        EXPECT_FALSE(c.hoverHelpWindow->isVisible());
        EXPECT_FALSE(c.hoverHelpManager->isMonitoring);
    }

    // Hidden first, so that its visibility afterwards can only come from the menu item.
    c.displayPrimaryWindow(false);
    send(menuItem("Window", "Primary"));
    EXPECT_TRUE(primary().isVisible());
    EXPECT_EQ(menuState("Window", "Primary"), 1);

    send(menuItem("Zelmar Control", "About Zelmar Control"));
    EXPECT_TRUE(c.aboutWindow->isVisible());
    EXPECT_EQ(c.aboutWindow->windowSystemTitle(), "About Zelmar Control") << "the desktop's name for it";
    EXPECT_EQ(menuState("Zelmar Control", "About Zelmar Control"), 1);
    // Closed through the window rather than by a command, so the mark has to follow the window
    // itself.
    c.aboutWindow->performClose();
    EXPECT_EQ(menuState("Zelmar Control", "About Zelmar Control"), 0);

    send(menuItem("Window", "Essentials"));
    EXPECT_TRUE(c.essentialsWindow->isVisible());
    EXPECT_TRUE(c.essentialsButton->state());
    EXPECT_EQ(menuState("Window", "Essentials"), 1);
    send(menuItem("Window", "Remote"));
    EXPECT_TRUE(c.remoteWindow->isVisible());
    EXPECT_TRUE(c.remoteButton->state());

    send(menuItem("File", "Open Snapshot Template"));
    // Being the key window is asked for, which is more than being visible: the window must also
    // take the keyboard.
    EXPECT_TRUE(c.snapshotsWindow->isKeyWindow());
}

TEST_F(ShellCommandTest, HelpItemsOpenPagesAndTheUpdater) {
    launch("none");
    // Declared before the scope that refers to it. Locals are destroyed in reverse order, so the
    // scope ends while the runner still exists.
    platform::RecordingTaskRunner runner;
    platform::ScopedTaskRunner scoped(runner);
    send(menuItem("Help", "Firmware Updater"));
    send(menuItem("Help", "Facet Support Online"));
    send(menuItem("Help", "Chorale Support Online"));
    ASSERT_EQ(runner.requests.size(), 3u);
    // Only part of the path is compared, so the folder in front of the program's name does not
    // matter.
    EXPECT_NE(runner.requests[0].executable.find("zelmar-firmware-updater"), std::string::npos);
    EXPECT_EQ(runner.requests[1].executable, "xdg-open");
    EXPECT_EQ(runner.requests[1].arguments, std::vector<std::string>{"https://www.example.com/support/facet"});
    EXPECT_EQ(runner.requests[2].arguments, std::vector<std::string>{"https://www.example.com/support/chorale"});
}

TEST_F(ShellCommandTest, SnapshotPanelsReachTheManagerOnlyWhenAFileIsChosen) {
    launch("FacetC");
    appkit::ScriptedModalResponder panels;
    // The answers are used in order: the first Open Snapshot and Save As are cancelled, the second
    // pair gets a.zmr and b.zmr.
    panels.cancelPanel().cancelPanel().choosePath("/tmp/a.zmr").choosePath("/tmp/b.zmr");
    manager().calls.clear();
    send(menuItem("File", "Open Snapshot"));
    send(menuItem("File", "Save As"));
    EXPECT_TRUE(manager().calls.empty());
    send(menuItem("File", "Open Snapshot"));
    send(menuItem("File", "Save As"));
    EXPECT_EQ(manager().calls, (std::vector<std::string>{"loadSnapshotFromFile /tmp/a.zmr",
                                                         "saveSnapshotToFile /tmp/b.zmr"}));
    // Save... brings no path along: the bare call reaches the manager, and the scripted answers
    // are used up by now.
    send(menuItem("File", "Save..."));
    EXPECT_EQ(manager().calls.back(), "saveSnapshot");
}

// ---- Toolbar -------------------------------------------------------------------------------------

class ToolbarTest : public ShellCommandTest {
protected:
    // A click as the window delivers it: press and release inside the button.
    void click(CustomButton& button, uint64_t flags = 0) {
        // Converting to a null view gives window coordinates, which is what the event needs.
        const auto centre = button.convertRectToView(button.bounds(), nullptr);
        const appkit::Point p{centre.midX(), centre.midY()};
        // The qualification is needed because the click declared here hides the base class's
        // function of the same name.
        ToolkitTest::click(primary(), p, flags);
    }
};

TEST_F(ToolbarTest, WindowAndSidebarButtonsKeepWindowMarkAndButtonInStep) {
    launch("FacetC");
    auto& c = *vc();
    click(*c.essentialsButton);
    EXPECT_TRUE(c.essentialsWindow->isVisible());
    EXPECT_EQ(menuState("Window", "Essentials"), 1);
    // The window just opened may have become key and come to the front. Bringing the primary
    // window back makes the next click an ordinary one in the key window.
    primary().makeKeyAndOrderFront();
    click(*c.essentialsButton);
    EXPECT_FALSE(c.essentialsWindow->isVisible());
    EXPECT_EQ(menuState("Window", "Essentials"), 0);

    click(*c.systemSidebarButton);
    EXPECT_TRUE(surface().systemSidebar->isHidden());
    EXPECT_EQ(menuState("View", "System Settings"), 0);
    click(*c.systemSidebarButton);
    EXPECT_FALSE(surface().systemSidebar->isHidden());
    EXPECT_EQ(menuState("View", "System Settings"), 1);

    click(*c.remoteButton);
    EXPECT_TRUE(c.remoteWindow->isVisible());
    EXPECT_EQ(menuState("Window", "Remote"), 1);
    primary().makeKeyAndOrderFront();
    click(*c.helpWindowButton);
    EXPECT_TRUE(c.hoverHelpWindow->isVisible());
    EXPECT_EQ(menuState("Help", "Hover Help"), 1);
}

TEST_F(ToolbarTest, ClearMetersFlipsThePeakClearPropertyEachTime) {
    launch("FacetC");
    auto clear = audioDevices.front()->clearPeakOverMeters();
    ASSERT_TRUE(clear->value());
    // The starting value decides what is expected: from 1 the two clicks write 0 and then 1, from
    // 0 they write 1 and then 0.
    const bool first = *clear->value();
    // Drops the writes made during launch, so only those of the two clicks are counted.
    emulator->log().clear();
    click(*vc()->clearMetersButton);
    click(*vc()->clearMetersButton);
    const auto writes = emulator->log().calls(emulator::HALCall::Op::Set, cat::kClearPeakOverMeters);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(platform::fromBytes<uint32_t>(writes[0].bytes), std::optional<uint32_t>(first ? 0 : 1));
    EXPECT_EQ(platform::fromBytes<uint32_t>(writes[1].bytes), std::optional<uint32_t>(first ? 1 : 0));
    EXPECT_FALSE(vc()->clearMetersButton->state());
}

TEST_F(ToolbarTest, MuteAllMutesEveryMonitorAndNeverUnmutes) {
    launch("FacetC,FacetA");
    auto& button = *vc()->muteOuputButton;
    // Every monitor the unit has (a Facet A has no second headphone output) ends up muted.
    auto everyMonitorMuted = [] {
        int muted = 0;
        for (const auto& d : audioDevices)
            for (const auto& m : {d->hp1Monitor(), d->hp2Monitor(), d->mainOut()}) {
                if (!m->mute()) continue;
                if (!*m->mute()) return false;
                ++muted;
            }
        // The count keeps the check from passing because monitors are missing: three on the Facet
        // C and two on the Facet A make 5.
        return muted >= 5;
    };
    // At least one monitor must start unmuted, otherwise the first click would prove nothing.
    ASSERT_FALSE(everyMonitorMuted());
    click(button);
    settle();
    EXPECT_TRUE(everyMonitorMuted());
    EXPECT_TRUE(button.state());
    // A plain toggle would unmute here. The button is already on, and a second click must leave it
    // and the monitors so.
    click(button);
    settle();
    EXPECT_TRUE(everyMonitorMuted());
    EXPECT_TRUE(button.state());
}

TEST_F(ToolbarTest, TalkbackMomentaryLatchedAndRefused) {
    launch("FacetC");
    auto& button = *vc()->talkbackButton;
    auto talkback = audioDevices.front()->talkBackOn();
    const auto centre = button.convertRectToView(button.bounds(), nullptr);
    const appkit::Point p{centre.midX(), centre.midY()};
    // Press and release are sent separately, because momentary talkback differs between the two
    // and a whole click would hide that.
    auto press = [&](uint64_t flags) { ToolkitTest::send(primary(), EventType::LeftMouseDown, p, flags); };
    auto release = [&](uint64_t flags) { ToolkitTest::send(primary(), EventType::LeftMouseUp, p, flags); };
    namespace M = appkit::ModifierFlags;

    // Without a modifier talkback is on only while the button is held.
    press(0);
    EXPECT_EQ(talkback->value(), true);
    release(0);
    EXPECT_EQ(talkback->value(), false);
    // With Command held, a click latches talkback: it stays on after the release, and a second
    // such click turns it off.
    press(M::Command);
    release(M::Command);
    EXPECT_EQ(talkback->value(), true);
    EXPECT_TRUE(button.canToggle && button.state());
    press(M::Command);
    release(M::Command);
    EXPECT_EQ(talkback->value(), false);
    // Latches once more, then presses plainly: talkback stays on during the press, and the plain
    // release ends the latch.
    press(M::Command);
    release(M::Command);
    press(0);
    EXPECT_EQ(talkback->value(), true);
    release(0);
    EXPECT_EQ(talkback->value(), false);

    // The unit refuses: the button shows talkback off, as the unit holds it.
    auto owner = talkback->owner();
    // The refusal is set for this one property address on its owner. Talkback is off at this
    // point, so off is the value the button has to fall back to.
    emulator->refuseWrites(owner->audioObjectID(),
                           owner->audioObjectPropertyAddress(talkback->selector(), talkback->scope(), talkback->element()));
    press(M::Command);
    release(M::Command);
    EXPECT_EQ(talkback->value(), false);
    EXPECT_FALSE(button.state());
    EXPECT_FALSE(button.isPressed());
}

// ---- About box, hover-help panel, tooltip ---------------------------------------------------------

TEST_F(ShellCommandTest, AboutBoxFollowsDevicesAndTheirOfflineFlag) {
    // The plus sign joins two units into one system, and each unit still has its own entry in
    // audioDevices.
    launch("FacetA+FacetB");
    auto& about = *vc()->aboutWindow->aboutView;
    ASSERT_EQ(audioDevices.size(), 2u);
    EXPECT_FALSE(about.unitA->isHidden());
    EXPECT_FALSE(about.uidLabelA->isHidden());
    EXPECT_EQ(about.unitA->string(), "Unit: " + audioDevices[0]->friendlyName(false));
    // rfind with position 0 finds the text only at the very start, so this checks the prefix and
    // leaves the version after it open.
    EXPECT_EQ(about.driverLabel->string().rfind("Driver Version: ", 0), 0u);
    EXPECT_EQ(about.hardwareLabelB->string().rfind("Hardware Rev: ", 0), 0u);
    // The versions read as the firmware updater shows them: main firmware long, FPGA short.
    EXPECT_EQ(about.firmwareLabelA->string(), "Main Firmware: 1.9.4");
    EXPECT_EQ(about.FPGALabelA->string(), "FPGA Firmware: 31");

    // The offline flag belongs to the single unit, and its object ID is available only through the
    // subdevice type. Entry 1 is the unit shown in the B labels.
    auto unit = std::dynamic_pointer_cast<AudioSubDevice>(audioDevices[1]);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(emulator->setUnitOffline(unit->unitObjectID(), true));
    settle();
    EXPECT_EQ(about.hardwareLabelB->string(), "Offline");
    EXPECT_TRUE(about.firmwareLabelB->isHidden());
    EXPECT_TRUE(about.FPGALabelB->isHidden());
    EXPECT_TRUE(about.uidLabelB->isHidden());
    // An offline unit keeps its name on show. Only its details go, and the hardware label carries
    // the word instead.
    EXPECT_FALSE(about.unitB->isHidden());
    ASSERT_TRUE(emulator->setUnitOffline(unit->unitObjectID(), false));
    settle();
    EXPECT_FALSE(about.uidLabelB->isHidden());

    for (auto system : emulator->systemDevices()) emulator->unplugDevice(system);
    settle();
    // Asked for explicitly, unlike the offline changes above, which reach the labels after settle
    // alone.
    about.refreshContent();
    EXPECT_EQ(about.driverLabel->string(), "No Devices");
    EXPECT_TRUE(about.unitA->isHidden());
    EXPECT_TRUE(about.unitB->isHidden());
}

TEST_F(ShellCommandTest, OneUnitHidesTheSecondBlockAndKeysReachTheController) {
    launch("FacetC");
    auto& about = *vc()->aboutWindow->aboutView;
    EXPECT_FALSE(about.firmwareLabelA->isHidden());
    for (const auto& l : {about.unitB, about.hardwareLabelB, about.firmwareLabelB, about.FPGALabelB, about.uidLabelB})
        EXPECT_TRUE(l->isHidden());
    // The expected version is read from the same bundle dictionary, so a new version number does
    // not break the test.
    EXPECT_EQ(about.softwareLabel->string(),
              "App Software Version: " + *platform::Bundle::main().infoDictionary().find("CFBundleVersion")->string());
    // The drawing operations are recorded and the separators picked out as fills of height 1. Both
    // are drawn with one unit too, at y 100 and 250, from x 150 to 380.
    auto record = about.record();
    std::vector<appkit::Rect> rules;
    for (const auto& op : record->operations())
        if (op.op == "fillRect" && op.rect.height() == 1) rules.push_back(op.rect);
    EXPECT_EQ(rules, (std::vector<appkit::Rect>{{150, 100, 230, 1}, {150, 250, 230, 1}}));
}

TEST_F(ShellCommandTest, HoverHelpCloseButtonUndoesEverything) {
    launch("FacetC");
    auto& c = *vc();
    auto& view = *c.hoverHelpWindow->hoverHelpView;
    c.displayHoverHelpWindow(true);
    view.layout();
    EXPECT_EQ(view.hoverHelpWindowTitle->frame().y(), 0);
    EXPECT_EQ(view.hoverHelpWindowTitle->frame().midX(), view.frame().width() * 0.5);
    EXPECT_EQ(view.helpDisplayTitle->frame().x(), 20);
    EXPECT_EQ(view.helpDisplayText->frame().origin, (appkit::Point{20, 72}));
    EXPECT_EQ(view.helpDisplayText->frame().width(), 280);

    manager().calls.clear();
    // Shared ownership, because the handler below stays in the button after this function's locals
    // are gone.
    auto clicks = std::make_shared<int>(0);
    // Wraps the existing handler to count its runs. The capture copies the old handler before the
    // assignment replaces it, so the button still works as before.
    c.helpWindowButton->onClick = [clicks, owner = c.helpWindowButton->onClick](CustomButton& b) {
        ++*clicks;
        if (owner) owner(b);
    };
    view.closeButton->setNotify(true);  // as a click tells it
    EXPECT_FALSE(c.hoverHelpManager->isMonitoring);
    EXPECT_FALSE(c.helpWindowButton->state());
    // The toolbar button must go off without its click handler running, since the close button
    // already does the work.
    EXPECT_EQ(*clicks, 0);
    EXPECT_FALSE(c.hoverHelpWindow->isVisible());
    EXPECT_EQ(menuState("Window", "Hover Help"), 0);
    EXPECT_EQ(menuState("Help", "Hover Help"), 0);
    EXPECT_EQ(manager().count("checkDirtyGUISnapshot"), 1u);
}

TEST_F(ShellCommandTest, TooltipRoundsPlacesAndHidesAfterTheLastCall) {
    launch("FacetC");
    auto& c = *vc();
    auto control = std::make_shared<CustomNSView>(appkit::Rect{300, 200, 40, 100});
    // The control needs a place in the window before its bounds can be converted to screen
    // coordinates.
    c.view()->addSubview(control);
    const auto s = primary().convertRectToScreen(control->convertRectToView(control->bounds(), nullptr));
    c.showTooltip(-12.34, *control, 1);
    auto& tip = *c.tooltipWindow;
    EXPECT_TRUE(tip.isVisible());
    EXPECT_DOUBLE_EQ(tip.tooltipView->label->doubleValue(), -12.3);
    // The tip starts 20 left of the control's centre and 10 above its top. This control is 40
    // wide, so that is its left edge.
    EXPECT_EQ(tip.frame().origin, (appkit::Point{s.midX() - 20, s.maxY() + 10}));
    // 3.25 is exact in binary, hence a true tie: it must round up to 3.3, where rounding half to
    // even would give 3.2.
    for (const double v : {3.25, 3.24}) {
        c.showTooltip(v, *control, 1);
        EXPECT_DOUBLE_EQ(tip.tooltipView->label->doubleValue(), v == 3.25 ? 3.3 : 3.2);
    }
    const double inf = std::numeric_limits<double>::infinity();
    c.showTooltip(inf, *control, 1);
    // Infinity has no decimal places to round, so the expected text comes from the label's own
    // formatter.
    EXPECT_EQ(tip.tooltipView->label->stringValue(), tip.tooltipView->label->myNumberFormatter->stringFromNumber(inf));

    // Ten calls 0.2 s apart span 2 s, longer than the tip stays up after one call, so each call
    // has to restart the delay.
    for (int i = 0; i < 10; ++i) {
        settle(0.2);
        c.showTooltip(1.0, *control, 1);
        ASSERT_TRUE(tip.isVisible()) << i;
    }
    // After the last call the tip is still there at 0.9 s and gone at 1.05 s, which brackets the
    // delay between the two.
    settle(0.9);
    EXPECT_TRUE(tip.isVisible());
    settle(0.15);
    EXPECT_FALSE(tip.isVisible());

    auto other = std::make_shared<CustomNSView>(appkit::Rect{600, 100, 40, 100});
    c.view()->addSubview(other);
    c.showTooltip(1.0, *control, 1);
    // The tip is still up for the first control, so this call has to move it rather than only show
    // it.
    c.showTooltip(2.0, *other, 1);
    const auto s2 = primary().convertRectToScreen(other->convertRectToView(other->bounds(), nullptr));
    EXPECT_EQ(tip.frame().origin, (appkit::Point{s2.midX() - 20, s2.maxY() + 10}));
}

}  // namespace
}  // namespace zelmar::test

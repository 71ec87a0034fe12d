/*
 * Runs the whole control program against emulated units and checks the remote window and the
 * sidebars where they sit in the main surface. Each test launches a set of units first, because
 * the views it reads through the view controller and surface belong to that launch. Two tests open
 * the remote window: one closes it in two ways and reads the recorded snapshot calls, the other
 * changes assignments from the unit's side and reads the menu texts. The last one compares sidebar
 * frames and visibility before and after page switches.
 */
#include "control/io/IoSidebar.h"
#include "control/mixer/MixerLabelView.h"
#include "control/settings/RemoteWindow.h"
#include "control/shell/tests/RecordingSnapshotManager.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/toolkit/CustomImageButton.h"
#include "device-model/AudioDevice.h"
#include "emulator/EmulatedValue.h"

namespace zelmar::test {
namespace {

// The settings views in their places in the running program.
using SettingsWindowTest = AppFixture;

// Closing the remote window by its close button or by any other way clears its menu item and
// toolbar button; only the close button compares the window state with the snapshot's.
TEST_F(SettingsWindowTest, ClosingTheRemoteWindow) {
    launch("Chorale2+Chorale2");
    auto& window = *vc()->remoteWindow;
    // The count below reads the recorder's call list, so the test stops here if the installed
    // manager is of another type and the cast gives null.
    auto manager = std::dynamic_pointer_cast<RecordingSnapshotManager>(snapshotManager());
    ASSERT_TRUE(manager);
    auto dirtyChecks = [&] {
        size_t n = 0;
        for (const auto& call : manager->calls) n += call == "checkDirtyGUISnapshot";
        return n;
    };
    // Each pass opens the window again, so the second starts from a shown window and a set menu
    // item, not from what the first left behind.
    for (bool closeButton : {true, false}) {
        SCOPED_TRACE(closeButton ? "close button" : "other");
        vc()->displayRemoteWindow(true);
        ASSERT_TRUE(window.isVisible());
        EXPECT_EQ(menuState("Window", "Remote"), 1);
        EXPECT_TRUE(vc()->remoteButton->state());
        EXPECT_EQ(window.frame().size, (appkit::Size{310, 518})) << "two front-panel sections";
        // Taken after opening, so a check recorded while the window opens is not counted against
        // the closing.
        const size_t before = dirtyChecks();
        if (closeButton) window.remoteView->closeButton->setNotify(true);
        else window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(menuState("Window", "Remote"), 0);
        EXPECT_FALSE(vc()->remoteButton->state());
        // Exact on both paths: one more check after the close button, none after a plain close.
        EXPECT_EQ(dirtyChecks(), before + (closeButton ? 1u : 0u));
    }
}

// An assignment the unit changes shows at once in the open remote window: a remote control's on the
// system, a front-panel button's on its unit.
TEST_F(SettingsWindowTest, TheOpenRemoteWindowShowsAssignmentsTheUnitChanges) {
    launch("Chorale2+Chorale2");
    vc()->displayRemoteWindow(true);
    auto& view = *vc()->remoteWindow->remoteView;
    ASSERT_TRUE(vc()->remoteWindow->isVisible());
    std::vector<ChoraleButtonView*> sections;
    for (const auto& v : view.subviews())
        if (auto* s = dynamic_cast<ChoraleButtonView*>(v.get())) sections.push_back(s);
    ASSERT_EQ(sections.size(), 2u);
    const auto unit = sections[1]->device;
    // Ties an assignment to the list that names its codes and the menu that shows it; `code` is an
    // index into that list.
    struct Case {
        std::shared_ptr<CoreAudioValueProperty<uint32_t>> assignment;
        std::shared_ptr<CoreAudioTripletProperty> list;
        CustomMenuButton& menu;
        uint32_t code;
    };
    for (const Case& c : {Case{unit->remoteButtonAssignment().at(8), unit->remoteButtonFunction(), *view.controlKnobButton, 15},
                          Case{unit->fpButtonAssignment().at(0), unit->fpButtonFunction(), *sections[1]->button_A, 6}}) {
        const auto names = c.list->selections();
        ASSERT_TRUE(names && c.code < names->size());
        // The menu must start on another name, or the final comparison would pass without any
        // update.
        ASSERT_NE(c.menu.buttonText(), (*names)[c.code]);
        // The address comes from the property's own owner, so the same steps serve both cases,
        // whichever object holds the assignment.
        auto owner = c.assignment->owner();
        ASSERT_TRUE(emulator->changeFromUnit(owner->audioObjectID(),
                                             owner->audioObjectPropertyAddress(c.assignment->selector(), c.assignment->scope(),
                                                                               c.assignment->element()),
                                             emulator::EmulatedValue::u32(c.code)));
        settle();
        EXPECT_EQ(c.menu.buttonText(), (*names)[c.code]);
    }
}

TEST_F(SettingsWindowTest, SidebarsFollowTheDeviceList) {
    launch("FacetA+FacetB");
    auto& s = surface();
    EXPECT_EQ(s.systemSidebar->statusLabel->string(), "Ready");
    ASSERT_EQ(s.mixerSettingsView->deviceSettingsViews.size(), 2u);
    EXPECT_EQ(s.mixerSettingsView->frame().width(), 130);
    // Two widths of 130, each followed by 1, put the left edge at 262.
    EXPECT_EQ(s.channelSidebar->frame().minX(), 130 + 1 + 130 + 1);
    EXPECT_EQ(s.channelSidebar->mixerSidebar->frame().height(), s.channelSidebar->frame().height());

    // Switching pages keeps the channel column's width and place.
    const auto place = s.channelSidebar->frame();
    // `place` is a copy taken before the switch, so both pages are compared with the original
    // frame.
    s.showIOView();
    EXPECT_EQ(s.channelSidebar->frame(), place);
    EXPECT_TRUE(s.channelSidebar->mixerSidebar->isHidden());
    EXPECT_FALSE(s.channelSidebar->ioSidebar->isHidden());
    s.showMixerView();
    EXPECT_EQ(s.channelSidebar->frame(), place);
    EXPECT_FALSE(s.channelSidebar->mixerSidebar->isHidden());
}

}  // namespace
}  // namespace zelmar::test

/*
 * Checks the remote control's assignment menus and the front-panel sections of the units against
 * emulated hardware. The menus list functions in an order of their own, so the tests keep apart a
 * row in the menu and the code that is written, which is the function's position in the device's
 * list. Picks are read back from the emulator's log; changes on the device reach the view after
 * drain(). Further tests cover short, long and missing lists, refused writes, offline units and
 * the case with no device.
 */
#include <algorithm>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/settings/RemoteView.h"
#include "control/settings/tests/SettingsTestSupport.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar::test {
namespace {

class RemoteViewTest : public SettingsFixture {
protected:
    // Fits tests that work with the device's own function names. Those that replace the names call
    // connect() themselves, because the new list has to be in place before populate() reads it.
    void show(const std::string& scenario) {
        connect(scenario);
        view = RemoteView::make({0, 0, 310, 218});
        view->populate();
        view->layout();
        drain();
        emulator->log().clear();
    }
    // ID and position differ on purpose: entry 2 is {102, "F2"}. A test that finds 2 in the log
    // thus knows that the position was written, not the ID.
    std::vector<emulator::Choice> functionNames(size_t count) {
        std::vector<emulator::Choice> out;
        for (uint32_t i = 0; i < count; ++i) out.push_back({100 + i, "F" + std::to_string(i)});
        return out;
    }
    // The codes a menu lists, read back from the titles "F<code>".
    static std::vector<int> codes(CustomMenuButton& button) {
        // Expects titles made by functionNames(); std::stoi throws on a title with no number after
        // its first character.
        std::vector<int> out;
        for (const auto& title : titles(button)) out.push_back(std::stoi(title.substr(1)));
        return out;
    }
    // The ASSERT leaves only this helper; the calling test carries on.
    void setRemoteNames(size_t count) {
        ASSERT_TRUE(emulator->setChoices(device(), systemAddress(cat::kRemoteButtonFunction), functionNames(count)));
        drain();
    }
    std::vector<HALCall> sets(uint32_t selector) { return emulator->log().calls(HALCall::Op::Set, selector); }
    // Returns the sections in subview order, which the tests use as unit order. The pointers
    // belong to the current view and end with it, so they must be fetched again after show().
    std::vector<ChoraleButtonView*> sections() {
        std::vector<ChoraleButtonView*> out;
        for (const auto& v : view->subviews())
            if (auto* s = dynamic_cast<ChoraleButtonView*>(v.get())) out.push_back(s);
        return out;
    }
    std::shared_ptr<RemoteView> view;
};

TEST_F(RemoteViewTest, EveryRemoteMenuListsTheFunctionsByThemeFromTheSystemsList) {
    connect("FacetA+FacetB");
    setRemoteNames(39);
    view = RemoteView::make({0, 0, 310, 218});
    view->populate();
    // The second run must replace the entries of the first; appended rows would show up as a list
    // twice as long.
    view->populate();
    const std::vector<int> order{0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 36, 37, 38, 35, 14, 15, 16,
                                 17, 18, 32, 19, 21, 22, 20, 33, 34, 23, 24, 25, 26, 27, 28, 29, 30, 1,  31};
    // Each position in lines() is the row that a line follows. Row 37 is code 1, so the last line
    // sets code 31 apart as the final row.
    for (const auto& button : view->buttons) {
        EXPECT_EQ(codes(*button), order);
        EXPECT_EQ(menu(*button)->lines(), (std::vector<int64_t>{0, 5, 8, 11, 17, 20, 28, 37}));
    }

    // The second row is code 2, written to element 4 of the system device (button A).
    emulator->log().clear();
    // Row 1 is code 2, because code 1 stands near the end of the menu. The write must carry 2.
    choose(*view->button_A, 1);
    auto s = sets(cat::kRemoteButtonAssignment);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].object, device());
    EXPECT_EQ(s[0].address.mElement, 4u);
    EXPECT_EQ(platform::fromBytes<uint32_t>(s[0].bytes), 2u);
}

TEST_F(RemoteViewTest, ShortOrMissingListsGiveOnlyTheEntriesThatExist) {
    connect("FacetC");
    setRemoteNames(20);
    view = RemoteView::make({0, 0, 310, 218});
    view->populate();
    // Codes from 20 up drop out and the others keep their relative order. The lines move with
    // them: the last one now follows row 18, which is code 19, and leaves code 1 alone at the end.
    // No line is left behind for the missing rows.
    EXPECT_EQ(codes(*view->controlKnobButton),
              (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1}));
    EXPECT_EQ(menu(*view->controlKnobButton)->lines(), (std::vector<int64_t>{0, 5, 8, 11, 13, 16, 18}));

    // A unit whose system is gone reaches no list: empty menus, no writes.
    audioDevices = {AudioSubDevice::make(unitID(0), nullptr, 0)};
    // The menus were full before this run, so it must empty them rather than leave the old
    // entries.
    view->populate();
    EXPECT_TRUE(menu(*view->button_1)->menuItems().empty());
    EXPECT_TRUE(menu(*view->button_1)->lines().empty());
}

TEST_F(RemoteViewTest, EqualNamesStoreTheFirstPosition) {
    connect("FacetC");
    auto names = functionNames(39);
    // Positions 19 and 20 now both carry the name "F19". A pick is resolved by name, and the first
    // match in the device's list gives 19.
    names[20].name = names[19].name;
    ASSERT_TRUE(emulator->setChoices(device(), systemAddress(cat::kRemoteButtonFunction), names));
    drain();
    view = RemoteView::make({0, 0, 310, 218});
    view->populate();
    emulator->log().clear();
    menu(*view->button_2)->selectItemWithTitle("F19");
    choose(*view->button_2, menu(*view->button_2)->selectedIndex());
    EXPECT_EQ(written(cat::kRemoteButtonAssignment), std::vector<uint32_t>{19});
}

TEST_F(RemoteViewTest, TheReferenceLevelFunctionKeepsTheMainLevel) {
    show("FacetA+FacetB");
    const auto level = unit(0)->mainOut()->Level_()->value();
    ASSERT_TRUE(level);
    auto& knob = *view->controlKnobButton;
    // Looks the row up by title on each use, since code 14 does not stand at row 14.
    const auto row14 = [&] {
        const auto t = titles(knob);
        return static_cast<int64_t>(std::find(t.begin(), t.end(), "Go To Reference Level") - t.begin());
    };
    // Gives the main level a value that is not stored yet, so that a level write has a reason to
    // happen, and clears the log for the pick that follows.
    auto levelFromUnit = [&](uint32_t value) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), unitAddress(cat::kMonitorLevel, 0, cat::kScopeGlobal, 1),
                                             EmulatedValue::u32(value)));
        drain();
        emulator->log().clear();
    };
    // Refused: the level is kept all the same, and the knob's menu shows the stored function.
    const std::string stored = knob.buttonText();
    // Refuses element 8 alone, the knob's assignment. The write of the level goes to another
    // selector and is still accepted.
    emulator->refuseWrites(device(), {cat::kRemoteButtonAssignment, cat::kScopeGlobal, 8});
    choose(knob, row14());
    auto rb = sets(cat::kRemoteButtonAssignment);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(rb[0].address.mElement, 8u);
    EXPECT_EQ(platform::fromBytes<uint32_t>(rb[0].bytes), 14u);
    auto ds = sets(cat::kDeviceSwitches);
    // One pick causes two writes: code 14 to the assignment, and the current main level to element
    // 13 of the system device.
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].object, device());
    EXPECT_EQ(ds[0].address.mElement, 13u);
    EXPECT_EQ(platform::fromBytes<uint32_t>(ds[0].bytes), *level);
    EXPECT_EQ(knob.buttonText(), stored);

    emulator->clearFaults();
    levelFromUnit(30);
    choose(knob, row14());
    EXPECT_EQ(written(cat::kRemoteButtonAssignment), std::vector<uint32_t>{14});
    EXPECT_EQ(written(cat::kDeviceSwitches), std::vector<uint32_t>{30});
    // Lets the accepted assignment arrive, so that the next pick finds 14 already stored.
    drain();

    // Already stored: only the level.
    levelFromUnit(35);
    choose(knob, row14());
    EXPECT_TRUE(sets(cat::kRemoteButtonAssignment).empty());
    EXPECT_EQ(written(cat::kDeviceSwitches), std::vector<uint32_t>{35});
    drain();
    emulator->log().clear();
    // Function 14 and level 35 are now both stored, so the same pick has nothing left to write.
    choose(knob, row14());
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set).empty());
}

TEST_F(RemoteViewTest, WithoutAReadableMainLevelOnlyTheAssignmentIsWritten) {
    // Uses start() and builds the manager by hand because the read fault has to be set before the
    // devices are first read.
    start("FacetC");
    emulator->failReads(device(), unitAddress(cat::kMonitorLevel, 0, cat::kScopeGlobal, 1));
    manager = DevicesManager::make({});
    drain();
    // Keeps just the units, as audioDevices is expected to hold them here.
    for (const auto& d : manager->currentDevices())
        if (std::dynamic_pointer_cast<AudioSubDevice>(d)) audioDevices.push_back(d);
    view = RemoteView::make({0, 0, 310, 218});
    view->populate();
    emulator->log().clear();
    const auto t = titles(*view->button_3);
    choose(*view->button_3, std::find(t.begin(), t.end(), "Go To Reference Level") - t.begin());
    // Without a value for the level there is nothing to keep, but the assignment itself still goes
    // out.
    EXPECT_EQ(written(cat::kRemoteButtonAssignment), std::vector<uint32_t>{14});
    EXPECT_TRUE(sets(cat::kDeviceSwitches).empty());
}

TEST_F(RemoteViewTest, ChangesAtTheDeviceReselectTheirMenuAndTheIndicator) {
    show("FacetC");
    std::vector<std::string> before;
    for (const auto& b : view->buttons) before.push_back(b->buttonText());
    ASSERT_TRUE(emulator->changeFromUnit(device(), {cat::kRemoteButtonAssignment, cat::kScopeGlobal, 8}, EmulatedValue::u32(15)));
    drain();
    // The change concerned element 8, the knob, so the eight buttons must keep their texts.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(view->buttons[i]->buttonText(), before[i]);
    EXPECT_EQ(view->controlKnobButton->buttonText(), "Clear Meters");
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set).empty());

    // Goes on, off and on again, so both directions are seen whatever the state was at the start.
    for (uint32_t flag : {1u, 0u, 1u}) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), systemAddress(cat::kRemoteAssigned), EmulatedValue::u32(flag)));
        drain();
        EXPECT_EQ(view->assignedButton->state(), flag == 1);
    }
    EXPECT_EQ(view->assignedButton->superview(), nullptr) << "the indicator is not placed";
}

// A stored function whose name no menu row carries (a list longer than the themes cover) leaves
// the menu as it shows; the next one it lists shows again.
TEST_F(RemoteViewTest, AStoredFunctionTheMenuDoesNotListLeavesItAsItShows) {
    connect("FacetC");
    // One name more than the 39 the menu can place, which leaves position 39 without a row.
    setRemoteNames(40);
    view = RemoteView::make({0, 0, 310, 218});
    view->populate();
    view->layout();
    drain();
    auto& knob = *view->controlKnobButton;
    const std::string shown = knob.buttonText();
    ASSERT_EQ(codes(knob).size(), 39u) << "position 39 has no row";
    const AudioObjectPropertyAddress knobAssignment{cat::kRemoteButtonAssignment, cat::kScopeGlobal, 8};
    // The order matters: code 39 must leave the old text standing, and code 15 then proves that
    // the menu still follows the device after a function it could not show.
    for (const auto& [code, title] : {std::pair<uint32_t, std::string>{39, shown}, {15, "F15"}}) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), knobAssignment, EmulatedValue::u32(code)));
        drain();
        EXPECT_EQ(knob.buttonText(), title) << code;
        EXPECT_FALSE(knob.isHidden());
    }
}

// A front-panel menu shows its unit's stored function when the unit changes it, and again at once
// when the unit refuses a choice; the other unit's section stays as it was.
TEST_F(RemoteViewTest, FrontPanelMenusFollowTheirUnit) {
    show("Chorale2+Chorale2");
    auto s = sections();
    ASSERT_EQ(s.size(), 2u);
    const auto names = unit(1)->fpButtonFunction()->selections();
    // The test uses positions 6 and 10, so the list needs at least 11 names.
    ASSERT_TRUE(names && names->size() > 10);
    const std::string otherUnit = s[0]->button_A->buttonText();
    // Index 1 is the second unit and element 1 its button A; the first unit's section serves as
    // the control.
    const AudioObjectPropertyAddress buttonA = unitAddress(cat::kFrontPanelButtonAssignment, 1, cat::kScopeGlobal, 1);
    ASSERT_TRUE(emulator->changeFromUnit(device(), buttonA, EmulatedValue::u32(6)));
    drain();
    EXPECT_EQ(s[1]->button_A->buttonText(), (*names)[6]);
    EXPECT_EQ(s[0]->button_A->buttonText(), otherUnit);

    emulator->refuseWrites(device(), buttonA);
    const auto t = titles(*s[1]->button_A);
    // Finds the row by the function's name, since the row need not equal the position that is
    // written.
    choose(*s[1]->button_A, std::find(t.begin(), t.end(), (*names)[10]) - t.begin());
    EXPECT_EQ(written(cat::kFrontPanelButtonAssignment), std::vector<uint32_t>{10});
    EXPECT_EQ(s[1]->button_A->buttonText(), (*names)[6]) << "the stored function, at once";
}

TEST_F(RemoteViewTest, FrontPanelSectionsPerUnitOfTheLargerInterface) {
    show("FacetC");
    EXPECT_TRUE(sections().empty());
    EXPECT_EQ(view->frame().size, (appkit::Size{310, 218}));

    show("Chorale2+Chorale2");
    auto s = sections();
    ASSERT_EQ(s.size(), 2u);
    // The remote part takes 218 and each of the two sections 150: 218 + 2 * 150 = 518.
    EXPECT_EQ(view->frame().size, (appkit::Size{310, 518}));
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s[k]->frame(), (Rect{0, 218 + 150.0 * double(k), 310, 150}));
        EXPECT_EQ(s[k]->viewTitle->string(), unit(k)->friendlyName(false) + " Front Panel Assignments");
        EXPECT_EQ(titles(*s[k]->button_C).size(), 23u);
        EXPECT_EQ(menu(*s[k]->button_C)->lines(), (std::vector<int64_t>{0, 5, 9, 13, 17}));
        // Button D edits list position 3: element 4 of this unit.
        emulator->log().clear();
        choose(*s[k]->button_D, 6);
        auto fp = sets(cat::kFrontPanelButtonAssignment);
        ASSERT_EQ(fp.size(), 1u);
        // The element is made from the unit's ID and the button's number, so equal picks in the
        // two sections reach different elements.
        EXPECT_EQ(fp[0].address.mElement, cat::subDeviceElement(unitID(k), 4));
        EXPECT_EQ(platform::fromBytes<uint32_t>(fp[0].bytes), 6u);
    }
    EXPECT_NE(s[0]->viewTitle->string(), s[1]->viewTitle->string());
    EXPECT_EQ(s[0]->viewTitle->hitTest({100, 60}), nullptr) << "the heading lets clicks through";
}

TEST_F(RemoteViewTest, OfflineUnitsSectionIsCovered) {
    // The scenario counts units from 1, so offline=2 is the section at index 1.
    show("Chorale2+Chorale2;offline=2");
    auto* section = sections().at(1);
    EXPECT_TRUE(section->offline());
    EXPECT_FALSE(section->offlineOverlay->isHidden());
    EXPECT_EQ(section->subviews().back(), section->offlineOverlay) << "in front of the menus";
    EXPECT_EQ(section->offlineOverlay->frame(), (Rect{0, 0, 310, 150}));
    // Runs the overlay through both directions on the same section, which shows that it follows
    // the unit without another populate().
    emulator->setUnitOffline(unitID(1), false);
    drain();
    EXPECT_TRUE(section->offlineOverlay->isHidden());
    emulator->setUnitOffline(unitID(1), true);
    drain();
    EXPECT_FALSE(section->offlineOverlay->isHidden());
}

TEST_F(RemoteViewTest, WithoutDevicesTheRemoteSectionKeepsItsTitles) {
    // With no device to read, the buttons keep the titles they were built with, and a reported
    // click must not lead to a write.
    connect("none");
    view = RemoteView::make({0, 0, 310, 218});
    view->populate();
    view->layout();
    EXPECT_EQ(view->frame().size, (appkit::Size{310, 218}));
    EXPECT_EQ(view->button_1->buttonText(), "Button 1");
    EXPECT_EQ(view->controlKnobButton->buttonText(), "Mute All");
    view->button_1->setNotify(true);  // as the menu tells it
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set).empty());
    EXPECT_EQ(view->subviews().back(), view->remoteWindowTitle) << "the heading lies in front";
}

}  // namespace
}  // namespace zelmar::test

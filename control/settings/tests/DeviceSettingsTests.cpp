/*
 * Checks the device settings column against emulated hardware, from the placing of its panels to
 * the values they write. A test connects a scenario, lets the sidebar fill and lay itself out, and
 * then acts from one of two sides. Changes made on the unit reach the views after drain(); clicks
 * and menu picks go out as writes that the emulator logs. Faults set on the emulator make it
 * refuse a write, which shows whether a control returns to the unit's state.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "control/settings/DeviceSettingsView.h"
#include "control/settings/tests/SettingsTestSupport.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/CoreAudioTripletProperty.h"

namespace zelmar::test {
namespace {

class DeviceSettingsTest : public SettingsFixture {
protected:
    // The order matters: the sidebar can only fill itself from connected units, and drain()
    // delivers what is pending before the logs are cleared. What a test then finds in the log or
    // in the controller's calls comes from its own actions.
    void show(const std::string& scenario) {
        connect(scenario);
        sidebar = std::make_shared<DeviceSideBar>();
        sidebar->populate();
        sidebar->layout();
        drain();
        emulator->log().clear();
        controller->calls.clear();
    }
    // Panels follow the order of the units in the scenario; at() throws if the panel does not
    // exist.
    DeviceSettingsView& panel(size_t i) { return *sidebar->deviceSettingsViews.at(i); }
    std::shared_ptr<DeviceSideBar> sidebar;
};

// Where a panel's items stand, by scenario and panel; hidden rows are left out.
TEST_F(DeviceSettingsTest, PanelsStackTheirVisibleRows) {
    // Rows stand 38 apart and the panel ends 26 below its switch: 272 + 26 = 298. Panels after the
    // first hide their header, which moves everything up by 14, so 94 becomes 80 and the height
    // 298 becomes 284.
    struct Case {
        const char* scenario;
        size_t index;
        double iconY, deviceY;
        std::vector<std::pair<std::string, double>> rows;  // visible rows: label text, button y
        double switchY, height;
    } cases[] = {
        {"FacetA+FacetB", 0, 30, 56,
         {{"Main Output Format", 94}, {"Main Output Level", 132}, {"Alt Output Level", 170}, {"Optical In Format", 208},
          {"Optical Out Format", 246}},
         272, 298},
        {"Chorale2+Chorale2", 0, 30, 56,
         {{"Main Output Format", 94}, {"Main Output Level", 132}, {"Optical 1 Format", 170}, {"Optical 2 Format", 208}},
         246, 272},
        {"FacetA+FacetB", 1, 16, 42,
         {{"Main Output Format", 80}, {"Main Output Level", 118}, {"Alt Output Level", 156}, {"Optical In Format", 194},
          {"Optical Out Format", 232}},
         258, 284},
        {"Chorale2+Chorale2", 1, 16, 42,
         {{"Main Output Format", 80}, {"Main Output Level", 118}, {"Optical 1 Format", 156}, {"Optical 2 Format", 194}},
         232, 258},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " panel " + std::to_string(c.index));
        show(c.scenario);
        auto& p = panel(c.index);
        EXPECT_EQ(p.imageYPos, c.iconY);
        EXPECT_EQ(p.systemIDButton->frame().origin, (Point{11, c.deviceY}));
        EXPECT_EQ(p.header->isHidden(), c.index > 0);
        std::vector<std::pair<std::string, double>> rows;
        // Of these entries the left edge and the number count. The vertical places are compared
        // through the captions below, which also carry the names.
        for (const auto& view : p.subviews()) {
            auto* button = dynamic_cast<CustomMenuButton*>(view.get());
            if (!button || button->isHidden()) continue;
            EXPECT_EQ(button->frame().minX(), 11);
            rows.push_back({"", button->frame().minY()});
        }
        std::vector<std::pair<std::string, double>> labelled;
        // A caption stands 12 above its button, so adding 12 gives the button's y. The switch's
        // own caption is left out because it belongs to no menu row.
        for (const auto& view : p.subviews()) {
            auto* label = dynamic_cast<CustomNSTextView*>(view.get());
            if (!label || label->isHidden() || label == p.analogInOptOutLabel.get()) continue;
            labelled.push_back({label->string(), label->frame().minY() + 12});
        }
        // The comparison is ordered, so the captions must also have been added to the panel from
        // top to bottom.
        EXPECT_EQ(labelled, c.rows);
        ASSERT_EQ(rows.size(), c.rows.size());
        EXPECT_EQ(p.analogInOptOutButton->frame().origin, (Point{11, c.switchY}));
        EXPECT_EQ(p.analogInOptOutLabel->frame().origin, (Point{10, c.switchY}));
        EXPECT_EQ(p.frame().height(), c.height);
        EXPECT_TRUE(p.trashDeviceButton->isHidden());
    }
}

TEST_F(DeviceSettingsTest, ThreePanelsStackWithoutOverlapAndTheColumnTakesTheMixerHeight) {
    controller->mixerHeight = 900;
    show("FacetA+FacetB+FacetC");
    ASSERT_EQ(sidebar->deviceSettingsViews.size(), 3u);
    EXPECT_EQ(panel(0).frame().minY(), 0);
    EXPECT_EQ(panel(1).frame().minY(), 298);
    // The first panel is 298 high with its header and the second 284 without it, so the third
    // begins at 582.
    EXPECT_EQ(panel(2).frame().minY(), 298 + 284);
    EXPECT_EQ(sidebar->frame().size, (appkit::Size{130, 900}));

    // Without devices: no panels, no width; the height never shrinks.
    audioDevices.clear();
    // The mixer is now lower than the column: 600 against 900. populate() drops the panels of the
    // cleared list and the width falls to 0, but layout() keeps the 900 reached before.
    controller->mixerHeight = 600;
    sidebar->populate();
    sidebar->layout();
    EXPECT_TRUE(sidebar->subviews().empty());
    EXPECT_EQ(sidebar->frame().size, (appkit::Size{0, 900}));
}

TEST_F(DeviceSettingsTest, OfflineUnitIsGreyedAndOffersItsRemoval) {
    // The scenario marks the first of the two units offline, so panel 0 is greyed and panel 1
    // serves as the control.
    show("FacetA+FacetB;offline=1");
    auto& p = panel(0);
    // At the Device button's right end, not over the name.
    EXPECT_EQ(p.trashDeviceButton->frame().origin, (Point{97, 53}));
    EXPECT_EQ(p.trashDeviceButton->frame().maxX(), p.systemIDButton->frame().maxX());
    EXPECT_FALSE(p.trashDeviceButton->isHidden());
    EXPECT_FALSE(p.systemIDButton->offlineOverlay->isHidden());
    EXPECT_EQ(p.systemIDButton->offlineOverlay->superview(), p.systemIDButton.get());
    EXPECT_TRUE(p.mainOutputFormatButton->offline());
    // One label from the top row, one from the last and the switch's caption stand for the rest.
    for (auto* label : {p.mainOutputFormatLabel.get(), p.opticalOutFormatLabel.get(), p.analogInOptOutLabel.get()})
        EXPECT_EQ(label->alphaValue(), 0.25);
    EXPECT_FALSE(panel(1).systemIDButton->offline());
    EXPECT_EQ(panel(1).mainOutputFormatLabel->alphaValue(), 1);

    // Refused: the window state is stored, the delete code sent, and the device view stays.
    const auto flag = unitAddress(cat::kOffline, 0);
    emulator->refuseWrites(device(), flag);
    // setNotify() stands for the click.
    p.trashDeviceButton->setNotify(true);
    EXPECT_EQ(controller->count("saveCurrentGUIState"), 1u);
    EXPECT_EQ(controller->count("showNoDeviceView"), 0u);
    // The log holds the attempted write although the unit refused it, so the code is seen here
    // while the view has not changed.
    EXPECT_EQ(written(cat::kOffline), std::vector<uint32_t>{cat::kOfflineUnitDeleteCode});

    // Accepted: the no-hardware view, and the unit is gone from the system.
    emulator->clearFaults();
    emulator->log().clear();
    controller->calls.clear();
    p.trashDeviceButton->setNotify(true);
    // The order is part of the check: the window state has to be stored before the view is
    // replaced.
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"saveCurrentGUIState", "showNoDeviceView"}));
    drain();
    auto sets = emulator->log().calls(HALCall::Op::Set, cat::kOffline);
    ASSERT_EQ(sets.size(), 1u);
    // The element ties the write to the unit in panel 0, and one of the two units remains.
    EXPECT_EQ(sets[0].address.mElement, flag.mElement);
    EXPECT_EQ(emulator->unitIDs(device()).size(), 1u);
}

// A click on the button of an online unit still stores the window state, but neither sends the
// delete code nor changes the view.
TEST_F(DeviceSettingsTest, OnlineUnitsRemoveNothing) {
    show("FacetC");
    panel(0).trashDeviceButton->setNotify(true);
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"saveCurrentGUIState"}));
    EXPECT_EQ(writes(cat::kOffline), 0u);
}

TEST_F(DeviceSettingsTest, IdentifyWritesOnceWhileTheUnitIdentifies) {
    show("FacetC");
    auto& p = panel(0);
    EXPECT_EQ(p.systemIDButton->buttonText(), "Facet C");
    p.systemIDButton->setNotify(true);
    // Lets the unit's identifying state arrive before the second click. Two clicks therefore leave
    // a single write of 1.
    drain();
    p.systemIDButton->setNotify(true);
    EXPECT_EQ(written(cat::kIdentify), std::vector<uint32_t>{1});
}

// A sync shows the unit as it is and writes nothing back, the switch of a unit that reports a
// value other than 1 included.
TEST_F(DeviceSettingsTest, SyncsWriteNothing) {
    show("FacetA+FacetB");
    auto& p = panel(0);
    p.hardwareSync();
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set).empty());
    // The switch treats any value other than 0 as on. If the sync passed its state back, the
    // unit's 2 would be overwritten with 1, which the write count below would show.
    ASSERT_TRUE(emulator->changeFromUnit(device(), unitAddress(cat::kAnalogToOpticalOut, 0), EmulatedValue::u32(2)));
    drain();
    EXPECT_TRUE(p.analogInOptOutButton->state());
    EXPECT_EQ(writes(cat::kAnalogToOpticalOut), 0u);

    // A click writes the switch's new state; choosing the current format writes nothing.
    p.analogInOptOutButton->setState(false, Notify::No);
    // A click flips the button and then reports it; the two calls do the same in separate steps.
    // The unit held 2, so the write of 0 is a real change.
    p.analogInOptOutButton->setNotify(true);
    EXPECT_EQ(written(cat::kAnalogToOpticalOut), std::vector<uint32_t>{0});
    const auto current = menu(*p.mainOutputFormatButton)->selectedIndex();
    choose(*p.mainOutputFormatButton, current);
    EXPECT_EQ(writes(cat::kMainOutMode), 0u);
    // Picks whichever of the first two rows is not current, so that exactly one write follows.
    choose(*p.mainOutputFormatButton, current == 0 ? 1 : 0);
    EXPECT_EQ(writes(cat::kMainOutMode), 1u);
}

// Every menu row of both kinds of unit: a change on the unit shows in its menu at once, a pick
// writes the ID at that place, and a pick the unit refuses leaves the menu on the unit's choice.
TEST_F(DeviceSettingsTest, MenuRowsFollowTheUnitAndWriteTheirPick) {
    using Row = std::shared_ptr<CustomMenuButton> DeviceSettingsView::*;
    using Property = std::shared_ptr<CoreAudioTripletProperty> (AudioDevice::*)();
    // Selector, scope and element together name a setting. Main and alt level of the first unit
    // kind share selector and scope and differ in the element, 1 against 3, while the other kind
    // keeps its main level at element 0.
    struct Case {
        const char* scenario;
        Row button;
        Property property;
        uint32_t selector, scope, element;
    } cases[] = {
        {"FacetA", &DeviceSettingsView::mainOutputFormatButton, &AudioDevice::mainOutMode, cat::kMainOutMode, cat::kScopeGlobal, 1},
        {"FacetA", &DeviceSettingsView::mainOutputLevelButton, &AudioDevice::mainRefLevel, cat::kReferenceLevel, cat::kScopeOutput, 1},
        {"FacetA", &DeviceSettingsView::altOutputLevelButton, &AudioDevice::auxRefLevel, cat::kReferenceLevel, cat::kScopeOutput, 3},
        {"FacetA", &DeviceSettingsView::opticalInFormatButton, &AudioDevice::inputOpticalFormat, cat::kOpticalFormat, cat::kScopeInput, 1},
        {"FacetA", &DeviceSettingsView::opticalOutFormatButton, &AudioDevice::outputOpticalFormat, cat::kOpticalFormat, cat::kScopeOutput, 1},
        {"Chorale2", &DeviceSettingsView::mainOutputLevelButton, &AudioDevice::mainRefLevel, cat::kReferenceLevel, cat::kScopeOutput, 0},
        {"Chorale2", &DeviceSettingsView::optical1FormatButton, &AudioDevice::opticalPort1Format, cat::kOpticalFormat, cat::kScopeInput, 1},
        {"Chorale2", &DeviceSettingsView::optical2FormatButton, &AudioDevice::opticalPort2Format, cat::kOpticalFormat, cat::kScopeInput, 2},
    };
    for (const auto& c : cases) {
        show(c.scenario);
        auto& button = *(panel(0).*c.button);
        SCOPED_TRACE(std::string(c.scenario) + " " + button.thehoverHelpKey);
        // Row i of the menu stands for ids[i]. The test relies on this, so it first checks that
        // both lists have the same length and offer at least two choices.
        const auto ids = ((*unit(0)).*c.property)()->ids().value_or(std::vector<uint32_t>{});
        const auto names = titles(button);
        ASSERT_GE(ids.size(), 2u);
        ASSERT_EQ(names.size(), ids.size());
        ASSERT_FALSE(button.isHidden());
        const auto address = unitAddress(c.selector, 0, c.scope, c.element);
        const int64_t held = menu(button)->selectedIndex();
        const int64_t other = held == 0 ? 1 : 0;

        // First direction, from unit to menu: the row and the button text change, and no write
        // goes back.
        ASSERT_TRUE(emulator->changeFromUnit(device(), address, EmulatedValue::u32(ids[other])));
        drain();
        EXPECT_EQ(menu(button)->selectedIndex(), other);
        EXPECT_EQ(button.buttonText(), names[other]);
        EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set).empty());

        // Second direction: the menu returns to the first choice and the unit receives that row's
        // ID, not its position.
        choose(button, held);
        EXPECT_EQ(written(c.selector), std::vector<uint32_t>{ids[held]});
        // The accepted value has to be settled before the refusal, because the menu is expected to
        // fall back to it.
        drain();

        emulator->refuseWrites(device(), address);
        choose(button, other);
        // Checked without a drain() in between: the menu returns to the held row as part of the
        // refused pick itself.
        EXPECT_EQ(menu(button)->selectedIndex(), held);
        EXPECT_EQ(button.buttonText(), names[held]);
        EXPECT_EQ(emulator->value(device(), address), EmulatedValue::u32(ids[held]));
        emulator->clearFaults();
    }
}

// The analog-in to optical-out switch: the unit's changes show at once, and a click the unit
// refuses leaves the switch on the unit's state.
TEST_F(DeviceSettingsTest, SwitchFollowsTheUnitAndShowsARefusal) {
    show("FacetC");
    auto& p = panel(0);
    const auto address = unitAddress(cat::kAnalogToOpticalOut, 0);
    // Ends on 0, so the refused click below tries to switch on and has to fall back to off.
    for (uint32_t state : {1u, 0u}) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), address, EmulatedValue::u32(state)));
        drain();
        EXPECT_EQ(p.analogInOptOutButton->state(), state != 0);
    }
    emulator->refuseWrites(device(), address);
    p.analogInOptOutButton->setState(true, Notify::No);
    p.analogInOptOutButton->setNotify(true);
    // The attempt was sent; the state checked next is the unit's, not the one clicked.
    EXPECT_EQ(written(cat::kAnalogToOpticalOut), std::vector<uint32_t>{1});
    EXPECT_FALSE(p.analogInOptOutButton->state());
    EXPECT_FALSE(p.analogInOptOutButton->isHidden());
}

// A list that grew since the menu was filled: a position past the menu's items hides the row
// and the rows below close up.
TEST_F(DeviceSettingsTest, PositionPastTheMenuHidesTheRow) {
    show("FacetC");
    auto& p = panel(0);
    const auto address = unitAddress(cat::kMainOutMode, 0, cat::kScopeGlobal, 1);
    auto choices = unit(0)->mainOutMode()->ids();
    ASSERT_TRUE(choices);
    // The known IDs keep their positions and 77 is appended. With n rows in the menu, the unit's
    // new choice has position n, one past the last row.
    std::vector<emulator::Choice> grown;
    for (auto id : *choices) grown.push_back({id, "Mode " + std::to_string(id)});
    grown.push_back({77, "New mode"});
    ASSERT_TRUE(emulator->setChoices(device(), address, grown));
    ASSERT_TRUE(emulator->changeFromUnit(device(), address, EmulatedValue::u32(77)));
    drain();
    EXPECT_TRUE(p.mainOutputFormatButton->isHidden());
    EXPECT_TRUE(p.mainOutputFormatLabel->isHidden());
    // With every row visible the level button stands at 132; 94 is the place of the first row in
    // the first panel.
    EXPECT_EQ(p.mainOutputLevelButton->frame().minY(), 94) << "the level row takes its place";
    EXPECT_EQ(writes(cat::kMainOutMode), 0u);
}

// Neither populate() nor layout() has run, so the height is still 0 and the button shows its
// placeholder instead of a format.
TEST_F(DeviceSettingsTest, NewPanelBeforeItsUnit) {
    auto p = DeviceSettingsView::make();
    EXPECT_EQ(p->frame(), (Rect{100, 100, 130, 0}));
    EXPECT_EQ(p->header->stringValue(), "Device");
    EXPECT_EQ(p->mainOutputFormatButton->buttonText(), "Format");
    EXPECT_EQ(p->analogInOptOutButton->buttonColorOff, appkit::Color::rgb255(26, 26, 28));
}

}  // namespace
}  // namespace zelmar::test

/*
 * Drives the talkback, clear-meters and mute-all buttons of the control block against an emulated
 * audio system. Each test starts a scenario and then calls block(), which needs that order because
 * it builds on unit(0). Button presses are judged by the Set calls in the emulator's log, so the
 * log is cleared just before the action under test. Changes on the device side go the other way:
 * they are drained and then show in the button's state.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "control/essentials/EssentialsControlBlock.h"
#include "control/essentials/tests/EssentialsTestSupport.h"
#include "device-model/MonitorControl.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class ControlBlock : public EssentialsTest {
protected:
    // The block goes into a shown window because press() converts points through the view's window
    // and stamps it on the event. Both are members so that they outlive this call.
    std::shared_ptr<EssentialsControlBlock> block() {
        b = EssentialsControlBlock::make(unit(0));
        w = windowWith(b);
        return b;
    }
    // The talkback values written to the system device (element 6, no unit byte).
    std::vector<uint32_t> talkbackWrites() {
        // A value that does not decode as uint32_t is dropped, so it shows up as a missing entry
        // in the caller's comparison.
        std::vector<uint32_t> out;
        for (const auto& call : sets(cat::kDeviceSwitches)) {
            EXPECT_EQ(call.object, device());
            EXPECT_EQ(call.address.mElement, uint32_t(cat::kTalkBackElement));
            if (auto v = platform::fromBytes<uint32_t>(call.bytes)) out.push_back(*v);
        }
        return out;
    }
    std::shared_ptr<EssentialsControlBlock> b;
    std::shared_ptr<appkit::Window> w;
};

TEST_F(ControlBlock, TalkbackHeldOrLatchedWithCommand) {
    startSystem("FacetA+FacetB");
    block();
    EXPECT_EQ(controller->muteAllUpdates, 1) << "the block asks for the Mute All state when made";
    emulator->log().clear();
    press(*b->talkbackButton, true);
    press(*b->talkbackButton, false);
    EXPECT_EQ(talkbackWrites(), (std::vector<uint32_t>{1, 0}));

    drain();
    emulator->log().clear();
    press(*b->talkbackButton, true, Mod::Command);
    press(*b->talkbackButton, false, Mod::Command);
    drain();
    EXPECT_TRUE(b->talkbackButton->isPressed()) << "latched on after the release";
    press(*b->talkbackButton, true, Mod::Command);
    // The 1 comes from the first Command press and the 0 from the second. The release between them
    // must write nothing.
    EXPECT_EQ(talkbackWrites(), (std::vector<uint32_t>{1, 0}));

    // The button follows the system's talkback however it changes.
    changeSystem(cat::kDeviceSwitches, cat::kTalkBackElement, EmulatedValue::u32(1));
    EXPECT_TRUE(b->talkbackButton->isPressed());
    changeSystem(cat::kDeviceSwitches, cat::kTalkBackElement, EmulatedValue::u32(0));
    EXPECT_FALSE(b->talkbackButton->isPressed());
}

TEST_F(ControlBlock, ClearMetersWritesTheOppositeAndClearsTheFirstUnitsDisplay) {
    startSystem("FacetA+FacetB");
    block();
    auto& shown = unit(0)->outputChannels().at(0)->metering();
    for (uint32_t held : {0u, 1u}) {
        SCOPED_TRACE(held);
        changeSystem(cat::kClearPeakOverMeters, 0, EmulatedValue::u32(held));
        // Set by hand on each pass, so that the false found after the click can only come from
        // clearing.
        shown._over = true;
        emulator->log().clear();
        click(*b->clearMetersButton);
        auto calls = sets(cat::kClearPeakOverMeters);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].object, device());
        EXPECT_EQ(platform::fromBytes<uint32_t>(calls[0].bytes), held ? 0u : 1u);
        EXPECT_FALSE(shown._over);
    }
}

TEST_F(ControlBlock, MuteAllMutesEveryReadableMonitorOfEveryUnitAndShowsOn) {
    startSystem("FacetA+FacetB");
    block();
    // Notify::No puts the button on without running its action, so the click starts from on. A
    // plain toggle would then write 0 and end off.
    b->muteOuputButton->setState(true, Notify::No);
    emulator->log().clear();
    click(*b->muteOuputButton);
    std::vector<uint32_t> elements;
    for (const auto& call : sets(cat::kMonitorMute)) {
        EXPECT_EQ(platform::fromBytes<uint32_t>(call.bytes), 1u);
        elements.push_back(call.address.mElement);
    }
    // Both lists are sorted because the order of the mute writes is not part of the check.
    std::sort(elements.begin(), elements.end());
    std::vector<uint32_t> expected;
    // Gives five elements: Main and HP1 for unit 0, and Main, HP1 and HP2 for unit 1.
    for (size_t u : {0, 1})
        for (auto m : {cat::kMonitorMain, cat::kMonitorHP1, cat::kMonitorHP2})
            if (u == 1 || m != cat::kMonitorHP2) expected.push_back(cat::subDeviceElement(unitID(u), m));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(elements, expected) << "unit A has no second headphone output";
    EXPECT_TRUE(b->muteOuputButton->state()) << "still on after a click while on";
}

TEST_F(ControlBlock, LayoutGivesTheButtonsTheBlockWidthLessTwenty) {
    startSystem("FacetA");
    block();
    b->layout();
    for (const auto& button : {std::static_pointer_cast<CustomButton>(b->clearMetersButton),
                               std::static_pointer_cast<CustomButton>(b->talkbackButton),
                               std::static_pointer_cast<CustomButton>(b->muteOuputButton)}) {
        // 10 + 80 + 10 makes up the block's width of 100, so the margins are equal.
        EXPECT_EQ(button->frame().width(), 80);
        EXPECT_EQ(button->frame().x(), 10);
    }
}

TEST_F(ControlBlock, EmptyDeviceListLeavesTalkbackAndClearMetersInert) {
    startSystem("FacetA");
    block();
    // The list is emptied after the block is made, so the buttons have to cope with its state at
    // the time of the click.
    audioDevices.clear();
    emulator->log().clear();
    click(*b->clearMetersButton);
    press(*b->talkbackButton, true);
    click(*b->muteOuputButton);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kDeviceSwitches).empty());
    EXPECT_TRUE(sets(cat::kClearPeakOverMeters).empty());
    // Mute All still turns on, even with no unit left to mute.
    EXPECT_TRUE(b->muteOuputButton->state());
}

}  // namespace
}  // namespace zelmar::test

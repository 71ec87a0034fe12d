/*
 * Checks the speaker set block of a monitor section, which shows either buttons for the speaker
 * sets or a menu for the alternate output's source, depending on the main output mode. The tests
 * set the mode and the switch mask as the unit would, then compare visibility and lit buttons.
 * Clicks and menu picks go the other way and are judged by the emulator's write log. Refused
 * writes, failed reads and values off the list are covered as well.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "control/binding/tests/SpeakerSetClicks.h"
#include "control/io/tests/MonitorTestSupport.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

// The setters drain the notices they cause, so a test can look at the block right after calling
// them.
class SpeakerSets : public MonitorTest {
protected:
    SpeakerSetBlock& block(size_t i = 0) { return *section(i).speakerSetBlock; }
    void setMode(uint32_t mode, size_t unit = 0) { fromUnit(global(cat::kMainOutMode, 1, unit), EmulatedValue::u32(mode)); }
    void setMask(uint32_t mask) { fromUnit(global(cat::kDeviceSwitches, cat::kSpeakerSetElement), EmulatedValue::u32(mask)); }
    // The order matches the mask's bits from the lowest up: a mask of 6 lights both alternates and
    // leaves main dark.
    std::vector<bool> lit() { return {block().mainButton->state(), block().alt1Button->state(), block().alt2Button->state()}; }
    bool drawsAltCaption() {
        // The caption is painted by the block and is not a view, so it can only be found by
        // recording a draw. The inner scope ends the redirection before the operations are read.
        appkit::RecordingContext recording;
        {
            appkit::GraphicsContext::Scope scope(recording);
            block().drawRect(block().bounds());
        }
        for (const auto& op : recording.operations())
            if (op.op == "text" && op.text == "Alt") return true;
        return false;
    }
};

TEST_F(SpeakerSets, TheMainOutputModeChoosesTheFace) {
    startColumn("FacetC");
    struct Case {
        uint32_t mode;
        bool main, alt1, alt2, menu, altCaption;
    };
    // Mode 1 has to stay last, because the check after the loop needs the block still showing its
    // menu.
    for (const Case& c : {Case{2, true, true, false, false, false}, Case{3, true, true, true, false, false},
                          Case{1, false, false, false, true, true}}) {
        setMode(c.mode);
        auto& b = block();
        EXPECT_EQ(!b.mainButton->isHidden(), c.main) << c.mode;
        EXPECT_EQ(!b.alt1Button->isHidden(), c.alt1) << c.mode;
        EXPECT_EQ(!b.alt2Button->isHidden(), c.alt2) << c.mode;
        EXPECT_EQ(!b.inputSelectButton->isHidden(), c.menu) << c.mode;
        EXPECT_EQ(drawsAltCaption(), c.altCaption) << c.mode;
        EXPECT_EQ(b.isSpeakerSetBlock(), c.mode != 1);
        EXPECT_FALSE(b.isHidden());
        EXPECT_FALSE(b.needsToBeHidden());
        EXPECT_EQ(b.blockHeight(), 49);
        EXPECT_EQ(b.frame().height(), 49);
    }
    // Without an alternate output the "Line" face has nothing to show.
    stopReading(output(cat::kSource, cat::kDestinationAlt));
    EXPECT_TRUE(block().needsToBeHidden());
    EXPECT_TRUE(block().isHidden());
}

TEST_F(SpeakerSets, AnUnreadModeHidesTheBlock) {
    // The failure is set up in the hook so that the mode is already unreadable when the block is
    // built.
    startColumn("FacetC", [this] { emulator->failReads(device(), global(cat::kMainOutMode, 1)); });
    EXPECT_TRUE(block().isHidden());
    EXPECT_TRUE(block().needsToBeHidden());
    EXPECT_FALSE(block().isSpeakerSetBlock());
}

// The clicks of every window that shows the speaker sets (SpeakerSetClicks.h).
TEST_F(SpeakerSets, Clicks) {
    startColumn("FacetC");
    // Mode 3 shows all three buttons, so any button a case names can be clicked.
    setMode(3);
    for (const auto& c : speakerSetClicks()) {
        SCOPED_TRACE(testing::Message() << c);
        setMask(c.mask);
        // The state is taken after the mask arrives and before the click, since the expected
        // result is worked out from it.
        const auto before = lit();
        clearLog();
        auto& b = block();
        // The order must match the button index that the shared click cases use.
        CustomImageButton* buttons[] = {b.mainButton.get(), b.alt1Button.get(), b.alt2Button.get()};
        click(*buttons[c.button], {5, 5}, c.command ? Mod::Command : 0);
        EXPECT_EQ(emulator->log().calls(HALCall::Op::Set, cat::kDeviceSwitches).size(), c.written ? 1u : 0u);
        // A case that expects no write holds an empty optional, which equals what the helper
        // returns for an empty log.
        EXPECT_EQ(lastWritten<uint32_t>(cat::kDeviceSwitches), c.written);
        drain();
        EXPECT_EQ(lit(), c.litAfter(before));
    }
}

TEST_F(SpeakerSets, MasksOutsideTheSelectionsLeaveTheButtons) {
    startColumn("FacetC");
    setMode(3);
    setMask(6);
    // A mask of 0 selects nothing, and 9 has the main bit together with one above the three sets.
    // Both are ignored whole, so the buttons keep what 6 gave them; taking 9 bit by bit would have
    // lit main.
    for (uint32_t mask : {0u, 9u}) {
        setMask(mask);
        EXPECT_EQ(lit(), (std::vector<bool>{false, true, true})) << mask;
    }
    // Two sets hide the third button, whatever the mask says of it.
    setMask(7);
    setMode(2);
    EXPECT_TRUE(block().alt2Button->isHidden());
    EXPECT_FALSE(block().alt1Button->isHidden());
}

TEST_F(SpeakerSets, TheAlternateSourceMenuWritesThePickAndShowsARefusalAtOnce) {
    startColumn("FacetC");
    auto& b = block();
    auto& menu = *b.inputSelectButton->customMenuWindow()->menuView;
    clearLog();
    // This only moves the menu's selection. The write happens when the button is notified, so the
    // two calls belong together and in this order.
    menu.setWithoutNotificationNested(1);
    b.inputSelectButton->setNotify(true);  // as the menu tells it
    ASSERT_EQ(writes(cat::kSource).size(), 1u);
    EXPECT_EQ(writes(cat::kSource).front().first, unitElement(cat::kDestinationAlt));
    drain();
    EXPECT_EQ(b.source->selectedIndex(), 1);

    emulator->refuseWrites(device(), output(cat::kSource, cat::kDestinationAlt));
    const auto shown = b.inputSelectButton->buttonText();
    menu.setWithoutNotificationNested(2);
    b.inputSelectButton->setButtonText("picked");
    b.inputSelectButton->setNotify(true);  // as the menu tells it
    EXPECT_EQ(b.inputSelectButton->buttonText(), shown);
    EXPECT_EQ(menu.pickedFlatIndex(), 1);
}

// A source the unit holds outside its list still shows the menu, and any entry picked replaces it.
TEST_F(SpeakerSets, APickReplacesASourceOffTheList) {
    startColumn("FacetC");
    auto& b = block();
    fromUnit(output(cat::kSource, cat::kDestinationAlt), EmulatedValue::u32(0xFFFF));
    // An empty index is what makes this case differ from an ordinary pick, so the test stops here
    // if the value turns out to be listed.
    ASSERT_FALSE(b.source->selectedIndex());
    ASSERT_FALSE(b.inputSelectButton->isHidden());
    clearLog();
    b.inputSelectButton->customMenuWindow()->menuView->setWithoutNotificationNested(2);
    b.inputSelectButton->setNotify(true);  // as the menu tells it
    EXPECT_EQ(writes(cat::kSource).size(), 1u);
    drain();
    EXPECT_EQ(b.source->selectedIndex(), 2);
}

}  // namespace
}  // namespace zelmar::test

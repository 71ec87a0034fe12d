#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "control/essentials/EssentialsBlockView.h"
#include "control/essentials/tests/EssentialsTestSupport.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using namespace cat::scope_letters;

class ChannelBlock : public EssentialsTest {
protected:
    // The block of the unit's analog input `element`.
    std::shared_ptr<EssentialsChannelBlock> block(uint32_t element, size_t unitIndex = 0) {
        auto b = EssentialsChannelBlock::make(unit(unitIndex)->inputChannels().at(element - 1), int(element) - 1);
        blocks.push_back(b);
        return b;
    }
    // Chooses a menu entry as a click in the menu does (the mouse-up event is stored first).
    static void choose(CustomMenuButton& button, int64_t index, uint64_t flags = 0) {
        button.setLastEvent(Event::mouse(EventType::LeftMouseUp, {0, 0}, flags));
        button.customMenuWindow()->menuView->setSelectedIndex(index);
    }
    std::vector<std::shared_ptr<EssentialsChannelBlock>> blocks;
};

TEST_F(ChannelBlock, GainKnobFollowsLevelAndRange) {
    startSystem("FacetA");
    change(cat::kInputGainRange, I, 0, 1, EmulatedValue::range(0, 75));
    change(cat::kInputGain, I, 0, 1, EmulatedValue::u32(40));
    auto b = block(1);
    EXPECT_EQ(b->gainKnob->capImage.name(), "input-gain-knob");
    EXPECT_DOUBLE_EQ(b->gainKnob->uiValue(), 40.0 / 75);
    EXPECT_EQ(b->gainLabel->stringValue(), "40");
    EXPECT_FALSE(b->gainKnob->isHidden());

    change(cat::kInputGainRange, I, 0, 1, EmulatedValue::range(-10, 60));
    EXPECT_EQ(b->gainKnob->capImage.name(), "calibrationDial");
    EXPECT_DOUBLE_EQ(b->gainKnob->uiValue(), 50.0 / 70);

    // A range without width has no position: the knob rests at 0 instead of showing NaN.
    change(cat::kInputGainRange, I, 0, 1, EmulatedValue::range(40, 40));
    EXPECT_EQ(b->gainKnob->uiValue(), 0);
    change(cat::kInputGainRange, I, 0, 1, EmulatedValue::range(50, 10));
    EXPECT_EQ(b->gainKnob->uiValue(), 0);
}

TEST_F(ChannelBlock, UnreadRangeWritesOverZeroToSixtyFour) {
    startSystem("FacetA");
    emulator->failReads(device(), unitAddress(cat::kInputGainRange, I, 0, 1));
    auto b = block(1);
    emulator->log().clear();
    b->gainKnob->setValue(0.5);
    EXPECT_EQ(writes(cat::kInputGain), std::vector<uint32_t>{32});
}

TEST_F(ChannelBlock, InputWithoutPreampHidesKnobButKeepsItsOtherControls) {
    startSystem("FacetA");
    auto b = block(3);  // a line input: no gain, no switches
    EXPECT_TRUE(b->gainKnob->isHidden());
    EXPECT_TRUE(b->gainLabel->isHidden());
    EXPECT_TRUE(b->phantomPowerButton->isHidden());
    EXPECT_FALSE(b->inputSelectButton->isHidden());
    EXPECT_EQ(b->channelLabel->stringValue(), "Line 3");
    // The trim takes the knob's turn instead.
    emulator->log().clear();
    b->gainKnob->setValue(0.75);
    EXPECT_EQ(sets(cat::kTrim).size(), 1u);
}

// A typed gain is written once; whatever was typed, the field then shows what the unit holds (an
// invalid entry or a refused write leaves the unit's value on screen).
TEST_F(ChannelBlock, TypedGainCommitsOnceAndEndsEditing) {
    startSystem("FacetA");
    auto b = block(1);
    auto w = windowWith(b);
    struct Case {
        const char* text;
        uint16_t key;
        std::vector<uint32_t> written;
        const char* shown;
        bool refused = false;
    } cases[] = {
        {"45.5", appkit::KeyCode::Return, {45}, "45"},
        {"30", appkit::KeyCode::Tab, {30}, "30"},
        {"abc", appkit::KeyCode::Return, {}, "30"},
        {"-999", appkit::KeyCode::Return, {}, "30"},
        {"-999", appkit::KeyCode::Tab, {}, "30"},
        {"50", appkit::KeyCode::Return, {50}, "30", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.key == appkit::KeyCode::Tab ? " Tab" : " Return"));
        if (c.refused) refuse(cat::kInputGain, I, 0, 1);
        b->gainLabel->setEditable(true);
        ASSERT_TRUE(w->makeFirstResponder(b->gainLabel.get()));
        ASSERT_TRUE(b->gainLabel->currentEditor());
        b->gainLabel->currentEditor()->setString(c.text);
        emulator->log().clear();
        Event key = Event::key(EventType::KeyDown, c.key, c.key == appkit::KeyCode::Tab ? "\t" : "\r");
        w->sendEvent(key);
        EXPECT_EQ(writes(cat::kInputGain), c.written);
        EXPECT_FALSE(b->gainLabel->currentEditor()) << "editing ended";
        drain();
        EXPECT_EQ(b->gainLabel->stringValue(), c.shown);
    }
}

// A number typed under an input's knob reaches the unit alike from the Essentials window and from
// the mixer: a trim held within the trim range, nothing for a text the mixer writes nothing for.
TEST_F(ChannelBlock, TypedTrimsReachTheUnitAsFromTheMixer) {
    startSystem("FacetA");
    change(cat::kTrimRange, I, 0, 3, EmulatedValue::range(-20, 10));
    auto essentials = block(3);  // a line input: its knob and field stand for the trim
    auto mixer = ChannelInputBlock::make(unit(0)->inputChannels().at(2), 2);
    const auto trims = [&] {
        std::vector<double> out;
        for (const auto& call : sets(cat::kTrim))
            if (auto v = platform::fromBytes<double>(call.bytes)) out.push_back(*v);
        return out;
    };
    struct Case {
        const char* text;
        std::vector<double> written;
    };
    for (const Case& c : {Case{"5.5", {5.5}}, Case{"40", {10}}, Case{"-40", {-20}}, Case{"-999", {}}, Case{"abc", {}}}) {
        for (appkit::TextField* field : {static_cast<appkit::TextField*>(essentials->gainLabel.get()),
                                         static_cast<appkit::TextField*>(mixer->label.get())}) {
            SCOPED_TRACE(std::string(c.text) + (field == mixer->label.get() ? " in the mixer" : " in Essentials"));
            change(cat::kTrim, I, 0, 3, EmulatedValue::f64(0));  // a write of the value held is none
            emulator->log().clear();
            field->setStringValue(c.text);
            field->sendAction();
            EXPECT_EQ(trims(), c.written);
            drain();
        }
    }
}

TEST_F(ChannelBlock, NameCommitsOnce) {
    startSystem("FacetA");
    auto b = block(2);
    auto w = windowWith(b);
    ASSERT_TRUE(w->makeFirstResponder(b->channelLabel.get()));
    b->channelLabel->currentEditor()->setString("Vox");
    emulator->log().clear();
    Event tab = Event::key(EventType::KeyDown, appkit::KeyCode::Tab, "\t");
    w->sendEvent(tab);
    EXPECT_EQ(sets(cat::kChannelName).size(), 1u);
    drain();
    EXPECT_EQ(unit(0)->inputChannels()[1]->topLabel()->value(), "Vox");
}

TEST_F(ChannelBlock, SwitchesWriteAndARefusedWriteShowsTheKeptValue) {
    startSystem("FacetA");
    auto b = block(1);
    emulator->log().clear();
    b->phantomPowerButton->setState(true, Notify::No);
    b->phantomPowerButton->setNotify(true);  // as a click tells it
    EXPECT_EQ(writes(cat::kPhantomPower), std::vector<uint32_t>{1});
    EXPECT_TRUE(b->phantomPowerButton->state());

    refuse(cat::kPhaseInvert, I, 0, 1);
    click(*b->phaseInvertButton);
    EXPECT_EQ(sets(cat::kPhaseInvert).size(), 1u);
    EXPECT_FALSE(b->phaseInvertButton->state()) << "the unit kept polarity off";

    // A switch whose setting cannot be read is hidden, and comes back with its state.
    emulator->failReads(device(), unitAddress(cat::kHighPassFilter, I, 0, 2));
    auto second = block(2);
    EXPECT_TRUE(second->hiPassButton->isHidden());
    EXPECT_FALSE(second->phantomPowerButton->isHidden());
    emulator->clearFaults();
    change(cat::kHighPassFilter, I, 0, 2, EmulatedValue::u32(1));
    EXPECT_FALSE(second->hiPassButton->isHidden());
    EXPECT_TRUE(second->hiPassButton->state());
}

TEST_F(ChannelBlock, InputTypeChoice) {
    startSystem("FacetA");
    auto first = block(1);
    auto second = block(2);
    ASSERT_EQ(first->inputSelectButton->customMenuWindow()->menuView->menuItems().size(), 3u);  // Mic, Line, Instrument
    EXPECT_EQ(first->micImage.name(), "input-icon-mic");

    // Instrument on a linked pair shows the short title until the next sync.
    change(cat::kStereoLink, G, 0, 1, EmulatedValue::u32(1));
    emulator->log().clear();
    choose(*first->inputSelectButton, 2);
    EXPECT_EQ(first->inputSelectButton->buttonText(), "Inst.");
    EXPECT_EQ(writes(cat::kReferenceLevel), std::vector<uint32_t>{4});
    drain();
    EXPECT_EQ(first->inputSelectButton->buttonText(), "Instrument");
    EXPECT_EQ(first->micImage.name(), "input-icon-instrument");

    // Without Command only this channel changes; with it every input offering the type.
    emulator->log().clear();
    choose(*second->inputSelectButton, 1);
    EXPECT_EQ(sets(cat::kReferenceLevel).size(), 1u);
    emulator->log().clear();
    choose(*second->inputSelectButton, 0, Mod::Command);
    std::vector<uint32_t> elements;
    for (const auto& call : sets(cat::kReferenceLevel)) elements.push_back(call.address.mElement & 0xFFFFFF);
    EXPECT_EQ(elements, (std::vector<uint32_t>{2, 1})) << "the two preamp inputs; line, digital and playback inputs offer no Mic";
}

TEST_F(ChannelBlock, InputTypeBeyondTheMenuHidesItAndARefusedChoiceShowsTheKeptOne) {
    startSystem("FacetA");
    auto b = block(1);
    auto channel = unit(0)->inputChannels()[0];
    // The list grows after the menu was filled: a position past its items hides the menu.
    ASSERT_TRUE(emulator->setChoices(device(), unitAddress(cat::kReferenceLevel, I, 0, 1),
                                     {{3, "Mic"}, {2, "Line"}, {4, "Instrument"}, {6, "Hi-Z"}}));
    change(cat::kReferenceLevel, I, 0, 1, EmulatedValue::u32(6));
    ASSERT_EQ(channel->inputType()->selectedIndex(), 3);
    EXPECT_TRUE(b->inputSelectButton->isHidden());
    change(cat::kReferenceLevel, I, 0, 1, EmulatedValue::u32(2));
    EXPECT_FALSE(b->inputSelectButton->isHidden());
    EXPECT_EQ(b->inputSelectButton->buttonText(), "Line");

    refuse(cat::kReferenceLevel, I, 0, 1);
    choose(*b->inputSelectButton, 0);
    EXPECT_EQ(b->inputSelectButton->buttonText(), "Line") << "the unit kept Line";
}

TEST_F(ChannelBlock, FocusRingFollowsTheSystemsControlFocus) {
    startSystem("FacetA");
    auto b = block(1);
    auto channel = unit(0)->inputChannels()[0];
    ASSERT_TRUE(channel->getFocusNumber() || (unit(0)->focusChannels(), channel->getFocusNumber()));
    const int number = *channel->getFocusNumber();
    changeSystem(cat::kDeviceSwitches, cat::kControlFocusElement, EmulatedValue::u32(uint32_t(number)));
    EXPECT_TRUE(b->gainKnob->selected);
    changeSystem(cat::kDeviceSwitches, cat::kControlFocusElement, EmulatedValue::u32(uint32_t(number + 1)));
    EXPECT_FALSE(b->gainKnob->selected);
}

}  // namespace
}  // namespace zelmar::test

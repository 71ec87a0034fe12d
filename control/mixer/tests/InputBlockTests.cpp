/*
 * Drives the input blocks of the strips against an emulated unit, in both directions: what drags,
 * clicks and typed text write, and what the block shows when the unit reports a value. A test
 * starts the mixer for a scenario, pushes values with fromUnit(), clears the log, acts on a
 * control and reads the writes from the log. One knob serves either the gain or the trim, so tests
 * that need the gain of an input make its trim read fail. After a write, drain() comes before a
 * look at what the unit then holds.
 */
#include <map>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "control/mixer/tests/MixerTestSupport.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "device-model/AudioSubDevice.h"
#include "emulator/tests/ScenarioTestName.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class InputBlock : public MixerTest {
protected:
    ChannelInputBlock& block(uint32_t element) { return *stripOf(element).channelInputBlock; }
    // Takes the first match in column order. It throws when there is none, because a reference has
    // no empty value to return.
    MixerChannelStripView& firstOfType(HardwareChannelType type) {
        for (const auto& s : column().channelStrips)
            if (s->channel->hardwareType == type) return *s;
        throw std::runtime_error("no such strip");
    }
};

TEST_F(InputBlock, ShowsTheGainOnItsKnobAndWritesTypedWholeNumbers) {
    // The emulated inputs all answer a trim, which the block would show instead of the gain.
    startMixer("FacetC", [&] { emulator->failReads(device(), input(cat::kTrim, 1)); });
    fromUnit(input(cat::kInputGainRange, 1), EmulatedValue::range(0, 65));
    fromUnit(input(cat::kInputGain, 1), EmulatedValue::u32(30));
    auto& b = block(1);
    EXPECT_EQ(b.gainKnob->capImage, toolkitImageOrEmpty("input-gain-knob"));
    // The knob stands at the gain's share of the unit's range: 30 in 0 to 65 is about 0.46.
    EXPECT_DOUBLE_EQ(b.gainKnob->uiValue(), 30.0 / 65);
    EXPECT_EQ(b.label->stringValue(), "30");
    EXPECT_FALSE(b.gainKnob->isHidden());

    struct Case {
        const char* text;
        std::optional<uint32_t> written;
    };
    // Only the first text is accepted, and its fraction is cut, not rounded: 12.7 writes 12, not
    // 13. The others must write nothing, among them -999, the hexadecimal 0x10 and 1e400, which is
    // too large for a double.
    for (const Case& c : {Case{"12.7", 12}, Case{"-999", std::nullopt}, Case{"abc", std::nullopt}, Case{"nan", std::nullopt},
                          Case{"inf", std::nullopt}, Case{"0x10", std::nullopt}, Case{"1e400", std::nullopt}}) {
        clearLog();
        // Every round opens the field again, since an entry ends the editing whether or not its
        // text was accepted.
        b.label->setEditable(true);
        typeInto(*b.label, c.text);
        EXPECT_EQ(lastWritten<uint32_t>(cat::kInputGain), c.written) << c.text;
        EXPECT_FALSE(b.label->isEditable());
        drain();
        EXPECT_EQ(b.label->stringValue(), c.written ? "12" : "30") << c.text;  // what the unit holds
        // Puts the gain back to 30, the value that the following rejected texts are expected to
        // leave in the field.
        if (c.written) fromUnit(input(cat::kInputGain, 1), EmulatedValue::u32(30));
    }

    // A range without width puts the knob at 0, never at a position that is not a number.
    fromUnit(input(cat::kInputGainRange, 1), EmulatedValue::range(40, 40));
    EXPECT_EQ(b.gainKnob->uiValue(), 0);
}

// Every knob of every model shows the setting its drag and its value field write: a microphone
// input (which answers a trim too) shows its gain, a line, digital or playback input its trim.
class EveryKnob : public InputBlock, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryKnob, ShowsTheSettingThatItsDragAndItsFieldWrite) {
    startMixer(GetParam());
    std::map<HardwareChannelType, int> kinds;
    for (const auto& s : column().channelStrips) {
        auto& b = *s->channelInputBlock;
        // Strips without a visible knob are not counted in kinds, so the counts at the end stand
        // for knobs that were really tried.
        if (b.gainKnob->isHidden()) continue;
        const bool hasGain = s->channel->gain()->Level_()->value().has_value();
        const auto kind = s->channel->hardwareType;
        ++kinds[kind];
        SCOPED_TRACE(s->channel->topLabel()->value().value_or("?") + (hasGain ? " (gain)" : " (trim)"));
        const auto gainBefore = s->channel->gain()->Level_()->value();
        const auto trimBefore = s->channel->trim()->value();

        // A drag: the knob and its field then show what the unit holds after the write.
        const double target = b.gainKnob->uiValue() > 0.5 ? 0.2 : 0.8;
        b.gainKnob->setValue(target);
        drain();
        // A gain is a whole number and can miss the target by a part of a step: over 0 to 64, 0.8
        // asks for 51.2, and 51 puts the knob at about 0.797. One step is 1/64, or 0.016, which
        // the tolerance covers.
        EXPECT_NEAR(b.gainKnob->uiValue(), target, 0.02);
        if (hasGain) {
            ASSERT_TRUE(s->channel->gain()->Level_()->value());
            EXPECT_NE(s->channel->gain()->Level_()->value(), gainBefore);
            EXPECT_EQ(s->channel->trim()->value(), trimBefore);
            EXPECT_EQ(b.label->stringValue(), std::to_string(*s->channel->gain()->Level_()->value()));
        } else {
            EXPECT_NE(s->channel->trim()->value(), trimBefore);
        }

        // A typed value: the field shows the number it wrote.
        typeInto(*b.label, "10");
        drain();
        // A gain is shown as a whole number, a trim with one decimal. In the knob's position, 10
        // in a gain range of 0 to 64 is 10/64, while a trim of 10 in -12 to 12 is (10 + 12)/24.
        EXPECT_EQ(b.label->stringValue(), hasGain ? "10" : "10.0");
        EXPECT_NEAR(b.gainKnob->uiValue(), hasGain ? 10.0 / 64 : 22.0 / 24, 1e-9);
    }
    // The table covers every kind of input the model has.
    EXPECT_GT(kinds[HardwareChannelType::isAnalog], 0);
    EXPECT_GT(kinds[HardwareChannelType::isDigital], 0);
    EXPECT_GT(kinds[HardwareChannelType::isPlayBack], 0);
}

INSTANTIATE_TEST_SUITE_P(Models, EveryKnob, ::testing::Values("FacetA", "FacetB", "FacetC", "Chorale2"), ScenarioTestName());

TEST_F(InputBlock, AnUnreadGainRangeMapsTheKnobOverZeroTo64) {
    startMixer("FacetC", [&] {
        // Two reads fail for different reasons: without the range the block has to fall back on
        // its own, and without the trim the knob stands for the gain. A knob at 1 then writes 1 ×
        // 64.
        emulator->failReads(device(), input(cat::kInputGainRange, 1));
        emulator->failReads(device(), input(cat::kTrim, 1));
    });
    auto& b = block(1);
    clearLog();
    b.gainKnob->setValue(1);
    EXPECT_EQ(lastWritten<uint32_t>(cat::kInputGain), 64u);
}

TEST_F(InputBlock, DigitalChannelShowsItsTrimAndClampsATypedTrim) {
    startMixer("FacetC");
    auto& strip = firstOfType(HardwareChannelType::isDigital);
    auto& b = *strip.channelInputBlock;
    // This trim range reaches below 0, which goes with the calibrationDial cap and one decimal.
    // The test of a new range below expects another cap once the range starts at 0.
    EXPECT_EQ(b.gainKnob->capImage, toolkitImageOrEmpty("calibrationDial"));
    EXPECT_EQ(b.label->myNumberFormatter->maximumFractionDigits, 1);
    EXPECT_EQ(b.label->stringValue(), "0.0");
    // The braced list needs one type for all its entries, so the first pointer is converted by
    // hand to the type of the others.
    for (const std::shared_ptr<CustomButton>& hidden : {std::shared_ptr<CustomButton>(b.inputSelectButton), b.phantomPowerButton, b.phaseInvertButton, b.softLimitButton, b.groupButton})
        EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(b.digitalReferenceButton->isHidden());
    EXPECT_EQ(b.gainKnob->thehoverHelpKey, "InputGainControl");

    clearLog();
    typeInto(*b.label, "50");
    EXPECT_EQ(lastWritten<double>(cat::kTrim), 12.0);  // within the trim range
    clearLog();
    typeInto(*b.label, "-3.5");
    EXPECT_EQ(lastWritten<double>(cat::kTrim), -3.5);
    // Option-click puts the trim back at 0.
    clearLog();
    b.gainKnob->optionClickAction();
    EXPECT_EQ(lastWritten<double>(cat::kTrim), 0.0);

    // Playback and master inputs carry no hover help.
    EXPECT_EQ(firstOfType(HardwareChannelType::isPlayBack).channelInputBlock->gainKnob->thehoverHelpKey, "");
}

// The unit gives a channel a new trim range (and brings the trim inside it): the block shows the
// new range's knob and the trims the unit reports after it, and its knob writes in the new range.
TEST_F(InputBlock, FollowsANewTrimRangeAndTheTrimsAfterIt) {
    startMixer("FacetC");
    auto& strip = firstOfType(HardwareChannelType::isDigital);
    auto& b = *strip.channelInputBlock;
    const uint32_t element = strip.channel->element;
    // -6 lies outside the coming range of 0 to 24, so the change has to move the trim as well, up
    // to 0.
    fromUnit(input(cat::kTrim, element), EmulatedValue::f64(-6));
    EXPECT_EQ(b.label->stringValue(), "-6.0");

    ASSERT_TRUE(emulator->changeChannelRange(unitID(0), cat::kScopeInput, element, cat::kTrim, 0, 24));
    drain();
    EXPECT_EQ(b.label->stringValue(), "0.0");
    EXPECT_EQ(b.gainKnob->capImage, toolkitImageOrEmpty("input-gain-knob"));
    EXPECT_EQ(b.label->myNumberFormatter->maximumFractionDigits, 0);

    fromUnit(input(cat::kTrim, element), EmulatedValue::f64(6));
    EXPECT_EQ(b.label->stringValue(), "6.0");
    // The new range decides both ways: 6 is 6/24 = 0.25, and a knob at 0.5 writes 12. Over the
    // earlier -12 to 12 the same steps would give 0.75 and 0, so a block that kept the old range
    // fails here.
    EXPECT_DOUBLE_EQ(b.gainKnob->uiValue(), 0.25);
    EXPECT_EQ(strip.channel->trim()->value(), 6.0);
    clearLog();
    b.gainKnob->setValue(0.5);
    EXPECT_EQ(lastWritten<double>(cat::kTrim), 12.0);
}

TEST_F(InputBlock, SwitchesWriteTheirSettingAndFollowTheUnit) {
    startMixer("FacetC");
    auto& b = block(1);
    EXPECT_FALSE(b.phantomPowerButton->state());
    clearLog();
    click(*b.phantomPowerButton, {12, 11});
    EXPECT_EQ(lastWritten<uint32_t>(cat::kPhantomPower), 1u);
    // The whole list is compared, so a write to a second input would fail the test as well.
    EXPECT_EQ(writtenElements(cat::kPhantomPower), std::vector<uint32_t>{unitElement(1)});
    click(*b.softLimitButton, {12, 11});
    EXPECT_EQ(lastWritten<uint32_t>(cat::kSoftLimit), 1u);
    // The other direction: the button has to follow a change that comes from the unit, without a
    // click.
    fromUnit(input(cat::kPhaseInvert, 1), EmulatedValue::u32(1));
    EXPECT_TRUE(b.phaseInvertButton->state());
}

TEST_F(InputBlock, ACommandChosenInputTypeGoesToEveryInputThatOffersIt) {
    startMixer("FacetC");
    auto& b = block(1);
    auto& menu = *b.inputSelectButton->customMenuWindow()->menuView;
    ASSERT_GE(menu.menuItems().size(), 2u);
    clearLog();
    // Choosing by index carries no key state. The Command key reaches the choice through the
    // button's last event, so the event has to be set first.
    b.inputSelectButton->setLastEvent(Event::mouse(EventType::LeftMouseUp, {0, 0}, Mod::Command));
    menu.setSelectedIndex(2);  // "Instrument"
    const auto chosen = lastWritten<uint32_t>(cat::kReferenceLevel);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(writtenElements(cat::kReferenceLevel).front(), unitElement(1));
    drain();
    int offering = 0, others = 0;
    for (const auto& ch : devices_[0]->inputChannels()) {
        if (ch->hardwareType == HardwareChannelType::isPlayBack || ch->hardwareType == HardwareChannelType::isMaster) continue;
        const auto ids = ch->inputType()->ids();
        // An input without a list of types counts in neither group.
        if (!ids) continue;
        const bool offers = std::find(ids->begin(), ids->end(), *chosen) != ids->end();
        if (offers) ++offering;
        else ++others;
        // Checks both directions at once: an input that offers the type must now have it, and one
        // that does not offer it must not.
        EXPECT_EQ(ch->inputType()->currentID()->value() == chosen, offers) << ch->element;
    }
    // Both groups have to occur, or the loop could pass without having shown anything about one of
    // them.
    EXPECT_GE(offering, 2);
    EXPECT_GE(others, 1);
}

TEST_F(InputBlock, TheMarkersOfALinkedAnalogPairSwapItsStrips) {
    startMixer("FacetC");
    auto& left = block(1);
    // An input without a partner is marked as left, but the marker stays hidden until the pair is
    // linked.
    EXPECT_TRUE(left.leftToggleButton->state());
    EXPECT_TRUE(left.leftToggleButton->isHidden());
    fromUnit(global(cat::kStereoLink, 1), EmulatedValue::u32(1));
    fromUnit(global(cat::kStereoLink, 2), EmulatedValue::u32(1));
    layoutPage();
    EXPECT_FALSE(left.rightToggleButton->isHidden());
    EXPECT_TRUE(block(2).rightToggleButton->state());
    // The right marker of input 1 brings strip 2 to the front, and the left marker of strip 2
    // brings strip 1 back.
    click(*left.rightToggleButton, {5, 8});
    EXPECT_EQ(visibleElements().front(), 2u);
    click(*block(2).leftToggleButton, {5, 8});
    EXPECT_EQ(visibleElements().front(), 1u);
    // Ending the link on one half is enough to hide the marker again, and no layout pass is needed
    // for it.
    fromUnit(global(cat::kStereoLink, 1), EmulatedValue::u32(0));
    EXPECT_TRUE(left.leftToggleButton->isHidden());
}

}  // namespace
}  // namespace zelmar::test

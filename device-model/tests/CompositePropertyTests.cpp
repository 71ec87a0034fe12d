/*
 * Checks device-model properties that translate raw device values into choices, positions, masks
 * or names, and back again. Apart from the pure text checks, a test starts an emulated device and
 * builds a property over the device or one of its units. To test reading, it changes a value from
 * the device's side, drains the pending notices and then reads the property. To test writing, it
 * clears the emulator's call log, sets the property and looks at the logged Set calls. Both orders
 * matter: an undrained change may not have reached the property yet, and an uncleared log still
 * holds earlier calls.
 */
#include <cmath>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/CoreAudioGroupProperty.h"
#include "device-model/CoreAudioHoldProperty.h"
#include "device-model/CoreAudioMixerFaderProperty.h"
#include "device-model/CoreAudioNestedProperty.h"
#include "device-model/CoreAudioRangedFloat64Property.h"
#include "device-model/CoreAudioSampleRateProperty.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::EmulatedValue;

class CompositeProperties : public ModelFixture {};

TEST(SampleRateText, FromTheRangeMaximum) {
    // A whole number of kilohertz loses its decimal, as 48000 gives 48kHz, while 44100 keeps one.
    // 22050 reads 22kHz, neither 22.05 nor 22.1.
    const std::pair<double, const char*> cases[] = {
        {44100, "44.1kHz"}, {48000, "48kHz"}, {88200, "88.2kHz"}, {96000, "96kHz"}, {22050, "22kHz"}, {176400, "176.4kHz"}};
    for (auto [rate, text] : cases) EXPECT_EQ(CoreAudioSampleRateProperty::rateText(rate), text) << rate;
}

TEST_F(CompositeProperties, SampleRateSelectsByRangeAndWritesTheMinimum) {
    start("FacetC");
    auto dev = deviceObject();
    auto rate = CoreAudioSampleRateProperty::make(dev);
    EXPECT_EQ(rate->selections(), (std::vector<std::string>{"44.1kHz", "48kHz", "88.2kHz", "96kHz"}));
    EXPECT_EQ(rate->selectedIndex(), 1);
    // The callback holds the counter by shared ownership, so the count stays valid for as long as
    // the property keeps the callback.
    auto runs = std::make_shared<int>(0);
    rate->addChangeNotificationForName("FacetControl", [runs] { ++*runs; });
    emulator->log().clear();
    // Index 1 is already selected, 4 is one past the last of the four rates and -1 lies before the
    // first. None of the three may cause a write.
    rate->setSelectedIndex(1);
    rate->setSelectedIndex(4);
    rate->setSelectedIndex(-1);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kNominalSampleRate).empty());
    rate->setSelectedIndex(3);
    drain();
    EXPECT_EQ(rate->selectedIndex(), 3);
    EXPECT_EQ(*runs, 0) << "the echo of the program's own write of a standard value changes nothing";
    // A change that starts at the device does run the callback, unlike the program's own write
    // above, and 44100 moves the selection to position 0.
    emulator->changeFromUnit(device(), address(cat::kNominalSampleRate, cat::kScopeGlobal, 0), EmulatedValue::f64(44100));
    drain();
    EXPECT_EQ(rate->selectedIndex(), 0);
    EXPECT_EQ(*runs, 1);
}

TEST_F(CompositeProperties, HoldNumbersGiveModesAndPositions) {
    start("FacetC");
    auto dev = deviceObject();
    auto hold = CoreAudioHoldProperty::make(dev, cat::kPeakHoldMode);
    EXPECT_EQ(hold->selections(), (std::vector<std::string>{"Off", "2 seconds", "Infinite"}));
    // Stored 5 lies past the three choices. The mode falls back to infinite but the index still
    // reports 5, so a caller cannot assume that the index is a valid position in selections().
    const std::tuple<uint32_t, meterMode, int> cases[] = {
        {0, meterMode::off, 0}, {1, meterMode::twoSeconds, 1}, {2, meterMode::infinite, 2}, {5, meterMode::infinite, 5}};
    for (auto [stored, mode, index] : cases) {
        emulator->changeFromUnit(device(), address(cat::kPeakHoldMode, cat::kScopeGlobal, 0), EmulatedValue::u32(stored));
        drain();
        EXPECT_EQ(hold->mode(), mode) << stored;
        EXPECT_EQ(hold->selectedIndex(), index) << stored;
    }
    // The new mode is read without a drain, so a write must show at once. The stored value was 5
    // before it, and the -1 that follows is ignored and leaves 2 in place.
    hold->setSelectedIndex(2);
    EXPECT_EQ(hold->mode(), meterMode::infinite);
    hold->setSelectedIndex(-1);
    EXPECT_EQ(hold->selectedIndex(), 2);
}

TEST_F(CompositeProperties, SpeakerSetMasks) {
    start("FacetC");
    auto speakers = CoreAudioSpeakerSetProperty::make(unitObject(0));
    // The mask adds 1 for main, 2 for alt1 and 4 for alt2, so 6 is alt1 with alt2 and 7 is all
    // three. An empty mask, or 8 with its bit outside these, gives no set.
    const std::pair<uint32_t, std::optional<SpeakerSet>> cases[] = {
        {1, SpeakerSet::main}, {3, SpeakerSet::mainAlt1}, {4, SpeakerSet::alt2}, {6, SpeakerSet::alt1Alt2},
        {7, SpeakerSet::all}, {0, std::nullopt}, {8, std::nullopt}};
    // The property is made from the unit alone, so this address pins the element it must follow:
    // number 3 within the unit.
    const auto zfds = address(cat::kDeviceSwitches, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 3));
    for (auto [mask, set] : cases) {
        emulator->changeFromUnit(device(), zfds, EmulatedValue::u32(mask));
        drain();
        EXPECT_EQ(speakers->value(), set) << mask;
    }
    // The loop left mask 8 on the device, so selecting all sets is a real change. It must go out
    // as one write of 7 in four bytes, lowest byte first.
    emulator->log().clear();
    speakers->setValue(SpeakerSet::all);
    auto s = emulator->log().calls(HALCall::Op::Set, cat::kDeviceSwitches);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].bytes, (Bytes{7, 0, 0, 0}));
}

TEST_F(CompositeProperties, GroupWritesThePairNumber) {
    start("FacetC");
    // Two neighbouring channels share a number, which equals (element + 1) / 2 in whole numbers: 1
    // and 2 give 1, 3 gives 2 and 5 gives 3.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}};
    for (auto [element, number] : cases) {
        auto group = CoreAudioGroupProperty::make(unitObject(0, cat::kScopeInput, element));
        EXPECT_EQ(group->value(), false);
        emulator->log().clear();
        group->setValue(false);
        EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kGroup).empty()) << "off on an ungrouped channel";
        group->setValue(true);
        auto s = emulator->log().calls(HALCall::Op::Set, cat::kGroup);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].bytes, platform::toBytes(number)) << element;
        // Takes the channel out of its group again, so that elements 1 and 2, which share pair
        // number 1, are each tested from the ungrouped state.
        group->setValue(false);
    }
    // 7 is not the number this channel would write for itself, which is 1. It still has to read as
    // grouped, so the test is not a comparison with the channel's own pair.
    emulator->changeFromUnit(device(), address(cat::kGroup, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)),
                             EmulatedValue::u32(7));
    auto group = CoreAudioGroupProperty::make(unitObject(0, cat::kScopeInput, 1));
    EXPECT_EQ(group->value(), true);
}

TEST_F(CompositeProperties, FaderScalePoints) {
    start("FacetC");
    auto fader = CoreAudioMixerFaderProperty::make(unitObject(0), cat::kMixerFader, cat::mixerElement(0, 1));
    const auto el = address(cat::kMixerFader, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), cat::mixerElement(0, 1)));
    // Positions are counted in 134ths: 6 dB is the top, 0 dB sits at 95, -10 dB at 54 and -40 dB
    // at 10. Levels beyond either end, here 12 and -90, are held at 1 and 0.
    const std::pair<double, double> levels[] = {{6, 1.0}, {12, 1.0}, {0, 95.0 / 134}, {-10, 54.0 / 134},
                                                {-40, 10.0 / 134}, {-60, 0.0}, {-90, 0.0}};
    for (auto [dB, position] : levels) {
        emulator->changeFromUnit(device(), el, EmulatedValue::f64(dB));
        drain();
        EXPECT_NEAR(*fader->normalizedValue(), position, 1e-12) << dB;
    }
    EXPECT_TRUE(std::isinf(*fader->value()) && *fader->value() < 0) << "-60 dB and below read minus infinity";
    // Positions outside 0 to 1 are held at the ends, so 1.5 writes 6 dB and -1 writes -60 dB.
    // Position 0.5 is 67 of 134; a straight line from 54 to 95 would give about -6.83 dB there, so
    // the scale bends between those two points.
    const std::pair<double, double> positions[] = {{1.5, 6}, {1.0, 6}, {95.0 / 134, 0}, {0.5, -6.2857}, {0, -60}, {-1, -60}};
    for (auto [position, dB] : positions) {
        fader->setNormalizedValue(position);
        drain();
        // Reads the inner property, because the fader's own value() turns -60 dB into minus
        // infinity and could not be compared with the number written.
        EXPECT_NEAR(*fader->_floatProperty()->value(), dB, 1e-3) << position;
    }
}

TEST_F(CompositeProperties, RangedPositionsAndAZeroWidthRange) {
    start("FacetC");
    auto pan = CoreAudioRangedFloat64Property::make(unitObject(0), cat::kMixerPan, {-64, 64}, cat::mixerElement(1, 3));
    pan->setNormalizedValue(0.0);
    EXPECT_EQ(pan->value(), -64.0);
    // Positions map in a straight line: -64 + 0.5 * 128 = 0.
    pan->setNormalizedValue(0.5);
    EXPECT_EQ(pan->value(), 0.0);
    EXPECT_EQ(pan->normalizedValue(), 0.5);

    // With both ends at 0 there is no width to divide by, so reading a position gives nothing,
    // while writing one still works: 0 + 0.7 * 0 = 0.
    auto trim = CoreAudioRangedFloat64Property::make(unitObject(0, cat::kScopeInput, 1), cat::kTrim, {0, 0});
    EXPECT_FALSE(trim->normalizedValue()) << "no position on a range of zero width";
    emulator->log().clear();
    trim->setNormalizedValue(0.7);
    EXPECT_EQ(trim->value(), 0.0) << "a position write writes the minimum";
    trim->setValue(5.0);
    EXPECT_EQ(trim->value(), 5.0) << "values are not clamped";
}

TEST_F(CompositeProperties, SelectionsFollowTheirList) {
    start("FacetC");
    auto mode = CoreAudioTripletProperty::make(unitObject(0), cat::kMainOutMode, 1u);
    EXPECT_EQ(mode->selections(), (std::vector<std::string>{"Line", "2 Speaker Sets", "3 Speaker Sets"}));
    EXPECT_EQ(mode->selectedIndex(), 0);
    auto runs = std::make_shared<int>(0);
    // The property keeps the callback, so a strong pointer captured in it would form a cycle and
    // the property would never be freed.
    std::weak_ptr<CoreAudioTripletProperty> weak = mode;
    mode->addChangeNotificationForName("FacetControl", [runs, weak] {
        ++*runs;
        if (auto m = weak.lock()) (void)m->selectedIndex();  // reading inside a callback must not deadlock
    });
    emulator->log().clear();
    // The current index, one past the end, a negative index and an absent one must all be dropped
    // before they reach the device.
    mode->setSelectedIndex(0);
    mode->setSelectedIndex(3);
    mode->setSelectedIndex(-1);
    mode->setSelectedIndex(std::nullopt);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kMainOutMode).empty());
    mode->setSelectedIndex(2);
    EXPECT_EQ(mode->selectedIndex(), 2);
    drain();
    EXPECT_EQ(*runs, 1);

    // A new list: one notice of the names re-reads both and calls back once.
    emulator->setChoices(device(), address(cat::kMainOutMode, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 1)),
                         {{10, "Line"}, {3, "3 Speaker Sets"}});
    drain();
    EXPECT_EQ(mode->selections(), (std::vector<std::string>{"Line", "3 Speaker Sets"}));
    EXPECT_EQ(mode->selectedIndex(), 1) << "the chosen ID 3 moved to position 1";
    EXPECT_EQ(*runs, 3) << "the IDs and names notices each re-read and call back";

    // A value selector outside the table never has a list.
    auto none = CoreAudioTripletProperty::make(unitObject(0), platform::fourCC("ZZZZ"));
    EXPECT_FALSE(none->selections());
    EXPECT_FALSE(none->selectedIndex());
}

// The change to 3 runs the callback, which selects index 1 while that change is still being
// applied. The selection made inside must win, and neither the write nor the read in the callback
// may deadlock. If the callback's own write runs it again, index 1 is already selected and the
// second write is dropped, which ends the chain.
TEST_F(CompositeProperties, SelectionWrittenDuringAChangeFromThePlugInCallsBackAfterTheLock) {
    start("FacetC");
    auto mode = CoreAudioTripletProperty::make(unitObject(0), cat::kMainOutMode, 1u);
    int reads = 0;
    std::weak_ptr<CoreAudioTripletProperty> weak = mode;
    // A callback of the inner value that selects again while the plug-in's change is applied.
    mode->currentID()->addChangeNotificationForName("FacetControl", [weak, &reads] {
        if (auto m = weak.lock()) {
            m->setSelectedIndex(1);
            reads += m->selectedIndex().has_value();
        }
    });
    emulator->changeFromUnit(device(), address(cat::kMainOutMode, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 1)),
                             EmulatedValue::u32(3));
    drain();
    EXPECT_EQ(mode->selectedIndex(), 1);
    // Only a lower bound is checked, since the callback may run again for the value it wrote
    // itself.
    EXPECT_GE(reads, 1);
}

TEST(NestedNames, SplitAndCategories) {
    using P = std::optional<std::pair<std::string, std::string>>;
    // Only the first underscore divides, so the item part may contain more of them. A leading
    // underscore gives an empty category, and a name without one gives no pair at all.
    EXPECT_EQ(CoreAudioNestedProperty::split("a_b_c"), (P{{"a", "b_c"}}));
    EXPECT_EQ(CoreAudioNestedProperty::split("_x"), (P{{"", "x"}}));
    EXPECT_EQ(CoreAudioNestedProperty::split("plain"), std::nullopt);
}

TEST_F(CompositeProperties, NestedSourcesGroupItemsByCategory) {
    start("FacetC");
    const auto el = cat::outputPairElement(5);
    auto source = CoreAudioNestedProperty::make(unitObject(0), cat::kSource, el, cat::kScopeOutput);
    EXPECT_EQ(source->categories(), (std::vector<std::string>{"Playback", "Mixer", "Input"}));
    emulator->setChoices(device(), address(cat::kSource, cat::kScopeOutput, cat::subDeviceElement(unitID(0), el)),
                         {{5, "_x"}, {1, "a_1"}, {2, "b_1"}, {3, "plain"}, {4, "a_2"}});
    drain();
    // A category is listed again when it comes back after another, hence a, b, a. The empty
    // category of _x is left out here, though its item can still be looked up by the empty name.
    EXPECT_EQ(source->categories(), (std::vector<std::string>{"a", "b", "a"}));
    // Looking up by name gathers the items of both stretches of a, even though b_1 stands between
    // them.
    EXPECT_EQ(source->itemStringsForCategoryName("a"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(source->itemStringsForCategoryName(""), (std::vector<std::string>{"x"}));
    // The entry named plain has no category and is dropped, so positions here differ from those in
    // the device's list: a_2 is fifth there but at index 3 here.
    EXPECT_EQ(source->selections(), (std::vector<std::string>{"x", "1", "1", "2"}));
    EXPECT_EQ(source->selectedIndex(), std::nullopt);
}

}  // namespace
}  // namespace zelmar::test

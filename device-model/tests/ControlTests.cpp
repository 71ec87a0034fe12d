/*
 * Checks the controls built on the raw properties: the mapping of the monitor knob, input gain,
 * monitor level and mute, control focus and master mute. Most cases put the emulated device into a
 * known state, drain the notices so that the control has seen it, and pass an action to written(),
 * which gives the value the action wrote, or nothing if it wrote none. The starting value matters,
 * because a request equal to the held value may write nothing. Range reads are made to fail on
 * purpose to test the fallback range, and such faults are cleared before the next case.
 */
#include <cmath>
#include <limits>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/ChangeSubscription.h"
#include "device-model/DevicesManager.h"
#include "device-model/MonitorLevel.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::EmulatedValue;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Controls = ModelFixture;

// The monitor knob's mapping, shared by every monitor block: position and text for an attenuation,
// and the level a position asks for (back to the attenuation shown, where the range maps one).
TEST(MonitorLevelMapping, AttenuationsPositionsTextsAndLevels) {
    struct Case {
        double min, max;
        uint32_t attenuation;
        double position;
        const char* text;
    } cases[] = {
        {-64, 0, 0, 1.0, "0"},  // -64..0 also stands for a range that does not read
        {-64, 0, 16, 0.75, "-16"},
        {-64, 0, 32, 0.5, "-32"},
        {-64, 0, 64, 0.0, "-64"},
        {-48, 0, 24, 0.5, "-24"},
        {-60, 0, 60, 0.0, "-60"},
        {-40, -10, 10, 1.0, "-10"},
        {-40, -10, 40, 0.0, "-40"},
        {-64, 0, 80, -0.25, "-80"},  // beyond the range: not clamped here
        {-64, 0, 4294967295u, (-4294967295.0 + 64) / 64, "-4294967295"},
        // No knob position: the knob rests at 0.
        {-20, -20, 20, 0.0, "-20"},
        {0, -60, 20, 0.0, "-20"},
        {kNaN, 0, 20, 0.0, "-20"},
        {-kInf, 0, 20, 0.0, "-20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " " + c.text);
        const MonitorLevelRange range{c.min, c.max};
        // The position is the distance from the minimum over the width: attenuation 16 in -64..0
        // gives (-16 + 64) / 64 = 0.75.
        EXPECT_DOUBLE_EQ(range.knobPosition(c.attenuation), c.position);
        EXPECT_EQ(monitorLevelText(c.attenuation), c.text);
        // The way back does not clamp either: -64 + -0.25 * 64 gives -80 again, so a caller that
        // needs a level inside the range has to limit the position itself.
        const auto level = range.levelForKnob(c.position);
        // The last four rows are the unusable ranges: no width, upside down, a minimum that is not
        // a number and an infinite one. There the position falls back to 0, but that 0 must not be
        // turned into a level.
        EXPECT_EQ(level.has_value(), range.usable());
        if (level) { EXPECT_DOUBLE_EQ(*level, -double(c.attenuation)); }
    }
    // A default range is -64..0, so 0.25 asks for -64 + 16 = -48. A position that is not finite
    // asks for nothing, even on a usable range.
    EXPECT_EQ(MonitorLevelRange{}.levelForKnob(0.25), -48.0);
    EXPECT_EQ(MonitorLevelRange{}.levelForKnob(kNaN), std::nullopt);
    EXPECT_EQ(MonitorLevelRange{}.levelForKnob(kInf), std::nullopt);
}

TEST_F(Controls, GainRequestsAreClampedAndTruncated) {
    start("FacetC");
    auto channel = keep(AudioInputChannel::make(unitObject(0), 1));
    auto gain = channel->gain();
    const auto range = address(cat::kInputGainRange, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1));
    struct Case {
        // An absent range means that its read fails. The upper limit is then 64, so a request for
        // 70 writes 64.
        std::optional<std::pair<double, double>> range;
        // Absent and NaN differ here: an absent request writes 0, while NaN writes nothing.
        std::optional<double> request;
        // The value written is unsigned and whole: 40.6 is cut to 40, not rounded, and -5 becomes
        // 0 even where the range starts at -10. Infinite requests end at the limits.
        std::optional<uint32_t> writes;
    } cases[] = {
        {{{0, 75}}, 80, 75},      {{{0, 75}}, -3, 0},     {{{0, 75}}, 40.6, 40}, {{{0, 75}}, kNaN, std::nullopt},
        {{{0, 75}}, kInf, 75},    {{{0, 75}}, -kInf, 0},  {std::nullopt, 70, 64}, {std::nullopt, std::nullopt, 0},
        {{{-10, 20}}, -5, 0},     {{{5, 5}}, 9, 5},
    };
    for (const auto& c : cases) {
        if (c.range) {
            emulator->changeFromUnit(device(), range, EmulatedValue::range(c.range->first, c.range->second));
        } else {
            // The fault has to be in place before the notice, because the notice makes the control
            // read the range again, and that read must fail for the old range to be dropped.
            emulator->failReads(device(), range);
            emulator->notify(device(), range);
        }
        // Start from a level the request cannot equal.
        emulator->changeFromUnit(device(), address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)),
                                 EmulatedValue::u32(33));
        drain();
        EXPECT_EQ(written(cat::kInputGain, [&] { gain->setValue(c.request); }), c.writes)
            << (c.request ? std::to_string(*c.request) : "absent");
        // Without this the range would keep failing to read in the cases that follow.
        emulator->clearFaults();
    }
    // Normalized values, and a range of no width.
    emulator->changeFromUnit(device(), range, EmulatedValue::range(10, 70));
    drain();
    // 10 + 0.5 * 60 = 40.
    EXPECT_EQ(written(cat::kInputGain, [&] { gain->setNormalizedValue(0.5); }), 40u);
    emulator->changeFromUnit(device(), range, EmulatedValue::range(5, 5));
    drain();
    EXPECT_FALSE(gain->normalizedValue());
    emulator->changeFromUnit(device(), range, EmulatedValue::range(50, 10));
    drain();
    EXPECT_FALSE(gain->normalizedValue()) << "a range upside down has no position either";
}

TEST_F(Controls, GainChangesReachTheControlsCallbacksLater) {
    start("FacetC");
    auto channel = keep(AudioInputChannel::make(unitObject(0), 1));
    auto gain = channel->gain();
    int runs = 0;
    auto count = [&] { ++runs; };
    gain->addChangeNotificationForName("FacetControl", count);
    // Registering under the same name a second time adds a callback and does not replace the
    // first, hence the two runs expected below.
    gain->addChangeNotificationForName("FacetControl", count);
    // Only the range changes, not the gain itself. The control still has to report it, since the
    // normalized position depends on the range.
    emulator->changeFromUnit(device(), address(cat::kInputGainRange, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)),
                             EmulatedValue::range(0, 75));
    drain();
    EXPECT_EQ(runs, 2) << "a range notice alone runs every callback, each queued";
}

// Controls that keep callbacks of their own (a gain, a monitor's four lists) let go of a
// subscription's callbacks the moment it ends, not at a later registration.
TEST_F(Controls, SubscriptionsOnControlsWithTheirOwnListsEndAtOnce) {
    start("FacetC");
    auto channel = keep(AudioInputChannel::make(unitObject(0), 1));
    auto gain = channel->gain();
    auto main = keep(std::make_shared<UnitAddressedObject>(device(), unitID(0)));
    auto monitor = MonitorControl::make(main, cat::kMonitorMain, cat::kDestinationMain, "Main", MonitorControlType::Main, 0);
    // Counts are compared with a starting value, so the test does not depend on callbacks the
    // controls may already hold.
    const size_t gainBefore = gain->changeCallbackCount(), monitorBefore = monitor->changeCallbackCount();
    {
        // The inner scope ends the subscriptions by destroying this object. The counts are checked
        // right after it with no drain between, so removal may not wait for the queue.
        ChangeSubscriptions subscriptions;
        subscriptions.add(gain, "FacetControl", [] {});
        followMonitor(subscriptions, monitor, [] {});
        EXPECT_EQ(gain->changeCallbackCount(), gainBefore + 1);
        EXPECT_EQ(monitor->changeCallbackCount(), monitorBefore + 4) << "level, mute, dim and sum to mono";
    }
    EXPECT_EQ(gain->changeCallbackCount(), gainBefore);
    EXPECT_EQ(monitor->changeCallbackCount(), monitorBefore);
}

TEST_F(Controls, MonitorLevelsAreAttenuationsInTheRange) {
    start("FacetC");
    auto main = keep(std::make_shared<UnitAddressedObject>(device(), unitID(0)));
    auto m = MonitorControl::make(main, cat::kMonitorMain, cat::kDestinationMain, "Main", MonitorControlType::Main, 0);
    const auto range = address(cat::kMonitorRange, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 1));
    struct Case {
        bool withRange;
        // Levels are in dB at or below 0, but the device stores a positive attenuation: -12.5 is
        // cut to 12, 3 is above the top and gives 0, and -80 stops at 64. Without a readable range
        // the limits are -64 and 0, so -70 also gives 64.
        std::optional<double> dB;
        // Here an absent level writes nothing, unlike an absent gain request, which writes 0.
        std::optional<uint32_t> writes;
    } cases[] = {
        {true, -12.5, 12}, {true, 3, 0},         {true, -80, 64}, {true, -0.0, 0}, {false, -70, 64},
        {false, 5, 0},     {true, std::nullopt, std::nullopt}, {true, kNaN, std::nullopt}, {true, -kInf, 64},
    };
    for (const auto& c : cases) {
        if (!c.withRange) emulator->failReads(device(), range);
        // Sent in every case, so that the range is read again both when its read now fails and
        // when it works again after a failure.
        emulator->notify(device(), range);
        // No case asks for 33, so a missing write cannot be explained by the request matching the
        // held level.
        emulator->changeFromUnit(device(), address(cat::kMonitorLevel, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 1)),
                                 EmulatedValue::u32(33));
        drain();
        EXPECT_EQ(written(cat::kMonitorLevel, [&] { m->setValue(c.dB); }), c.writes) << (c.dB ? *c.dB : 999);
        emulator->clearFaults();
    }
    emulator->notify(device(), range);
    drain();
    // The knob runs against the stored number: its top is attenuation 0 and its bottom is 64.
    EXPECT_EQ(written(cat::kMonitorLevel, [&] { m->setNormalizedValue(1.0); }), 0u);
    EXPECT_EQ(written(cat::kMonitorLevel, [&] { m->setNormalizedValue(0.0); }), 64u);
    emulator->changeFromUnit(device(), address(cat::kMonitorLevel, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 1)),
                             EmulatedValue::u32(32));
    drain();
    EXPECT_EQ(m->normalizedValue(), 0.5);
    // A step up makes the monitor louder, so the attenuation falls from 32 to 31.
    EXPECT_EQ(written(cat::kMonitorLevel, [&] { m->increment(1); }), 31u);
    // Delivers the notices of the writes above before the counters are registered, so that they
    // cannot be counted.
    drain();
    // Mute, and a range notice runs the level callbacks only.
    int level = 0, mute = 0;
    m->addChangeNotificationForLevel("FacetControl", [&] { ++level; });
    m->addChangeNotificationMute("FacetControl", [&] { ++mute; });
    m->setMute(true);
    emulator->changeFromUnit(device(), range, EmulatedValue::range(-60, 0));
    drain();
    EXPECT_EQ(mute, 1);
    EXPECT_EQ(level, 1);
    // The monitor is already muted, so asking again must not write.
    EXPECT_EQ(written(cat::kMonitorMute, [&] { m->setMute(true); }), std::nullopt);
}

// A device whose focus list is given by the test.
class FocusDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
    // Hands out the test's own list by reference, so a case can replace the entries without making
    // a new device.
    const FocusList& focusChannels() override { return list; }
    FocusList list;
};

// A stand-alone focus entry whose answer is fixed when it is made, so the cases need no real
// controls. It stores the focus number it is given, and increments have no effect.
class FakeFocusable : public Focusable {
public:
    explicit FakeFocusable(bool can) : can_(can) {}
    bool focusable() override { return can_; }
    void setFocusNumber(int n) override { number_ = n; }
    std::optional<int> getFocusNumber() const override { return number_; }
    void increment(int) override {}

private:
    bool can_;
    std::optional<int> number_;
};

TEST_F(Controls, FocusMovesToTheNextFocusableEntry) {
    start("FacetC");
    auto dev = keep(std::make_shared<FocusDevice>(device()));
    const auto focus = address(cat::kDeviceSwitches, cat::kScopeGlobal, cat::kControlFocusElement);
    auto setCurrent = [&](uint32_t v) {
        emulator->changeFromUnit(device(), focus, EmulatedValue::u32(v));
        drain();
    };
    auto list = [&](std::vector<bool> focusable) {
        dev->list.clear();
        for (bool f : focusable) dev->list.push_back(std::make_shared<FakeFocusable>(f));
    };
    // The index wraps around the list, so 7 of 5 entries is 2 and -1 is 4. From there the search
    // steps in the given direction past entries that cannot take focus: from 1 upwards it skips 1
    // and 2 and lands on 3. Landing on the held entry writes nothing, and the search must also end
    // when no entry qualifies.
    struct Case {
        std::vector<bool> focusable;
        // 0xFFFFFFFF is a held focus that matches no entry, so any entry found is a change and
        // gets written.
        uint32_t current;
        int index, direction;
        std::optional<uint32_t> writes;
    } cases[] = {
        {{true, true, true, true, true}, 2, 7, 1, std::nullopt},      // wraps to the held value
        {{true, true, true, true, true}, 2, -1, -1, 4},
        {{true, true, true, true, true}, 2, 5, 1, 0},
        {{true, false, false, true, true}, 0, 1, 1, 3},
        {{true, false, false, true, true}, 3, 2, -1, 0},
        {{false, false, true, false}, 2, 3, 1, std::nullopt},         // nothing else focusable
        {{}, 2, 1, 1, std::nullopt},                                   // empty list: no write
        {{false, false, false}, 0xFFFFFFFF, 0, 1, std::nullopt},       // held focus outside, none focusable
        {{false, true, false}, 0xFFFFFFFF, 0, 1, 1},
    };
    for (const auto& c : cases) {
        list(c.focusable);
        setCurrent(c.current);
        EXPECT_EQ(written(cat::kDeviceSwitches, [&] { dev->setControlFocus(c.index, c.direction); }), c.writes)
            << "index " << c.index << " current " << c.current;
    }
    // With no index there is nowhere to move to, so the held focus stays.
    EXPECT_EQ(written(cat::kDeviceSwitches, [&] { dev->setControlFocus(std::nullopt); }), std::nullopt);
}

TEST_F(Controls, MasterMuteMutesTheMonitorsThatRead) {
    start("FacetA");
    auto dev = std::dynamic_pointer_cast<AudioDevice>(keep(AudioObject::CreateAudioObject(device())));
    auto unit = keep(AudioSubDevice::make(unitID(0), dev, 0));
    int mutes = 0;
    unit->mainOut()->addChangeNotificationMute("FacetControl", [&] { ++mutes; });
    emulator->log().clear();
    unit->setMasterMute(true);
    auto sets = emulator->log().calls(HALCall::Op::Set, cat::kMonitorMute);
    ASSERT_EQ(sets.size(), 2u) << "Main and HP1; a Facet A has no HP2";
    drain();
    // Only a lower bound is checked: the callback has to run, but how often is left open.
    EXPECT_GE(mutes, 1);
    emulator->log().clear();
    // Switching master mute off writes nothing at all, so it does not unmute the monitors it muted
    // before.
    unit->setMasterMute(false);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set).empty());
}

}  // namespace
}  // namespace zelmar::test

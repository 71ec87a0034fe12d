// The remote as a whole over emulated units: input reports, the knob focus, the binding to the
// devices and the remote functions, seen as the writes they make, the blink or the LED reports.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "helper/remote/tests/RemoteTestSupport.h"

namespace zelmar::helper::test {
namespace {

constexpr uint32_t kInput = cat::kScopeInput;
constexpr uint32_t kMain = cat::kMonitorMain, kHP1 = cat::kMonitorHP1, kHP2 = cat::kMonitorHP2;

class RemoteInput : public RemoteManager {
protected:
    // The first device's control focus, changed as the control application would change it.
    void setFocus(uint32_t value) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), {cat::kDeviceSwitches, cat::kScopeGlobal, cat::kControlFocusElement},
                                             emulator::EmulatedValue::u32(value)));
        drain();
    }
    void changeOnSystem(uint32_t selector, uint32_t element, uint32_t value) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), {selector, cat::kScopeGlobal, element},
                                             emulator::EmulatedValue::u32(value)));
        drain();
    }
    std::optional<uint32_t> gain(size_t input, size_t position = 0) {
        return manager->micPreChannels.at(position).at(input)->gain()->Level_()->value();
    }
    std::vector<uint32_t> focusWrites() {
        std::vector<uint32_t> values;
        for (auto& [selector, scope, element, value] : writes({cat::kDeviceSwitches})) {
            if (element == cat::kControlFocusElement) values.push_back(value);
        }
        return values;
    }
    void assign(std::vector<int> codes) {
        manager->programmableButtons = std::vector<int>(9, 0);
        for (size_t i = 0; i < codes.size(); ++i) manager->programmableButtons[i] = codes[i];
    }
};

// ---- Input reports ----------------------------------------------------------------------------------

TEST_F(RemoteInput, TurnsAccelerateWithinATenthOfASecondAndTheTimerResetsThem) {
    bind("FacetB");
    setFocus(2);  // the knob on input 3, whose gain starts at 20
    ASSERT_EQ(manager->channelSelection[0], 2);
    struct Case { int pauseMs; uint8_t knob; uint32_t gain; };
    const std::vector<Case> cases{{1000, 0x01, 21}, {50, 0x01, 23}, {50, 0x01, 25}, {150, 0x01, 26},
                                  {1000, 0xFF, 25}, {1000, 0x05, 26}, {50, 0x01, 28}};
    for (const auto& c : cases) {
        clock.advance(platform::milliseconds(c.pauseMs));
        input({c.knob});
        EXPECT_EQ(gain(2), c.gain) << "after " << c.pauseMs << " ms, knob " << int(c.knob);
        EXPECT_EQ(manager->encoderAmount, 2.0);
    }
    clock.advance(platform::milliseconds(100));
    EXPECT_EQ(manager->encoderAmount, 1.0);
}

TEST_F(RemoteInput, TurnsMoveInputsAndOutputsInsideTheirRanges) {
    bind("FacetB");
    struct Case { uint32_t focus; uint32_t selector; uint32_t scope; uint32_t element; uint32_t before; uint8_t knob; uint32_t after; };
    const std::vector<Case> cases{
        // Input 3: gain up by one, and held at both ends of 0..64.
        {2, cat::kInputGain, kInput, 3, 20, 0x01, 21},
        {2, cat::kInputGain, kInput, 3, 64, 0x01, 64},
        {2, cat::kInputGain, kInput, 3, 0, 0xFF, 0},
        // HP2 (focus m + 1): the attenuation falls as the level rises; held at 0 and 64 dB.
        {5, cat::kMonitorLevel, cat::kScopeGlobal, kHP2, 30, 0x01, 29},
        {5, cat::kMonitorLevel, cat::kScopeGlobal, kHP2, 0, 0x01, 0},
        {4, cat::kMonitorLevel, cat::kScopeGlobal, kHP1, 64, 0xFF, 64},
        {6, cat::kMonitorLevel, cat::kScopeGlobal, kMain, 10, 0xFF, 11},
    };
    for (const auto& c : cases) {
        setFocus(c.focus);
        changeOnUnit(c.selector, c.element, c.before, 0, c.scope);
        clock.advance(1.0);
        input({c.knob});
        EXPECT_EQ(emulator->value(device(), unitAddress(c.selector, c.element, 0, c.scope))->asUInt32(), c.after)
            << "focus " << c.focus << " from " << c.before;
    }
}

TEST_F(RemoteInput, OneReportActsOnItsFirstPressedButtonOnly) {
    bind("FacetB");
    setFocus(0);
    assign({3, 0, 3, 0, 7});
    struct Case { Report report; std::vector<uint32_t> focus; std::vector<Write> writes; };
    const std::vector<Case> cases{
        // A turn is a turn, whatever the buttons say.
        {{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, {unitWrite(cat::kInputGain, 1, 21, 0, kInput)}},
        // The input button before assignable button 1 (muting the speakers).
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {1}, {}},
        // Buttons 3 and 5: button 3 only.
        {{0, 0, 0, 1, 0, 1}, {}, {unitWrite(cat::kMonitorMute, kMain, 1)}},
        // Bytes that are not 1 press nothing.
        {{0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {}, {}},
        // Button 2 carries code 0.
        {{0, 0, 1}, {}, {}},
    };
    for (const auto& c : cases) {
        clock.advance(1.0);
        sent();
        input(c.report);
        const auto all = writes();
        std::vector<Write> others;
        std::vector<uint32_t> focus;
        for (const auto& w : all) {
            if (std::get<0>(w) == cat::kDeviceSwitches) focus.push_back(std::get<3>(w));
            else others.push_back(w);
        }
        EXPECT_EQ(focus, c.focus);
        EXPECT_EQ(others, c.writes);
        EXPECT_FALSE(sent().empty()) << "the LED refresh follows every report";
    }
}

TEST_F(RemoteInput, MomentaryTalkbackHoldsWhileItsControlIsDown) {
    bind("FacetB");
    assign({0, 0, 17, 0, 7, 0, 0, 0, 17});
    const Write on = {cat::kDeviceSwitches, cat::kScopeGlobal, cat::kTalkBackElement, 1};
    const Write off = {cat::kDeviceSwitches, cat::kScopeGlobal, cat::kTalkBackElement, 0};
    const Write dim = unitWrite(cat::kMonitorDim, kMain, 1);
    struct Case { Report report; std::vector<Write> writes; std::optional<int> latched; bool talkback; };
    const std::vector<Case> cases{
        {{0, 0, 0, 1}, {on}, 2, true},
        // Another button meanwhile leaves talkback on.
        {{0, 0, 0, 0, 0, 1}, {dim}, 2, true},
        {Report(13, 0), {off}, std::nullopt, false},
        // The knob push carries the code too.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {on}, 8, true},
        {Report(13, 0), {off}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        input(c.report);
        EXPECT_EQ(writes({cat::kDeviceSwitches, cat::kMonitorDim}), c.writes);
        EXPECT_EQ(manager->momentaryTalkbackButton, c.latched);
        EXPECT_EQ(manager->talkbackOn, c.talkback);
    }
}

TEST_F(RemoteInput, ReportsOfEveryLengthAreReadWithoutFault) {
    bind("FacetB");
    assign({2, 2, 2, 2, 2, 2, 2, 2, 2});
    for (uint8_t first : {uint8_t{0x01}, uint8_t{0x00}}) {
        for (size_t length = 0; length <= 13; ++length) {
            Report r(length, 1);
            if (length > 0) r[0] = first;
            clock.advance(1.0);
            sent();
            input(r);
            // Nothing for an empty report; the LED refresh for any other.
            EXPECT_EQ(sent().empty(), length == 0) << "length " << length;
        }
    }
}

TEST_F(RemoteInput, ATurnAtAnOutputWithNoDeviceSendsNothingButStillAccelerates) {
    bind("none");
    input({0x01});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(manager->encoderAmount, 2.0);
    clock.advance(platform::milliseconds(100));
    EXPECT_EQ(manager->encoderAmount, 1.0);
    // A button report still refreshes the LEDs; a release clears the latch.
    manager->momentaryTalkbackButton = 0;
    assign({17});
    input(Report(13, 0));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_FALSE(manager->momentaryTalkbackButton);
}

// ---- Knob focus -------------------------------------------------------------------------------------

TEST_F(RemoteInput, FixedButtonsMoveTheFocusOfOneDevice) {
    bind("FacetB");  // four mic-pre inputs, two headphone outputs
    setFocus(0);
    writes();
    struct Case { size_t button; uint32_t written; };
    const std::vector<Case> cases{
        {9, 1}, {9, 2}, {9, 3}, {9, 0},   // inputs in a ring
        {10, 4}, {10, 5}, {10, 4},        // HP1, HP2, HP1
        {9, 0},                           // back to the input selected last
        {11, 6},                          // the main output
    };
    for (const auto& c : cases) {
        pressByte(c.button);
        EXPECT_EQ(focusWrites(), std::vector<uint32_t>{c.written}) << "byte " << c.button;
        EXPECT_EQ(manager->activeDevice, 0);
    }
    // The focus from elsewhere: 5 is HP2, 7 the main output.
    setFocus(5);
    EXPECT_EQ(manager->channelSelection[0], 5);
    EXPECT_EQ(manager->headphoneSelection[0], 5);
    setFocus(7);
    EXPECT_EQ(manager->speakerSelection[0], 6);
}

TEST_F(RemoteInput, TheSpeakerButtonBlinksOnceWhenTheMainMuteCannotBeRead) {
    start("FacetB");
    emulator->failReads(device(), unitAddress(cat::kMonitorMute, kMain));
    plugRemote(1);
    makeManager();
    writes();
    sent();
    pressByte(11);
    pressByte(11);
    EXPECT_TRUE(focusWrites().empty());
    settleBlink();
    EXPECT_EQ(blinkCount(), 1);
}

TEST_F(RemoteInput, TwoDevicesShareOneFocusNumbering) {
    bind("FacetB+FacetB");  // 4 + 4 inputs, 2 + 2 headphones, then the first unit's main output
    ASSERT_EQ(manager->audioDeviceList.size(), 2u);
    struct Case { uint32_t focus; int active; int selection; };
    const std::vector<Case> cases{{5, 1, 1}, {9, 0, 5}, {11, 1, 5}, {12, 0, 6}, {2, 0, 2}};
    for (const auto& c : cases) {
        setFocus(c.focus);
        EXPECT_EQ(manager->activeDevice, c.active) << c.focus;
        EXPECT_EQ(manager->channelSelection[static_cast<size_t>(c.active)], c.selection) << c.focus;
    }
    // A value past the main output changes nothing.
    setFocus(13);
    EXPECT_EQ(manager->activeDevice, 0);
    EXPECT_EQ(manager->channelSelection[0], 2);

    // The input button from the last input of the first unit goes on to the second unit.
    setFocus(3);
    manager->analogInputButtonSelection = 3;
    writes();
    pressByte(9);
    EXPECT_EQ(focusWrites(), std::vector<uint32_t>{4});
    EXPECT_EQ(manager->activeDevice, 1);
    // And the headphone button runs HP1 and HP2 of each unit in turn.
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        pressByte(10);
        for (auto v : focusWrites()) seen.push_back(v);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{8, 9, 10, 11, 8}));
}

// ---- Binding ----------------------------------------------------------------------------------------

TEST_F(RemoteInput, BindingCountsEachDevicesInputsAndOutputs) {
    bind("FacetA,FacetB,FacetC");
    ASSERT_EQ(manager->audioDeviceList.size(), 3u);
    const std::map<cat::ZelmarModel, std::pair<int, int>> counts{
        {cat::ZelmarModel::FacetA, {2, 1}}, {cat::ZelmarModel::FacetB, {4, 2}}, {cat::ZelmarModel::FacetC, {8, 2}}};
    for (size_t p = 0; p < 3; ++p) {
        const auto [inputs, headphones] = counts.at(*unit(p)->zelmarModel());
        EXPECT_EQ(manager->micPreChannelCount[p], inputs) << p;
        EXPECT_EQ(manager->micPreChannels.at(p).size(), static_cast<size_t>(inputs)) << p;
        EXPECT_EQ(manager->headphoneChannelCount[p], headphones) << p;
        EXPECT_EQ(manager->headphoneSelection[p], inputs) << p;
        EXPECT_EQ(manager->speakerSelection[p], inputs + headphones) << p;
    }
    // The assignments are the first device's.
    EXPECT_EQ(manager->programmableButtons, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 2}));
}

TEST_F(RemoteInput, AHeadphoneWhoseLevelCannotBeReadIsNotCounted) {
    start("FacetB");
    emulator->failReads(device(), unitAddress(cat::kMonitorLevel, kHP2));
    plugRemote(1);
    makeManager();
    EXPECT_EQ(manager->headphoneChannelCount[0], 1);
    EXPECT_EQ(manager->speakerSelection[0], 5);
    // With the knob on the main output.
    EXPECT_EQ(manager->channelSelection[0], 5);
}

TEST_F(RemoteInput, WatchedChangesRefreshOncePerRegistration) {
    bind("FacetB");
    changeOnSystem(cat::kRemoteButtonAssignment, 4, 17);
    EXPECT_EQ(manager->programmableButtons[4], 17);
    EXPECT_EQ(sent().size(), 1u);
    changeOnUnit(cat::kMonitorMute, kHP1, 1);
    EXPECT_EQ(sent().size(), 1u);
    changeOnUnit(cat::kPhantomPower, 1, 1, 0, kInput);
    EXPECT_EQ(sent().size(), 1u);
    changeOnSystem(cat::kDeviceSwitches, cat::kTalkBackElement, 1);
    EXPECT_TRUE(manager->talkbackOn);
    EXPECT_EQ(sent().size(), 1u);

    // The same device reported again gets a second set of callbacks.
    manager->devicesAdded({}, manager->audioDeviceList);
    sent();
    changeOnUnit(cat::kMonitorMute, kHP1, 0);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(manager->micPreChannels.size(), 1u);
}

TEST_F(RemoteInput, UnpluggingUnitsRebindsWhatRemains) {
    bind("FacetB+FacetA");
    const auto units = emulator->unitIDs(device());
    setFocus(5);  // the knob on input 2 of the second unit
    ASSERT_EQ(manager->activeDevice, 1);
    emulator->unplugUnit(units[1]);
    drain();
    ASSERT_EQ(manager->audioDeviceList.size(), 1u);
    EXPECT_EQ(manager->activeDevice, 0);
    EXPECT_EQ(manager->micPreChannels.size(), 1u);
    EXPECT_EQ(manager->micPreChannelCount, (std::vector<int>{4, 0}));
    EXPECT_EQ(manager->channelSelection[1], 0);
    EXPECT_NE(lastSent(), bytes(report::idleReport()));
    // The knob and every fixed button still work on what is left.
    for (size_t b : {0, 9, 10, 11}) pressByte(b);

    // The first of two units removed: the other is rebuilt at position 0.
    clock.advance(1.0);
    emulator->plugUnit(units[1]);
    drain();
    ASSERT_EQ(manager->audioDeviceList.size(), 2u);
    emulator->unplugUnit(units[0]);
    drain();
    ASSERT_EQ(manager->audioDeviceList.size(), 1u);
    EXPECT_EQ(manager->micPreChannelCount, (std::vector<int>{2, 0}));

    // None left: the idle report.
    emulator->unplugUnit(units[1]);
    drain();
    EXPECT_TRUE(manager->audioDeviceList.empty());
    EXPECT_EQ(lastSent(), bytes(report::idleReport()));
}

// ---- Functions --------------------------------------------------------------------------------------

TEST_F(RemoteInput, MonitorFunctionsSwitchTheirOutputs) {
    bind("FacetA");  // one headphone output
    changeOnUnit(cat::kMonitorMute, kMain, 1);
    writes();
    // Main muted, HP1 not: code 5 mutes HP1 only; again, every readable mute is on: all off.
    press(5);
    EXPECT_EQ(writes({cat::kMonitorMute}), std::vector<Write>{unitWrite(cat::kMonitorMute, kHP1, 1)});
    press(5);
    EXPECT_EQ(writes({cat::kMonitorMute}),
              (std::vector<Write>{unitWrite(cat::kMonitorMute, kHP1, 0), unitWrite(cat::kMonitorMute, kMain, 0)}));
    // Code 6 with the speakers on: the headphones (already on) stay, then Main is muted; again:
    // Main first, then the headphones.
    press(6);
    EXPECT_EQ(writes({cat::kMonitorMute}), std::vector<Write>{unitWrite(cat::kMonitorMute, kMain, 1)});
    press(6);
    EXPECT_EQ(writes({cat::kMonitorMute}),
              (std::vector<Write>{unitWrite(cat::kMonitorMute, kMain, 0), unitWrite(cat::kMonitorMute, kHP1, 1)}));
    // Code 2 mutes what is unmuted and leaves HP2, which has no level here.
    press(2);
    EXPECT_EQ(writes({cat::kMonitorMute}), std::vector<Write>{unitWrite(cat::kMonitorMute, kMain, 1)});
    press(2);
    EXPECT_TRUE(writes({cat::kMonitorMute}).empty());
    // Dim and sum to mono of the speakers.
    press(7);
    press(10);
    EXPECT_EQ(writes(), (std::vector<Write>{unitWrite(cat::kMonitorDim, kMain, 1), unitWrite(cat::kMonitorSum, kMain, 1)}));
    EXPECT_FALSE(blinked());
}

TEST_F(RemoteInput, MonitorFunctionsOverTwoDevices) {
    bind("FacetB+FacetB");
    manager->activeDevice = 1;
    // The speaker toggle is the first device's, whatever is active.
    press(3);
    EXPECT_EQ(writes(), std::vector<Write>{unitWrite(cat::kMonitorMute, kMain, 1, 0)});
    // No headphone muted: all four go on.
    press(4);
    EXPECT_EQ(writes(), (std::vector<Write>{unitWrite(cat::kMonitorMute, kHP1, 1, 0), unitWrite(cat::kMonitorMute, kHP2, 1, 0),
                                            unitWrite(cat::kMonitorMute, kHP1, 1, 1), unitWrite(cat::kMonitorMute, kHP2, 1, 1)}));
    // Every output of the first muted, HP1 of the second not: code 5 mutes everything left.
    changeOnUnit(cat::kMonitorMute, kHP1, 0, 1);
    press(5);
    EXPECT_EQ(writes(), (std::vector<Write>{unitWrite(cat::kMonitorMute, kHP1, 1, 1), unitWrite(cat::kMonitorMute, kMain, 1, 1)}));
    // Code 1 steps the active device and writes the focus.
    press(1);
    EXPECT_EQ(manager->activeDevice, 0);
    EXPECT_FALSE(blinked());
}

TEST_F(RemoteInput, SpeakerToggleBlinksOnceWhenMainCannotBeRead) {
    start("FacetB");
    for (uint32_t selector : {cat::kMonitorMute, cat::kMonitorDim, cat::kMonitorSum}) {
        emulator->failReads(device(), unitAddress(selector, kMain));
    }
    plugRemote(1);
    makeManager();
    for (int code : {3, 7, 10}) {
        emulator->log().clear();
        sent();
        press(code);
        press(code);
        settleBlink();
        EXPECT_TRUE(writes().empty()) << code;
        EXPECT_EQ(blinkCount(), 1) << code;
    }
    // Code 6 falls back to the headphone toggle.
    press(6);
    EXPECT_EQ(writes({cat::kMonitorMute}).size(), 2u);
}

TEST_F(RemoteInput, SpeakerSetToggleAndReferenceLevel) {
    bind("FacetB");
    auto speakerSet = unit()->speakerSet();
    struct Case { uint32_t mask; std::optional<uint32_t> mode; std::optional<uint32_t> written; bool blinks; };
    const std::vector<Case> cases{
        {1, 0, 2, false}, {2, 2, 1, false}, {2, 3, 4, false}, {2, 1, std::nullopt, false},
        {4, 1, 1, false}, {5, 3, std::nullopt, false}, {0, 3, std::nullopt, true}, {8, 3, std::nullopt, true},
    };
    for (const auto& c : cases) {
        changeOnUnit(cat::kDeviceSwitches, 3, c.mask);
        if (c.mode) changeOnUnit(cat::kMainOutMode, 1, *c.mode);
        writes();
        sent();
        press(13);
        settleBlink();
        std::vector<Write> expected;
        if (c.written) expected.push_back(unitWrite(cat::kDeviceSwitches, 3, *c.written));
        EXPECT_EQ(writes({cat::kDeviceSwitches}), expected) << "mask " << c.mask;
        EXPECT_EQ(blinkCount(), c.blinks ? 1 : 0) << "mask " << c.mask;
    }
    // The reference level, held inside the main output's range (-64 to 0 dB).
    struct Level { uint32_t reference; std::optional<uint32_t> attenuation; };
    for (const auto& c : std::vector<Level>{{30, 30}, {0, 0}, {100, 64}}) {
        changeOnSystem(cat::kDeviceSwitches, cat::kRemoteReferenceElement, c.reference);
        writes();
        press(14);
        EXPECT_EQ(writes({cat::kMonitorLevel}), std::vector<Write>{unitWrite(cat::kMonitorLevel, kMain, *c.attenuation)});
    }
}

TEST_F(RemoteInput, InputFunctionsActOnTheSelectedInputOrBlink) {
    bind("FacetB");
    // The knob on HP1: every input function blinks and writes nothing.
    setFocus(4);
    writes();
    for (int code : {18, 19, 20, 21, 22, 32, 33, 34}) {
        sent();
        press(code);
        press(code);
        settleBlink();
        EXPECT_EQ(blinkCount(), 1) << code;
    }
    EXPECT_TRUE(writes().empty());

    // The knob on input 3 (element 3), a mic input.
    setFocus(2);
    writes();
    struct Case { int code; uint32_t selector; uint32_t value; };
    const std::vector<Case> cases{
        {21, cat::kGroup, 2}, {21, cat::kGroup, 0},             // the pair's number, then off
        {20, cat::kPhaseInvert, 1}, {33, cat::kHighPassFilter, 1}, {34, cat::kInsertEnable, 1},
        {22, cat::kSoftLimit, 1}, {19, cat::kPhantomPower, 1},
        {18, cat::kReferenceLevel, 2}, {18, cat::kReferenceLevel, 4}, {18, cat::kReferenceLevel, 3},  // the type list in its order
    };
    for (const auto& c : cases) {
        sent();
        press(c.code);
        EXPECT_EQ(writes(), std::vector<Write>{unitWrite(c.selector, 3, c.value, 0, kInput)}) << c.code;
        EXPECT_FALSE(blinked()) << c.code;
    }
    // No digital level on an analog input, no phantom power on a line input: a blink each.
    changeOnUnit(cat::kReferenceLevel, 3, 2, 0, kInput);
    writes();
    for (int code : {32, 19}) {
        sent();
        press(code);
        settleBlink();
        EXPECT_EQ(blinkCount(), 1) << code;
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(RemoteInput, TalkbackAndMetersFunctions) {
    bind("FacetB+FacetB");
    const auto talkback = [](uint32_t v) { return Write{cat::kDeviceSwitches, cat::kScopeGlobal, cat::kTalkBackElement, v}; };
    press(16);
    press(16);
    EXPECT_EQ(writes(), (std::vector<Write>{talkback(1), talkback(0)}));
    // The clear-peaks property alternates, once per device of the list.
    press(15);
    EXPECT_EQ(writes(), (std::vector<Write>{{cat::kClearPeakOverMeters, cat::kScopeGlobal, 0, 1},
                                            {cat::kClearPeakOverMeters, cat::kScopeGlobal, 0, 0}}));
}

TEST_F(RemoteInput, WithoutADeviceFunctionsBlinkOrDoNothing) {
    bind("none");
    const std::set<int> blinking{1, 3, 7, 10, 13, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 36, 37, 38};
    for (int code = 0; code <= 40; ++code) {
        if (code == 31) continue;  // the launch does not need a device
        sent();
        press(code);
        settleBlink();
        EXPECT_EQ(blinkCount(), blinking.count(code) ? 1 : 0) << code;
    }
    for (size_t b : {9, 10, 11, 12}) pressByte(b);
    for (uint8_t knob : {uint8_t{0x01}, uint8_t{0xFF}}) input({knob});
    EXPECT_FALSE(manager->talkbackOn);
}

TEST_F(RemoteInput, AnActiveDeviceWithoutADeviceBlinksOrDoesNothing) {
    bind("FacetA");
    writes();
    manager->activeDevice = 2;
    struct Case { int code; bool blinks; };
    for (const auto& c : std::vector<Case>{{16, false}, {17, false}, {19, true}, {23, true}, {1, true}}) {
        sent();
        press(c.code);
        settleBlink();
        EXPECT_EQ(blinkCount(), c.blinks ? 1 : 0) << c.code;
    }
    EXPECT_FALSE(manager->talkbackOn);
    for (uint8_t knob : {uint8_t{0x01}, uint8_t{0xFF}}) input({knob});
    EXPECT_TRUE(writes().empty());
}

TEST_F(RemoteInput, AFourUnitSystemRunsEveryCodeTheKnobAndTheFocusButtons) {
    bind("Chorale2+Chorale2+Chorale2+Chorale2");
    ASSERT_EQ(manager->audioDeviceList.size(), 4u);
    EXPECT_EQ(manager->micPreChannelCount.size(), 4u);
    std::vector<int> active;
    for (int i = 0; i < 5; ++i) {
        press(1);
        active.push_back(manager->activeDevice);
    }
    EXPECT_EQ(active, (std::vector<int>{1, 2, 3, 0, 1}));
    // The input button walks the inputs of all four units.
    std::set<int> positions;
    for (int i = 0; i < 40; ++i) {
        pressByte(9);
        positions.insert(manager->activeDevice);
    }
    EXPECT_EQ(positions, (std::set<int>{0, 1, 2, 3}));
    for (int i = 0; i < 10; ++i) pressByte(10);
    pressByte(11);
    for (int code = 0; code <= 40; ++code) {
        if (code == 31) continue;
        press(code);
        input({0x01});
        settleBlink();
    }
    EXPECT_FALSE(manager->inErrorState);
}

TEST_F(RemoteInput, SoftLimitOnIsChoiceFiveOnTheModelThatNumbersItSo) {
    bind("FacetB");
    setFocus(0);
    // The emulator has no unit of that model: this unit answers its model UID instead.
    ASSERT_TRUE(emulator->changeFromUnit(
        device(), unitAddress(cat::kModelUID, 0),
        emulator::EmulatedValue::text(std::string(cat::modelInfo(cat::ZelmarModel::CantataX).modelUID))));
    drain();
    ASSERT_EQ(unit()->zelmarModel(), cat::ZelmarModel::CantataX);
    writes();
    press(22);
    EXPECT_EQ(writes({cat::kSoftLimit}), std::vector<Write>{unitWrite(cat::kSoftLimit, 1, 5, 0, kInput)});
}

}  // namespace
}  // namespace zelmar::helper::test

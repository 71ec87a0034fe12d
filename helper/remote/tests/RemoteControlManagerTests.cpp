#include <gtest/gtest.h>

#include <vector>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "helper/remote/tests/RemoteTestSupport.h"
#include "platform/foundation/ProcessTask.h"

namespace zelmar::helper::test {
namespace {

TEST(RemoteReportForms, FixedFormsByteForByte) {
    EXPECT_EQ(bytes(report::allOffReport()), Report(64, 0));
    EXPECT_EQ(bytes(report::idleReport()), withBytes({{21, 2}}));
    Report blink(64, 0);
    for (size_t i = 13; i <= 27; ++i) blink[i] = i == 22 ? 0 : 2;
    EXPECT_EQ(bytes(report::blinkFrame()), blink);
}

TEST_F(RemoteManager, ConstructionSendsNothingAndArrivalsBringTheLEDState) {
    start("none");
    plugRemote(1);
    manager = RemoteControlManager::make();
    EXPECT_TRUE(hub.outputReports().empty());
    EXPECT_EQ(manager->programmableButtons, std::vector<int>(9, 0));
    EXPECT_EQ(manager->programmableLEDs, std::vector<bool>(8, false));
    EXPECT_EQ(manager->buttonFunctions.count(35), 0u);
    EXPECT_EQ(manager->buttonFunctions.size(), 38u);
    drain();
    // The remote's arrival binds it and sends the idle report, and so does the empty device list.
    const std::pair<uint32_t, Report> idle{1, bytes(report::idleReport())};
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, Report>>{idle, idle}));
    ASSERT_EQ(manager->hidManager->hidDevices.size(), 1u);
    EXPECT_EQ(manager->hidManager->hidDevices[0]->dataReceivedDelegate, manager.get());
}

TEST_F(RemoteManager, SendMessageGoesToEveryRemoteInListOrderAndNowhereWithoutOne) {
    start("none");
    makeManager();
    manager->sendMessage(Report(64, 7));
    EXPECT_TRUE(sent().empty());
    plugRemote(20);
    plugRemote(10);
    drain();
    sent();
    Report longer(70, 1);
    manager->sendMessage(longer);
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, Report>>{{20, Report(64, 1)}, {10, Report(64, 1)}}));
}

TEST_F(RemoteManager, SleepDarkensEachRemoteOnceAndWakeRestores) {
    start("none");
    plugRemote(1);
    plugRemote(2);
    makeManager();
    sent();
    platform::SleepWakeMonitor::shared().simulate(platform::SleepWakeMonitor::Event::WillSleep);
    drain();
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, Report>>{{1, Report(64, 0)}, {2, Report(64, 0)}}));
    platform::SleepWakeMonitor::shared().simulate(platform::SleepWakeMonitor::Event::DidWake);
    drain();
    auto idle = bytes(report::idleReport());
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, Report>>{{1, idle}, {2, idle}}));
}

// Asleep, the remote stays dark until wake: a blink running at sleep stops, and neither a failing
// function, a button, a change at the unit nor a remote plugged in lights it again.
TEST_F(RemoteManager, InSleepTheRemoteIsDarkUntilWake) {
    bind("FacetC");
    manager->programmableButtons[0] = 1;  // the next device: with one unit it blinks
    manager->errorState();
    clock.advance(platform::milliseconds(60));  // one lit and one dark frame out
    sent();
    platform::SleepWakeMonitor::shared().simulate(platform::SleepWakeMonitor::Event::WillSleep);
    drain();
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, Report>>{{1, Report(64, 0)}}));
    EXPECT_FALSE(manager->inErrorState);

    clock.advance(platform::seconds(1));
    pressByte(1);
    input(Report(13, 0));
    changeOnUnit(cat::kMonitorMute, cat::kMonitorMain, 1);
    plugRemote(2);
    drain();
    clock.advance(platform::seconds(1));
    for (const auto& [location, bytes] : sent()) EXPECT_EQ(bytes, Report(64, 0)) << "to remote " << location;

    platform::SleepWakeMonitor::shared().simulate(platform::SleepWakeMonitor::Event::DidWake);
    drain();
    const auto woke = sent();
    ASSERT_EQ(woke.size(), 2u);
    EXPECT_NE(woke[0].second, Report(64, 0)) << "wake sends the LED state";
    manager->devicesChanged();
    EXPECT_EQ(woke[0].second, lastSent());
}

TEST_F(RemoteManager, ErrorBlinkRunsOnTheMainLoopWithItsFramesAndSpacing) {
    start("none");
    plugRemote(1);
    makeManager();
    sent();
    const auto begin = clock.now();
    manager->errorState();
    EXPECT_TRUE(manager->inErrorState);
    manager->errorState();  // a second request during the blink adds nothing
    clock.advance(platform::milliseconds(120));
    manager->errorState();
    clock.advance(platform::milliseconds(400));
    EXPECT_FALSE(manager->inErrorState);

    const auto lit = bytes(report::blinkFrame());
    const auto dark = Report(64, 0);
    std::vector<std::pair<int64_t, Report>> expected{{0, lit},   {50, dark},  {100, lit},
                                                     {150, dark}, {200, lit}, {250, dark},
                                                     {400, bytes(report::idleReport())}};
    std::vector<std::pair<int64_t, Report>> seen;
    for (auto& r : hub.outputReports()) {
        seen.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(r.time - begin).count(), r.bytes);
    }
    EXPECT_EQ(seen, expected);
}

// A button whose function fails blinks three times: the refreshes of its report and of its release
// wait for the blink's end, which sends the status report once.
TEST_F(RemoteManager, AButtonsBlinkPlaysWholeAndTheStatusWaitsForItsEnd) {
    bind("FacetC");
    manager->programmableButtons[0] = 1;  // the next device: with one unit it blinks
    const auto begin = clock.now();
    pressByte(1);
    clock.advance(platform::milliseconds(70));
    input(Report(13, 0));  // the release
    clock.advance(platform::milliseconds(430));

    const auto lit = bytes(report::blinkFrame());
    const auto dark = Report(64, 0);
    std::vector<std::pair<int64_t, Report>> seen;
    for (auto& r : hub.outputReports()) {
        seen.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(r.time - begin).count(), r.bytes);
    }
    ASSERT_EQ(seen.size(), 7u);
    const std::vector<std::pair<int64_t, Report>> frames{{0, lit}, {50, dark}, {100, lit}, {150, dark}, {200, lit}, {250, dark}};
    EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 6), frames);
    EXPECT_EQ(seen[6].first, 400);
    manager->devicesChanged();  // the status report as it stands, sent again
    EXPECT_EQ(seen[6].second, lastSent());
}

TEST_F(RemoteManager, ABlinkWhileARemoteIsUnpluggedNeitherFailsNorSendsToIt) {
    start("none");
    plugRemote(1);
    plugRemote(2);
    makeManager();
    sent();
    manager->errorState();
    hub.unplug(2);
    clock.advance(platform::milliseconds(500));
    auto reports = sent();
    // The first lit frame reached both; the rest of the blink and the closing status report (which
    // the removal's report waited for) go to remote 1 only.
    ASSERT_EQ(reports.size(), 8u);
    for (size_t i = 2; i < reports.size(); ++i) EXPECT_EQ(reports[i].first, 1u);
    EXPECT_FALSE(manager->inErrorState);
}

TEST_F(RemoteManager, CodesWithoutAnEntryDoNothingAndLaunchGoesThroughTheWorkspace) {
    start("FacetC");
    plugRemote(1);
    makeManager();
    sent();
    platform::RecordingTaskRunner runner;
    platform::ScopedTaskRunner scoped(runner);
    press(35);
    press(39);
    press(0);
    clock.advance(platform::milliseconds(500));
    EXPECT_TRUE(sent().empty());
    press(31);
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_NE(runner.requests[0].executable.find("zelmar-control"), std::string::npos);
}

TEST_F(RemoteManager, FocusCodesSelectAMicPreInputOrBlink) {
    start("FacetC");
    makeManager();
    ASSERT_EQ(manager->audioDeviceList.size(), 1u);
    bindInputs();
    const auto inputs = micPres();
    ASSERT_GE(inputs.size(), 2u);
    plugRemote(1);
    drain();
    sent();
    press(24);
    EXPECT_EQ(manager->channelSelection[0], 1);
    EXPECT_EQ(manager->analogInputSelection[0], 1);
    EXPECT_FALSE(manager->inErrorState);
    // An input past the device's mic-pre inputs blinks and changes nothing.
    const int beyond = static_cast<int>(inputs.size());
    if (beyond < 8) {
        press(23 + beyond);
        EXPECT_TRUE(manager->inErrorState);
        EXPECT_EQ(manager->channelSelection[0], 1);
    }
}

TEST_F(RemoteManager, FocusSpeakerSetAndDeviceCodesBlinkWithoutADevice) {
    start("none");
    plugRemote(1);
    makeManager();
    for (int code : {1, 23, 30, 36, 37, 38}) {
        sent();
        press(code);
        EXPECT_TRUE(manager->inErrorState) << code;
        clock.advance(platform::milliseconds(500));
        EXPECT_TRUE(blinked()) << code;
    }
    // An active device beyond the list is no entry either.
    manager->activeDevice = 5;
    press(23);
    EXPECT_TRUE(manager->inErrorState);
}

TEST_F(RemoteManager, SpeakerSetCodesFollowTheirRules) {
    start("FacetC");
    makeManager();
    auto speakerSet = unit()->speakerSet();
    auto mode = unit()->mainOutMode()->currentID();
    struct Case {
        int code;
        uint32_t before;
        std::optional<uint32_t> mode;
        uint32_t after;
        bool blinks;
    };
    const std::vector<Case> cases{
        {36, 4, std::nullopt, 1, false}, {37, 1, std::nullopt, 2, false}, {36, 7, std::nullopt, 1, false},
        {38, 1, 3, 4, false},            {38, 1, 2, 1, true},
    };
    for (const auto& c : cases) {
        speakerSet->setValue(static_cast<zelmar::SpeakerSet>(c.before));
        if (c.mode) {
            emulator->changeFromUnit(device(), unitAddress(cat::kMainOutMode, 1), zelmar::emulator::EmulatedValue::u32(*c.mode));
        }
        drain();
        if (c.mode) {
            ASSERT_EQ(mode->value(), c.mode) << c.code;
        }
        press(c.code);
        EXPECT_EQ(speakerSet->speakerSetSelections()->value(), c.after) << c.code << " from " << c.before;
        EXPECT_EQ(manager->inErrorState, c.blinks) << c.code;
        clock.advance(platform::milliseconds(500));
    }
}

TEST_F(RemoteManager, ToggleDeviceCyclesWithTwoUnitsAndBlinksWithOne) {
    start("FacetC");
    makeManager();
    press(1);
    EXPECT_TRUE(manager->inErrorState);
    EXPECT_EQ(manager->activeDevice, 0);
}

TEST_F(RemoteManager, ToggleDeviceCyclesOverTheDeviceList) {
    start("FacetC+FacetB");
    makeManager();
    ASSERT_EQ(manager->audioDeviceList.size(), 2u);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        press(1);
        seen.push_back(manager->activeDevice);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1}));
    EXPECT_FALSE(manager->inErrorState);
}

// The LED state over a bound unit: knob, inputs and outputs set through the model, then one
// report built and compared byte for byte.
class RemoteLEDs : public RemoteManager {
protected:
    void bindOne(const std::string& scenario = "FacetC") {
        start(scenario);
        plugRemote(1);
        makeManager();
        for (size_t i = 0; i < manager->audioDeviceList.size(); ++i) bindInputs(i);
        inputs = micPres();
        ASSERT_GE(inputs.size(), 2u);
        for (auto& input : inputs) {
            input->inputType()->currentID()->setValue(kLine);
            input->phantomPower()->setValue(false);
        }
        drain();
        sent();
    }
    void setMute(size_t device, int output, uint32_t on) {
        auto d = unit(device);
        auto monitor = output == 0 ? d->mainOut() : output == 1 ? d->hp1Monitor() : d->hp2Monitor();
        monitor->Mute_()->setValue(on);
        drain();
    }
    // The report with the bank's present inputs and the outputs present and unmuted.
    Report baseline(size_t hp2 = 0) {
        Report r(64, 0);
        for (size_t n = 0; n < 8 && n < inputs.size(); ++n) r[13 + n] = 2;
        r[25] = 2;
        r[26] = static_cast<uint8_t>(hp2);
        r[27] = 2;
        return r;
    }
    Report status() {
        sent();
        manager->updateLEDStatus();
        return lastSent();
    }
    std::vector<bool> lit(std::vector<int> codes) {
        manager->programmableButtons = std::vector<int>(9, 0);
        for (size_t i = 0; i < codes.size(); ++i) manager->programmableButtons[i] = codes[i];
        manager->updateProgrammableLEDsStatus();
        return std::vector<bool>(manager->programmableLEDs.begin(), manager->programmableLEDs.begin() + codes.size());
    }
    static constexpr uint32_t kMic = 3, kLine = 2;
    std::vector<std::shared_ptr<zelmar::AudioInputChannel>> inputs;
};

TEST_F(RemoteLEDs, StatusReportOverTheKnobInputsAndOutputs) {
    bindOne();
    const int m = static_cast<int>(inputs.size());
    manager->headphoneChannelCount[0] = 1;

    // Knob on input 2 of type line.
    manager->channelSelection[0] = manager->analogInputSelection[0] = 1;
    Report expected = baseline();
    expected[14] = 127;
    expected[23] = 127;
    EXPECT_EQ(status(), expected);

    // The same input as a mic with phantom power.
    inputs[1]->inputType()->currentID()->setValue(kMic);
    inputs[1]->phantomPower()->setValue(true);
    drain();
    expected[23] = 0;
    expected[22] = 20;
    EXPECT_EQ(status(), expected);
    inputs[1]->inputType()->currentID()->setValue(kLine);
    inputs[1]->phantomPower()->setValue(false);
    drain();

    // Knob on HP1, muted: the selected input's type stays dimly lit.
    manager->channelSelection[0] = m;
    setMute(0, 1, 1);
    expected = baseline();
    expected[25] = 254;
    expected[23] = 2;
    EXPECT_EQ(status(), expected);

    // HP2 muted while only one headphone output is counted stays dark; with two it shows.
    setMute(0, 1, 0);
    setMute(0, 2, 1);
    expected[25] = 127;
    EXPECT_EQ(status(), expected);
    manager->headphoneChannelCount[0] = 2;
    expected[26] = 132;
    EXPECT_EQ(status(), expected);

    // Knob on the main output, muted; assignable LEDs 1 and 8 lit.
    manager->channelSelection[0] = m + 2;
    setMute(0, 0, 1);
    manager->programmableLEDs[0] = manager->programmableLEDs[7] = true;
    expected[25] = 2;
    expected[27] = 254;
    expected[28] = expected[35] = 80;
    EXPECT_EQ(status(), expected);
}

TEST_F(RemoteLEDs, MainMuteThatCannotBeReadIsDarkOrFocusedAndAnActiveDeviceBeyondTheListIsIdle) {
    start("FacetC");
    emulator->failReads(device(), unitAddress(cat::kMonitorMute, cat::kMonitorMain));
    plugRemote(1);
    makeManager();
    manager->channelSelection[0] = 0;
    manager->micPreChannelCount[0] = 0;  // no inputs bound: the knob is on HP1
    EXPECT_EQ(status()[27], 0);
    manager->channelSelection[0] = 2;
    EXPECT_EQ(status()[27], 127);
    manager->activeDevice = 3;
    EXPECT_EQ(status(), bytes(report::idleReport()));
}

TEST_F(RemoteLEDs, ProgrammableLEDsFollowTheStateOfTheirFunction) {
    bindOne();
    EXPECT_EQ(lit({0, 0, 0, 0, 0, 0, 0, 0}), std::vector<bool>(8, false));

    setMute(0, 0, 1);
    EXPECT_EQ(lit({3, 6, 2, 5, 15, 18, 31, 35}), (std::vector<bool>{true, true, false, false, false, false, false, false}));
    setMute(0, 1, 1);
    setMute(0, 2, 1);
    EXPECT_EQ(lit({2, 5, 4, 4, 99}), (std::vector<bool>{true, true, true, true, false}));

    auto speakerSet = unit()->speakerSet();
    struct SetCase { uint32_t raw; std::vector<bool> lit; };
    for (const auto& c : std::vector<SetCase>{{1, {false, true, false, false}},
                                              {2, {true, false, true, false}},
                                              {4, {true, false, false, true}},
                                              {3, {true, false, false, false}}}) {
        speakerSet->setValue(static_cast<zelmar::SpeakerSet>(c.raw));
        drain();
        EXPECT_EQ(lit({13, 36, 37, 38}), c.lit) << c.raw;
    }

    unit()->talkBackOn()->setValue(true);
    drain();
    EXPECT_EQ(lit({16, 17}), (std::vector<bool>{true, true}));

    // Input rows: the knob on input 2, which has phantom power.
    manager->channelSelection[0] = manager->analogInputSelection[0] = 1;
    inputs[1]->phantomPower()->setValue(true);
    drain();
    EXPECT_EQ(lit({19, 23, 24, 30}), (std::vector<bool>{true, false, true, false}));
    // The knob elsewhere: the input rows stay dark.
    manager->channelSelection[0] = static_cast<int>(inputs.size());
    EXPECT_EQ(lit({19, 24}), (std::vector<bool>{false, false}));

    // The knob push's code drives no LED.
    manager->programmableButtons = std::vector<int>(9, 0);
    manager->programmableButtons[8] = 3;
    manager->updateProgrammableLEDsStatus();
    EXPECT_EQ(manager->programmableLEDs, std::vector<bool>(8, false));
}

TEST_F(RemoteLEDs, ReferenceLevelLightsOnlyWhenBothValuesReadAndAgree) {
    bindOne();
    auto level = unit()->mainOut()->Level_();
    ASSERT_TRUE(level->value());
    unit()->remoteReferenceLevel()->setValue(*level->value());
    drain();
    EXPECT_EQ(lit({14}), std::vector<bool>{true});
    unit()->remoteReferenceLevel()->setValue(*level->value() + 1);
    drain();
    EXPECT_EQ(lit({14}), std::vector<bool>{false});
}

TEST_F(RemoteLEDs, UnreadableOutputsDoNotCountOnOneOrTwoDevices) {
    start("FacetC+FacetB");
    emulator->failReads(device(), unitAddress(cat::kMonitorMute, cat::kMonitorHP2, 0));
    plugRemote(1);
    makeManager();
    ASSERT_EQ(manager->audioDeviceList.size(), 2u);
    setMute(0, 0, 1);
    setMute(0, 1, 1);
    setMute(1, 0, 1);
    setMute(1, 1, 1);
    setMute(1, 2, 1);
    EXPECT_EQ(lit({2}), std::vector<bool>{true});
    setMute(1, 0, 0);  // only the second device's Main unmuted
    EXPECT_EQ(lit({2, 3}), (std::vector<bool>{false, true}));
    setMute(0, 1, 0);
    EXPECT_EQ(lit({2, 4}), (std::vector<bool>{false, false}));

    // Code 1 with two devices follows the active device, and the input rows follow its knob,
    // which rests on its first input.
    manager->activeDevice = 1;
    EXPECT_EQ(lit({1, 19, 23, 24}), (std::vector<bool>{true, false, true, false}));
    manager->activeDevice = 0;
    EXPECT_EQ(lit({1}), std::vector<bool>{false});
}

TEST_F(RemoteLEDs, NoHeadphoneMuteReadableLightsCodeFourAndNoDeviceKeepsTheFlags) {
    start("FacetC");
    emulator->failReads(device(), unitAddress(cat::kMonitorMute, cat::kMonitorHP1));
    emulator->failReads(device(), unitAddress(cat::kMonitorMute, cat::kMonitorHP2));
    makeManager();
    EXPECT_EQ(lit({4, 2}), (std::vector<bool>{true, false}));
    // An active device past every per-position table leaves its rows dark.
    manager->activeDevice = 5;
    EXPECT_EQ(lit({1, 19, 23, 4}), (std::vector<bool>{false, false, false, true}));
    manager->activeDevice = 0;
    EXPECT_EQ(lit({4}), std::vector<bool>{true});

    // With no device a pass changes nothing.
    manager->audioDeviceList.clear();
    manager->programmableButtons[0] = 0;
    manager->updateProgrammableLEDsStatus();
    EXPECT_TRUE(manager->programmableLEDs[0]);
}

}  // namespace
}  // namespace zelmar::helper::test

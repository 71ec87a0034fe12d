// Talkback on the emulated plug-in: the talkback device list the helper publishes, and the
// play-through that follows the system device's talkback switch, source and destination.

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "emulator/audio/AudioServerIO.h"
#include "emulator/audio/InputSignals.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "helper/PlayThrough/TalkbackController.h"
#include "helper/PlayThrough/tests/PlayThroughFixture.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace zelmar::helper::test {
namespace {

using namespace zelmar::emulator::test;
using emulator::AudioServerIO;
using emulator::EmulatedValue;
using emulator::HALCall;
using playthrough::test::OutputStats;

using namespace cat::scope_letters;

class TalkbackTest : public EmulatorFixture {
protected:
    void TearDown() override {
        talkback.reset();
        drain();
        EmulatorFixture::TearDown();
    }

    // Starts the emulator, runs `prepare`, then makes the controller and lets it see the devices.
    void launch(const std::string& scenario, const std::function<void()>& prepare = {}) {
        start(scenario);
        emulator->log().setEnabled(false);
        if (prepare) prepare();
        talkback = TalkbackController::make();
        drain();
    }
    AudioObjectID system() const { return device(0); }
    AudioObjectID microphone() const { return emulator->otherDevices().at(0); }
    std::shared_ptr<emulator::EmulatedAudioDevice> io(AudioObjectID id) { return AudioServerIO::of(*emulator).device(id); }

    void switchTalkback(bool on) {
        ASSERT_EQ(setCustomU32(system(), {cat::kDeviceSwitches, G, cat::kTalkBackElement}, on ? 1 : 0), 0);
        drain();
    }
    // Chooses the published device with this object ID as source, by its position.
    void chooseSource(AudioObjectID id) {
        const auto& list = talkback->inputCoreAudioDevices;
        auto it = std::find_if(list.begin(), list.end(), [id](const auto& d) { return d->audioObjectID() == id; });
        ASSERT_NE(it, list.end()) << "device " << id << " is not published";
        const auto ids = getU32List(system(), {cat::kTalkBackSourceIDs, G, 0}, true);
        const auto position = static_cast<size_t>(it - list.begin());
        ASSERT_LT(position, ids.size());
        ASSERT_EQ(setCustomU32(system(), {cat::kTalkBackSource, G, 0}, ids[position]), 0);
        drain();
    }
    void chooseDestination(size_t k) {
        const auto ids = getU32List(system(), {cat::kTalkBackDestinationIDs, G, 0}, true);
        ASSERT_LT(k, ids.size());
        ASSERT_EQ(setCustomU32(system(), {cat::kTalkBackDestination, G, 0}, ids[k]), 0);
        drain();
    }
    // What the system device's outputs carried over a second, once the play-through had settled.
    OutputStats listen() {
        OutputStats stats;
        bool warm = false;
        io(system())->setOutputTap([&](const AudioBufferList& out, const AudioTimeStamp&) {
            if (warm) stats.take(out);
        });
        clock.advance(0.3);
        warm = true;
        clock.advance(1.0);
        io(system())->setOutputTap(nullptr);
        return stats;
    }
    // Output pair `first`, first + 1 carries `peak`; every other output is exactly zero.
    static void expectOnlyPair(const OutputStats& stats, std::optional<size_t> first, float peak) {
        ASSERT_FALSE(stats.peak.empty()) << "the system device played nothing";
        for (size_t ch = 0; ch < stats.peak.size(); ++ch) {
            if (first && (ch == *first || ch == *first + 1)) EXPECT_NEAR(stats.peak[ch], peak, 0.005f) << "channel " << ch;
            else EXPECT_TRUE(stats.exactlyZero[ch]) << "channel " << ch;
        }
    }
    // The talkback device list as the plug-in holds it: the XML property list in the envelope.
    PlistArray published() {
        auto payload = getCustomPayload(system(), {cat::kTalkBackConfiguration, G, 0});
        if (!payload || !payload->data()) {
            ADD_FAILURE() << "no talkback device list";
            return {};
        }
        const std::string text(payload->data()->begin(), payload->data()->end());
        EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "an XML property list";
        auto parsed = PropertyListSerialization::valueFromData(*payload->data());
        const PlistValue* devices = parsed ? parsed->get("devices") : nullptr;
        if (!devices || !devices->array()) {
            ADD_FAILURE() << "no \"devices\" array";
            return {};
        }
        return *devices->array();
    }
    bool running() const { return talkback->playThrough && talkback->playThrough->host().IsRunning(); }
    CAPlayThrough* engine() const { return talkback->playThrough->host().engine(); }

    std::shared_ptr<TalkbackController> talkback;
};

// The other maker's microphone as source: each destination choice carries its first channel on
// that pair of the system device and nothing anywhere else; a pair the device does not have plays
// silence.
TEST_F(TalkbackTest, SourceChannelPlaysOnTheChosenPairOnly) {
    launch("FacetC", [&] { io(microphone())->setInputSignal(emulator::channelRamps(480)); });
    ASSERT_TRUE(talkback->facetCoreAudioDevice);
    chooseSource(microphone());
    EXPECT_EQ(talkback->inputDeviceID, microphone());
    EXPECT_EQ(talkback->outputDeviceID, system());
    EXPECT_FALSE(running()) << "the switch is off";
    switchTalkback(true);
    ASSERT_TRUE(running());

    const UInt32 outputs = io(system())->channelCount(false);
    for (size_t k : {0u, 3u, 7u}) {
        SCOPED_TRACE(testing::Message() << "destination choice " << k);
        chooseDestination(k);
        ASSERT_TRUE(running());
        EXPECT_EQ(engine()->GetInputElement(), 1u);
        ASSERT_LT(2 * k + 1, outputs);
        expectOnlyPair(listen(), 2 * k, emulator::channelRampPeak(0));
    }

    // The plug-in offers a pair past the device's last output.
    std::vector<emulator::Choice> pairs;
    for (uint32_t k = 0; k <= outputs / 2; ++k) pairs.push_back({k, "Playback " + std::to_string(k)});
    ASSERT_TRUE(emulator->setChoices(system(), {cat::kTalkBackDestination, G, 0}, pairs));
    drain();
    chooseDestination(outputs / 2);
    EXPECT_EQ(engine()->GetDestinationChannel(), 2 * (outputs / 2));
    ASSERT_TRUE(running());
    expectOnlyPair(listen(), std::nullopt, 0);
}

// A source that contains the larger interface is played from its ninth channel, and is listed
// under the front-panel microphone's name.
TEST_F(TalkbackTest, SourceWithTheLargerInterfacePlaysItsNinthChannel) {
    launch("Chorale2", [&] { io(device(0))->setInputSignal(emulator::channelRamps(480)); });
    chooseSource(system());
    switchTalkback(true);
    ASSERT_TRUE(running());
    EXPECT_EQ(engine()->GetInputElement(), 9u);
    chooseDestination(1);
    expectOnlyPair(listen(), 2, emulator::channelRampPeak(8));

    const PlistArray list = published();
    const auto& devices = talkback->inputCoreAudioDevices;
    ASSERT_EQ(list.size(), devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const PlistValue* name = list[i].get("name");
        ASSERT_TRUE(name && name->string());
        EXPECT_EQ(*name->string(), devices[i]->audioObjectID() == system() ? "Chorale FP Mic" : "USB Microphone");
    }
}

// The published list: one entry per device with an input stream (units left out), in the
// devices manager's order, each key only when its value can be read.
TEST_F(TalkbackTest, PublishedDeviceListFollowsWhatCanBeRead) {
    AudioObjectID quiet = 0, late = 0;
    launch("FacetA", [&] {
        // A device whose name cannot be read, and one whose input stream starts at channel 3.
        quiet = emulator->addOtherDevice("Quiet Mic");
        emulator->failReads(quiet, {cat::kObjectName, G, 0});
        emulator->failReads(quiet, {cat::kTransportType, G, 0});
        late = emulator->addOtherDevice("Late Mic");
        const auto streams = getU32List(late, {cat::kStreams, cat::kScopeInput, 0}, false);
        ASSERT_EQ(streams.size(), 1u);
        ASSERT_TRUE(emulator->changeFromUnit(streams[0], {cat::kStreamStartingChannel, G, 0}, EmulatedValue::u32(3)));
    });
    const auto& devices = talkback->inputCoreAudioDevices;
    ASSERT_EQ(devices.size(), 4u) << "the system device, the three microphones; no unit";
    DeviceList expected;
    for (const auto& d : talkback->audioDevicesManager->sorted(talkback->audioDevicesManager->currentDevices()))
        if (std::find(devices.begin(), devices.end(), d) != devices.end()) expected.push_back(d);
    EXPECT_EQ(devices, expected) << "the devices manager's order";

    const PlistArray list = published();
    ASSERT_EQ(list.size(), devices.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const AudioObjectID id = devices[i]->audioObjectID();
        SCOPED_TRACE(testing::Message() << "device " << id);
        const auto& entry = *list[i].dictionary();
        std::vector<std::string> keys = entry.keys();
        std::sort(keys.begin(), keys.end());
        if (id == quiet) {
            EXPECT_EQ(keys, (std::vector<std::string>{"deviceUID", "manufName", "modelUID", "terminalType"}));
        } else if (id == late) {
            EXPECT_EQ(keys, (std::vector<std::string>{"deviceUID", "manufName", "modelUID", "name", "transportType"}));
        } else {
            EXPECT_EQ(keys.size(), 6u);
            EXPECT_EQ(entry.find("terminalType")->integer(), id == system() ? fourCC("line") : fourCC("mic "));
            EXPECT_EQ(entry.find("transportType")->integer(), id == system() ? fourCC("thun") : fourCC("usb "));
            EXPECT_EQ(*entry.find("modelUID")->string(),
                      id == system() ? std::string(cat::kSystemDeviceModelUID) : "OtherAudio:USBMic1");
        }
        EXPECT_EQ(*entry.find("deviceUID")->string(), devices[i]->deviceUID()->value());
    }

}

// The list is published again whenever it changes, down to an empty one.
TEST_F(TalkbackTest, LastSourceGoingPublishesAnEmptyList) {
    launch("FacetA", [&] {
        // The system device's input stream does not say its direction: it is no source.
        const auto streams = getU32List(system(), {cat::kStreams, cat::kScopeInput, 0}, false);
        ASSERT_EQ(streams.size(), 1u);
        emulator->failReads(streams[0], {cat::kStreamDirection, G, 0});
    });
    EXPECT_EQ(published().size(), 1u) << "the microphone";
    emulator->unplugDevice(microphone());
    drain();
    EXPECT_TRUE(talkback->inputCoreAudioDevices.empty());
    EXPECT_TRUE(published().empty());
}

// The switch already on when the system device arrives starts talkback; the switch follows; the
// system device going away leaves the play-through as it was.
TEST_F(TalkbackTest, SwitchIsFollowedFromTheSystemDevicesArrival) {
    launch("none");
    EXPECT_FALSE(talkback->facetCoreAudioDevice);
    EXPECT_FALSE(talkback->playThrough) << "no system device: no play-through";
    EXPECT_EQ(talkback->inputCoreAudioDevices.size(), 1u) << "the microphone";

    const AudioObjectID added = emulator->addSystem({cat::ZelmarModel::FacetC});
    ASSERT_EQ(setCustomU32(added, {cat::kDeviceSwitches, G, cat::kTalkBackElement}, 1), 0);
    drain();
    ASSERT_TRUE(talkback->facetCoreAudioDevice);
    EXPECT_TRUE(running());
    EXPECT_EQ(talkback->playThrough->output(), added);
    EXPECT_EQ(talkback->playThrough->input(), talkback->inputCoreAudioDevice->audioObjectID());

    switchTalkback(false);
    EXPECT_FALSE(running());
    EXPECT_FALSE(talkback->playThrough->host().runFlag());
    switchTalkback(true);
    EXPECT_TRUE(running());

    emulator->unplugDevice(added);
    drain();
    EXPECT_FALSE(talkback->facetCoreAudioDevice);
    ASSERT_TRUE(talkback->playThrough);
    EXPECT_EQ(talkback->playThrough->output(), added) << "kept as it was";
    EXPECT_TRUE(talkback->playThrough->host().runFlag());
}

// Sleep always stops the play-through; wake starts it again, saying so, only while the switch is
// on.
TEST_F(TalkbackTest, SleepStopsAndWakeRestartsWhileTheSwitchIsOn) {
    launch("FacetC");
    chooseSource(microphone());
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        switchTalkback(on);
        EXPECT_EQ(running(), on);
        platform::SleepWakeMonitor::shared().simulate(platform::SleepWakeMonitor::Event::WillSleep);
        drain();
        EXPECT_FALSE(running());
        // The trace line goes with the other diagnostics, to standard error.
        testing::internal::CaptureStderr();
        platform::SleepWakeMonitor::shared().simulate(platform::SleepWakeMonitor::Event::DidWake);
        drain();
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("Restarting talkback now\n") != std::string::npos, on) << out;
        EXPECT_EQ(running(), on);
    }
}

// Reports that change nothing for talkback do not republish the list or update the play-through:
// a device without input streams, a source report naming the device already chosen. Every
// destination report updates (and so restarts) it; a device with an input stream republishes.
TEST_F(TalkbackTest, OnlyRealChangesRepublishOrUpdate) {
    launch("FacetC");
    chooseSource(microphone());
    switchTalkback(true);
    const auto settled = [&] {
        clock.advance(0.5);
        return engine()->monitor().locked.load();
    };
    const auto restarted = [&] { return !engine()->monitor().locked.load(); };
    const auto writesOfTheList = [&] { return emulator->log().calls(HALCall::Op::Set, cat::kTalkBackConfiguration).size(); };
    emulator->log().clear();
    emulator->log().setEnabled(true);
    const size_t listed = published().size();

    // Its arrival adopts the system device again, which restarts a running play-through.
    const AudioObjectID outputOnly = emulator->addOtherDevice("Speaker");
    const auto streams = getU32List(outputOnly, {cat::kStreams, cat::kScopeInput, 0}, false);
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_TRUE(emulator->changeFromUnit(streams[0], {cat::kStreamDirection, G, 0}, EmulatedValue::u32(0)));
    drain();
    EXPECT_EQ(writesOfTheList(), 0u) << "a device without input";
    EXPECT_EQ(published().size(), listed);

    ASSERT_TRUE(settled());
    const auto chosen = getCustomU32(system(), {cat::kTalkBackSource, G, 0});
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(emulator->changeFromUnit(system(), {cat::kTalkBackSource, G, 0}, EmulatedValue::u32(*chosen)));
    drain();
    EXPECT_FALSE(restarted()) << "the same source";

    const auto destination = getCustomU32(system(), {cat::kTalkBackDestination, G, 0});
    ASSERT_TRUE(destination);
    ASSERT_TRUE(emulator->changeFromUnit(system(), {cat::kTalkBackDestination, G, 0}, EmulatedValue::u32(*destination)));
    drain();
    EXPECT_TRUE(restarted()) << "every destination report updates";

    emulator->addOtherDevice("Second Mic");
    drain();
    EXPECT_EQ(writesOfTheList(), 1u);
    EXPECT_EQ(published().size(), listed + 1);
    EXPECT_EQ(talkback->inputDeviceID, microphone()) << "the source kept its place in the list";
    EXPECT_TRUE(running());
}

// Device lists are the same when they hold the same object IDs once each, in any order.
TEST(TalkbackDeviceLists, CompareByObjectIDInAnyOrder) {
    const auto a = AudioDevice::make(21), b = AudioDevice::make(22), c = AudioDevice::make(23);
    const auto bAgain = AudioDevice::make(22);
    struct Case {
        DeviceList first, second;
        bool same;
    };
    for (const Case& k : {Case{{}, {}, true}, Case{{a, b}, {a, b}, true}, Case{{a, b, c}, {c, a, b}, true},
                          Case{{a, b}, {a, bAgain}, true}, Case{{a, b}, {a, b, c}, false}, Case{{a, b}, {a, c}, false},
                          Case{{a, b}, {a, a}, false}})
        EXPECT_EQ(TalkbackController::compareDeviceArrays(k.first, k.second), k.same)
            << k.first.size() << " and " << k.second.size() << " devices";
}

}  // namespace
}  // namespace zelmar::helper::test

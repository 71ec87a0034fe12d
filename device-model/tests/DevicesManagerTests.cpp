#include <algorithm>

#include "catalogue/ModelTable.h"
#include "catalogue/ZelmarModel.h"
#include "device-model/DevicesManager.h"
#include "device-model/MeterClock.h"
#include "device-model/tests/ModelTestSupport.h"
#include "emulator/Scenario.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

// Records what a devices listener hears.
class RecordingListener : public devicesChangedListener {
public:
    explicit RecordingListener(std::optional<std::vector<std::string>> uids) : uids_(std::move(uids)) {}
    void devicesAdded(const DeviceList& added, const DeviceList& current) override {
        addedCalls.push_back({added, current});
        heard = current;
        for (const auto& d : added)
            if (std::find(gone.begin(), gone.end(), d) != gone.end()) addedAfterGone.push_back(d);
    }
    void devicesRemoved(const DeviceList& removed, const DeviceList& current) override {
        removedCalls.push_back({removed, current});
        heard = current;
        gone.insert(gone.end(), removed.begin(), removed.end());
    }
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return uids_; }

    std::vector<std::pair<DeviceList, DeviceList>> addedCalls, removedCalls;
    // The list of the last call, every device told gone, and those told arrived after that.
    DeviceList heard, gone, addedAfterGone;

private:
    std::optional<std::vector<std::string>> uids_;
};

class DevicesManagerTest : public ModelFixture {
protected:
    void TearDown() override {
        manager.reset();
        drain();
        ModelFixture::TearDown();
    }
    std::shared_ptr<RecordingListener> units = std::make_shared<RecordingListener>(zelmarUnitModelUIDs());
    std::shared_ptr<RecordingListener> everything = std::make_shared<RecordingListener>(std::nullopt);
    std::shared_ptr<RecordingListener> nothing = std::make_shared<RecordingListener>(std::vector<std::string>{});
    std::shared_ptr<DevicesManager> manager;
};

// Forwards every call to the emulator and counts the reads of meter blocks, by kind.
class MeterReadCounter : public ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    OSStatus getPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q,
                             UInt32* size, void* out) override {
        if (a.mSelector == cat::kMeterData) ++singleReads;
        return ForwardingBackend::getPropertyData(o, a, qs, q, size, out);
    }
    void getPolledReferences(AudioObjectID o, std::vector<platform::AudioReferenceRead>& reads,
                             std::chrono::steady_clock::duration interval) override {
        polledReads.push_back(reads.size());
        ForwardingBackend::getPolledReferences(o, reads, interval);
    }

    std::vector<size_t> polledReads;  // how many blocks each polled read asked for
    int singleReads = 0;
};

std::vector<std::string> unitNames(const DeviceList& list) {
    std::vector<std::string> names;
    for (const auto& d : list) names.push_back(d->friendlyName(false));
    return names;
}

TEST_F(DevicesManagerTest, FirstPassReportsOnceAfterTheConstructor) {
    start("none");
    manager = CoreAudioDevicesManager::make({units, everything, nothing}, true);
    EXPECT_TRUE(units->addedCalls.empty()) << "devicesAdded comes from the main queue, after the constructor";
    drain();
    ASSERT_EQ(units->addedCalls.size(), 1u);
    EXPECT_TRUE(units->addedCalls[0].first.empty());
    EXPECT_TRUE(units->addedCalls[0].second.empty());
    ASSERT_EQ(nothing->addedCalls.size(), 1u);
    ASSERT_EQ(everything->addedCalls.size(), 1u);
    EXPECT_EQ(everything->addedCalls[0].first.size(), 1u) << "the other maker's device";

    // A two-unit system arrives: one report with the units in unit order.
    const auto device = emulator->addSystem({cat::ZelmarModel::FacetC, cat::ZelmarModel::FacetA});
    drain();
    ASSERT_EQ(units->addedCalls.size(), 2u);
    EXPECT_EQ(unitNames(units->addedCalls[1].first), (std::vector<std::string>{"A Facet C", "B Facet A"}));
    ASSERT_EQ(everything->addedCalls.size(), 2u);
    EXPECT_EQ(everything->addedCalls[1].first.size(), 3u) << "the system device and its two units";
    EXPECT_EQ(manager->devices().at(device)->snapShotTemplateKey(), "FacetC;FacetA");

    // It leaves: one report of the device and both units.
    emulator->unplugDevice(device);
    drain();
    ASSERT_EQ(units->removedCalls.size(), 1u);
    EXPECT_EQ(units->removedCalls[0].first.size(), 2u);
    EXPECT_TRUE(units->removedCalls[0].second.empty());
    ASSERT_EQ(everything->removedCalls.size(), 1u);
    EXPECT_EQ(everything->removedCalls[0].first.size(), 3u);
    EXPECT_EQ(nothing->addedCalls.size(), 1u);
    EXPECT_TRUE(nothing->removedCalls.empty());
}

TEST_F(DevicesManagerTest, UnitListChangesReplaceUnitsFromTheFirstDifference) {
    start("FacetA+FacetB");
    manager = CoreAudioDevicesManager::make({units}, true);
    drain();
    ASSERT_EQ(units->addedCalls.at(0).first.size(), 2u);
    auto first = units->addedCalls[0].first[0];
    emulator->unplugUnit(unitID(1));
    drain();
    ASSERT_EQ(units->removedCalls.size(), 1u);
    ASSERT_EQ(units->removedCalls[0].first.size(), 1u);
    EXPECT_EQ(units->removedCalls[0].first[0]->subDeviceIndex(), 1);
    EXPECT_EQ(manager->devices().count(first->AudioObject::audioObjectID()), 1u) << "the first unit keeps its object";
    EXPECT_FALSE(first->isMultiUnitSystem());
}

// Whatever the order and pace of the unit list's changes, the last list a listener was told is the
// list as it is, and no unit is told arrived once it was told gone. "look" is a pass of the manager
// over the list (the notice of one change) before the next change comes; the notices of the
// changes follow later, in order.
TEST_F(DevicesManagerTest, AListenerEndsOnTheUnitListWhateverTheOrderAndPaceOfItsChanges) {
    struct Step {
        enum { Unplug, Plug, Look, Drain } what;
        size_t unit = 0;
    };
    const Step unplug0{Step::Unplug, 0}, unplug1{Step::Unplug, 1}, plug0{Step::Plug, 0}, plug1{Step::Plug, 1},
        look{Step::Look}, drained{Step::Drain};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t unitsLeft;
    };
    const Case cases[] = {
        {"unplug 0 then 1, together", {unplug0, unplug1}, 0},
        {"unplug 1 then 0, together", {unplug1, unplug0}, 0},
        {"unplug 0, looked at, then 1", {unplug0, look, unplug1}, 0},
        {"unplug 1, looked at, then 0", {unplug1, look, unplug0}, 0},
        {"unplug 0, looked at, then 1, looked at", {unplug0, look, unplug1, look}, 0},
        {"unplug 0 then 1, each heard", {unplug0, drained, unplug1, drained}, 0},
        {"unplug 0, looked at, plug 0, looked at", {unplug0, look, plug0, look}, 2},
        {"unplug 0 and 1, looked at, plug 1, looked at", {unplug0, unplug1, look, plug1, look}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start("FacetA+FacetB");
        units = std::make_shared<RecordingListener>(zelmarUnitModelUIDs());
        manager = CoreAudioDevicesManager::make({units}, true);
        drain();
        ASSERT_EQ(units->heard.size(), 2u);
        const std::vector<uint32_t> ids{unitID(0), unitID(1)};
        for (const auto& step : c.steps) {
            switch (step.what) {
                case Step::Unplug: ASSERT_TRUE(emulator->unplugUnit(ids[step.unit])); break;
                case Step::Plug: ASSERT_TRUE(emulator->plugUnit(ids[step.unit])); break;
                case Step::Look: manager->updateObjects(); break;
                case Step::Drain: drain(); break;
            }
        }
        drain();
        EXPECT_EQ(manager->currentDevicesFor(*units).size(), c.unitsLeft);
        EXPECT_EQ(units->heard, manager->currentDevicesFor(*units)) << unitNames(units->heard).size() << " units heard";
        EXPECT_TRUE(units->addedAfterGone.empty()) << unitNames(units->addedAfterGone).front();
        manager.reset();
        drain();
    }
}

TEST_F(DevicesManagerTest, OneMeterTickPerDeviceLeftWhenDroppedOrSwitchedOff) {
    start("FacetC");
    manager = CoreAudioDevicesManager::make({units}, true);
    drain();
    auto unit = std::dynamic_pointer_cast<AudioSubDevice>(units->addedCalls.at(0).first.at(0));
    auto device = unit->parentDevice();
    ASSERT_TRUE(device->meterTimerRunning());
    const auto consumer = MeterClock::shared().addConsumer();
    int ticks = 0;
    unit->meteringControl->enabled = true;
    unit->uiMeterRefreshBlock = [&] { ++ticks; };
    // More passes read the unit list again; still one timer.
    manager->updateObjects();
    manager->updateObjects();
    drain();
    clock.advance(1.0);
    EXPECT_EQ(ticks, 20) << "one timer: 20 ticks a second";
    DevicesManager::metersEnabled = false;
    clock.advance(0.05);
    EXPECT_FALSE(device->meterTimerRunning());
    clock.advance(1.0);
    EXPECT_EQ(ticks, 21);
    DevicesManager::metersEnabled = true;
    manager->updateObjects();
    drain();
    EXPECT_TRUE(device->meterTimerRunning());
    emulator->unplugDevice(device->audioObjectID());
    drain();
    EXPECT_FALSE(device->meterTimerRunning()) << "a dropped device stops its timer";
}

// The audio server starts afresh with other units under the same IDs: the objects of the run that
// ended are reported gone and the new ones are built from what the new run publishes.
TEST_F(DevicesManagerTest, AServerRestartRebuildsEveryObjectEvenWhereItsIDComesBack) {
    start("FacetC");
    manager = CoreAudioDevicesManager::make({units, everything}, true);
    drain();
    ASSERT_EQ(units->addedCalls.size(), 1u);
    auto before = std::dynamic_pointer_cast<AudioSubDevice>(units->addedCalls[0].first.at(0));
    ASSERT_TRUE(before);
    const AudioObjectID oldDevice = device();
    const uint32_t oldUnit = unitID(0);

    // Another server run: a Facet A under the same device and unit IDs.
    auto restarted = zelmar::emulator::Emulator::create(*zelmar::emulator::Scenario::parse("FacetA"), loop->loop());
    ASSERT_EQ(restarted->systemDevices().at(0), oldDevice);
    ASSERT_EQ(restarted->unitIDs(oldDevice).at(0), oldUnit);
    emulator = restarted;
    AudioHardware::shared().propertiesChanged(
        kAudioObjectSystemObject, {{kAudioHardwarePropertyServiceRestarted, cat::kScopeGlobal, 0},
                                   {cat::kOwnedObjects, cat::kScopeGlobal, 0}});
    drain();

    ASSERT_EQ(units->removedCalls.size(), 1u);
    EXPECT_EQ(units->removedCalls[0].first.size(), 1u) << "the Facet C unit";
    EXPECT_TRUE(units->removedCalls[0].second.empty());
    EXPECT_FALSE(before->meteringControl->enabled);
    ASSERT_EQ(units->addedCalls.size(), 2u);
    ASSERT_EQ(units->addedCalls[1].first.size(), 1u);
    const auto after = units->addedCalls[1].first[0];
    EXPECT_NE(after, before);
    EXPECT_EQ(after->modelUID()->value(), std::string(cat::kFacetAModelUID));
    EXPECT_EQ(unitNames(units->addedCalls[1].second), (std::vector<std::string>{"Facet A"}));
    EXPECT_EQ(manager->devices().at(oldDevice)->snapShotTemplateKey(), "FacetA");
    ASSERT_EQ(everything->removedCalls.size(), 1u);
    EXPECT_EQ(everything->removedCalls[0].first.size(), everything->addedCalls[0].first.size())
        << "every object of the run that ended";
    for (const auto& gone : everything->removedCalls[0].first)
        EXPECT_FALSE(gone->meterTimerRunning()) << "a device of the run that ended stays off the meter tick";
    EXPECT_TRUE(manager->devices().at(oldDevice)->meterTimerRunning());
}

// The meter tick sleeps while nothing consumes meters, however many devices and managers there
// are, and the first values reach a consumer one tick after it arrives, then at 20 a second.
TEST_F(DevicesManagerTest, MeterTickRunsOnlyWhileAConsumerWantsMeters) {
    start("FacetA+FacetB");
    manager = CoreAudioDevicesManager::make({units}, true);
    auto second = CoreAudioDevicesManager::make({}, true);
    drain();
    auto unit = std::dynamic_pointer_cast<AudioSubDevice>(units->addedCalls.at(0).first.at(0));
    int ticks = 0;
    unit->meteringControl->enabled = true;
    unit->uiMeterRefreshBlock = [&] { ++ticks; };
    auto& meters = MeterClock::shared();
    EXPECT_TRUE(unit->parentDevice()->meterTimerRunning());
    EXPECT_FALSE(meters.running());
    const auto before = clock.nowSeconds();
    clock.advance(10.0);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(meters.running());
    EXPECT_DOUBLE_EQ(clock.nowSeconds() - before, 10.0);

    clock.advance(0.013);  // the consumer arrives between two would-be ticks
    auto consumer = meters.addConsumer();
    EXPECT_TRUE(meters.running());
    clock.advance(MeterClock::kInterval - 0.001);
    EXPECT_EQ(ticks, 0);
    clock.advance(MeterClock::kLeeway + 0.001);
    EXPECT_EQ(ticks, 1) << "the first values one tick after the consumer came";
    clock.advance(1.0);
    EXPECT_EQ(ticks, 21) << "then 20 ticks a second, one per device however many managers hold it";

    auto other = meters.addConsumer();
    consumer.reset();
    clock.advance(1.0);
    EXPECT_EQ(ticks, 41) << "one consumer left is enough";
    other.reset();
    EXPECT_FALSE(meters.running());
    clock.advance(1.0);
    EXPECT_EQ(ticks, 41);

    // With no device left on the tick, a consumer alone does not start it.
    manager.reset();
    second.reset();
    drain();
    auto lonely = meters.addConsumer();
    EXPECT_FALSE(meters.running());
}

// Every unit's block of a tick comes in one polled read (over the shared server: one request a
// tick, answered ahead), and each unit gets its own block.
TEST_F(DevicesManagerTest, AMeterTickReadsTheBlocksOfAllUnitsInOnePolledRead) {
    start("FacetA+FacetB");
    auto counter = std::make_shared<MeterReadCounter>(platform::AudioHardware::shared().backend());
    platform::AudioHardware::shared().setBackend(counter);
    manager = CoreAudioDevicesManager::make({units}, true);
    drain();
    ASSERT_EQ(units->addedCalls.at(0).first.size(), 2u);
    std::vector<std::shared_ptr<AudioSubDevice>> subs;
    for (const auto& d : units->addedCalls.at(0).first) {
        subs.push_back(std::dynamic_pointer_cast<AudioSubDevice>(d));
        subs.back()->meteringControl->enabled = true;
    }
    // The first input word of each block, pinned apart: silent on the first unit, full on the second.
    const size_t words[] = {(emulator->meterBlock(unitID(0)).size() - 14) / 2, (emulator->meterBlock(unitID(1)).size() - 14) / 2};
    for (size_t u = 0; u < 2; ++u)
        for (size_t i = 0; i < words[u]; ++i) emulator->setMeterWord(unitID(u), i, u == 0 ? 0 : 16383);
    auto consumer = MeterClock::shared().addConsumer();
    clock.advance(1.0 + MeterClock::kLeeway);
    EXPECT_EQ(counter->polledReads, std::vector<size_t>(20, 2));
    EXPECT_EQ(counter->singleReads, 0);
    auto firstInputLevel = [](const std::shared_ptr<AudioSubDevice>& unit) {
        for (const auto& channel : unit->inputChannels())
            if (channel->hardwareType != HardwareChannelType::isBlank) return channel->metering().level();
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(firstInputLevel(subs[0]), 0.0);
    EXPECT_DOUBLE_EQ(firstInputLevel(subs[1]), 1.0);
}

}  // namespace
}  // namespace zelmar::test

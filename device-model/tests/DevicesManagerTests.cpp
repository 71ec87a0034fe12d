#include "catalogue/ZelmarModel.h"
#include "device-model/DevicesManager.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

// Records what a devices listener hears.
class RecordingListener : public devicesChangedListener {
public:
    explicit RecordingListener(std::optional<std::vector<std::string>> uids) : uids_(std::move(uids)) {}
    void devicesAdded(const DeviceList& added, const DeviceList& current) override { addedCalls.push_back({added, current}); }
    void devicesRemoved(const DeviceList& removed, const DeviceList& current) override {
        removedCalls.push_back({removed, current});
    }
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return uids_; }

    std::vector<std::pair<DeviceList, DeviceList>> addedCalls, removedCalls;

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

TEST_F(DevicesManagerTest, OneMeterTimerPerDeviceStoppedWhenDroppedOrSwitchedOff) {
    start("FacetC");
    manager = CoreAudioDevicesManager::make({units}, true);
    drain();
    auto unit = std::dynamic_pointer_cast<AudioSubDevice>(units->addedCalls.at(0).first.at(0));
    auto device = unit->parentDevice();
    ASSERT_TRUE(device->meterTimerRunning());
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

}  // namespace
}  // namespace zelmar::test

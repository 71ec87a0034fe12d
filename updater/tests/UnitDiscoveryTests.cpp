/*
 * Runs the device manager against an emulated audio system and checks which units it lists, how
 * the list follows plugging, and which property calls the units make. Each test starts the
 * emulator with a named set of units, creates a manager, and reads units from its list. Changes
 * made in the emulator reach the manager as posted notices, so a test calls settle() before it
 * looks at the result. Where the calls themselves matter, the emulator's log is cleared first and
 * then searched.
 */
#include <gtest/gtest.h>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "updater/ChoraleFacetSubDevice.h"
#include "updater/CoreAudioUpdateDevicesManager.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "updater/UpdaterCommandLine.h"

namespace updater {
namespace {

using zelmar::emulator::HALCall;
namespace cat = zelmar::catalogue;

class Discovery : public zelmar::emulator::test::EmulatorFixture {
protected:
    // Filters on the updater's own models unless told otherwise; nullopt means no filter, so the
    // system device and other makers' devices are listed too.
    std::shared_ptr<CoreAudioUpdateDevicesManager> manager(std::optional<std::vector<std::string>> uids = updaterModelUIDs()) {
        return CoreAudioUpdateDevicesManager::create(std::move(uids), clock);
    }
    // Lets the listener's queue run what the emulator's notices posted.
    void settle() { clock.advance(0.0); }
};

struct CountingListener : devicesChangedNotificationProtocol {
    std::atomic<int> changes{0};
    void devicesChanged() override { ++changes; }
};

TEST_F(Discovery, UnitsOfTheFourModelsAreListedInUnitOrder) {
    start("FacetA+Chorale2");
    auto m = manager();
    auto units = m->devices();
    // ASSERT ends the test here on a wrong count, before the list is indexed.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0]->nameForModel(), "FacetA");
    EXPECT_EQ(units[0]->modelType(), FacetsModel::facetA);
    EXPECT_FALSE(units[0]->isChoraleSubDevice());
    EXPECT_EQ(units[1]->nameForModel(), "Chorale");
    EXPECT_TRUE(units[1]->isChoraleSubDevice());
    // The system device's own model is not among the four: only its units are listed.
    EXPECT_EQ(m->coreAudioDevices().size(), 2u);

    auto all = manager(std::nullopt);
    EXPECT_EQ(all->devices().size(), 2u);
    const auto everything = all->coreAudioDevices();
    ASSERT_EQ(everything.size(), 4u);  // system device, its two units, the other maker's device
    EXPECT_EQ(everything[0]->modelUID(), "Facet-Chorale Thunderbolt System");
    EXPECT_EQ(everything[0]->subAudioDevices().size(), 2u);
    // The system device comes first and its units after it, each pointing back to it as owner.
    EXPECT_EQ(everything[1]->owningObject(), everything[0]);

    // Only the Facet B model: nothing listed, yet the Facet A unit is connected.
    auto onlyB = CoreAudioUpdateDevicesManager::create("ZelmarThunderboltDevice:FacetB2", clock);
    EXPECT_TRUE(onlyB->devices().empty());
    // The connection check is not narrowed by the model filter, so it can be true for a unit this
    // manager does not list.
    EXPECT_TRUE(onlyB->isCurrentlyConnected(*everything[1]));
}

TEST_F(Discovery, ListFollowsUnitsLeavingAndComingBack) {
    start("FacetC");
    auto m = manager();
    auto listener = std::make_shared<CountingListener>();
    m->setDeviceChangeListeners({listener});
    const auto first = m->devices();
    ASSERT_EQ(first.size(), 1u);
    const uint32_t unit = unitID(0);

    // Nothing has changed, so a refresh must keep the existing objects and stay silent; a caller
    // holding a unit can go on using it.
    m->updateCoreAudioDeviceList();
    EXPECT_EQ(listener->changes, 0);
    EXPECT_EQ(m->devices().front(), first.front());  // the very same object

    emulator->unplugUnit(unit);
    // The unplug notice is only posted until the queue runs; the list and the listener are checked
    // after that.
    settle();
    EXPECT_TRUE(m->devices().empty());
    EXPECT_EQ(listener->changes, 1);

    emulator->plugUnit(unit);
    settle();
    ASSERT_EQ(m->devices().size(), 1u);
    EXPECT_NE(m->devices().front(), first.front());  // a new object for the unit that came back
    EXPECT_EQ(listener->changes, 2);

    // 'ownd' cannot be read: the list empties without a notice.
    emulator->failReads(1, address(platform::fourCC("ownd"), cat::kScopeGlobal, 0));
    // Object 1 is Core Audio's system object. With its owned objects unreadable the refresh finds
    // no devices, and the listener's count stays at 2.
    m->updateCoreAudioDeviceList();
    EXPECT_TRUE(m->devices().empty());
    EXPECT_EQ(listener->changes, 2);
}

TEST_F(Discovery, UnitPropertiesAreAddressedOnTheOwnerWithTheUnitsTopByte) {
    start("FacetA+Chorale2");
    auto units = manager()->devices();
    ASSERT_EQ(units.size(), 2u);
    const uint32_t facetID = unitID(0), choraleID = unitID(1);
    EXPECT_EQ(CoreAudioSubDevice::unitElement(0x02000000, 3), 0x02000003u);
    // The unit gives the top byte and the element the lower three, so a top byte already in the
    // element is replaced: 0x01000007 becomes 0x02000007.
    EXPECT_EQ(CoreAudioSubDevice::unitElement(0x02000000, 0x01000007), 0x02000007u);

    emulator->log().clear();
    EXPECT_EQ(units[0]->getVersionInfoFromHardware(FacetsFirmwareIndex::MainFPGA), (ZelmarVersionInfo{0, 0x31, 0}));
    EXPECT_EQ(units[1]->getVersionInfoFromHardware(FacetsFirmwareIndex::MainFPGA), (ZelmarVersionInfo{0, 0x2C, 0}));
    auto reads = emulator->log().calls(HALCall::Op::Get, cat::kVersionInfo);
    ASSERT_EQ(reads.size(), 2u);
    // The read goes to the owning device, not to the unit's own object; only the element tells the
    // units apart.
    EXPECT_EQ(reads[0].object, device());
    EXPECT_EQ(reads[0].address.mElement, (facetID & 0xFF000000u) | 3);
    // The same firmware index maps to element 2 on this model and to 3 on the other.
    EXPECT_EQ(reads[1].address.mElement, (choraleID & 0xFF000000u) | 2);
    EXPECT_EQ(reads[0].dataSize, 8u);

    // The larger interface has no update element for its hardware: answered without a call.
    emulator->log().clear();
    EXPECT_EQ(units[1]->getFirmwareStatus(FacetsFirmwareIndex::MainHardware), eZelmarProgressStatus_Invalid);
    EXPECT_FALSE(units[1]->sendUpdateStart(FacetsFirmwareIndex::MainHardware));
    EXPECT_TRUE(emulator->log().calls().empty());
    EXPECT_EQ(units[0]->getFirmwareStatus(FacetsFirmwareIndex::MainFPGA), eZelmarProgressStatus_Idle);

    // A status that cannot be read is a failure, never idle.
    emulator->failReads(device(), address(cat::kFirmwareUpdate, cat::kScopeGlobal, (facetID & 0xFF000000u) | 3));
    EXPECT_EQ(units[0]->getFirmwareStatus(FacetsFirmwareIndex::MainFPGA), eZelmarProgressStatus_Failed);

    units[0]->updateHardwareVersionsAndTypes();
    EXPECT_EQ(units[0]->vers().size(), 4u);
}

TEST_F(Discovery, OnlineIdentifyAutoLaunchAndDeletingAnOfflineUnit) {
    start("FacetA+FacetB");
    auto m = manager();
    auto units = m->devices();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[0]->isOnline());
    EXPECT_TRUE(units[1]->setIdentify());
    EXPECT_FALSE(units[0]->automaticPowerDownIfCapable());

    const bool autoLaunch = units[0]->hasAutolaunchSet();
    EXPECT_EQ(units[1]->hasAutolaunchSet(), autoLaunch);  // one setting for the whole device
    zelmar::emulator::test::setCustomU32(device(), address(cat::kAutoLaunch, cat::kScopeGlobal, 0), 1);
    EXPECT_TRUE(units[0]->hasAutolaunchSet());
    zelmar::emulator::test::setCustomU32(device(), address(cat::kAutoLaunch, cat::kScopeGlobal, 0), 2);
    // The value 2 counts as not set, so a plain non-zero test would give the wrong answer.
    EXPECT_FALSE(units[0]->hasAutolaunchSet());

    EXPECT_FALSE(units[1]->deleteUnit());  // only an offline unit can be deleted
    // The same call that was just refused succeeds once the unit is offline.
    emulator->setUnitOffline(unitID(1), true);
    EXPECT_FALSE(units[1]->isOnline());
    EXPECT_TRUE(units[1]->deleteUnit());
    settle();
    m->updateCoreAudioDeviceList();  // a unit-list change alone starts no enumeration
    EXPECT_EQ(m->devices().size(), 1u);
}

TEST_F(Discovery, DeviceWhoseNameCannotBeReadIsStillListed) {
    start("FacetC");
    emulator->failReads(device(), address(platform::fourCC("lnam"), cat::kScopeGlobal, 0));
    auto all = manager(std::nullopt);
    auto devices = all->coreAudioDevices();
    ASSERT_FALSE(devices.empty());
    // An unreadable name leaves the optional empty. The device is still identified by its model
    // UID, and its unit is still found.
    EXPECT_FALSE(devices[0]->name());
    EXPECT_EQ(devices[0]->modelUID(), "Facet-Chorale Thunderbolt System");
    EXPECT_EQ(all->devices().size(), 1u);
}

}  // namespace
}  // namespace updater

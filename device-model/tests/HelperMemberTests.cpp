// The members of the model that only Facet Helper uses: the pop-up switch, the monitor level as a
// fraction, the source selections, the streams of a device and the system's default devices.

#include <cmath>
#include <limits>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioSystemObjects.h"
#include "device-model/CoreAudioValueArrayProperty.h"
#include "device-model/DevicesManager.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::EmulatedValue;

class HelperMembers : public ModelFixture {
protected:
    // The device with its units, as the devices manager builds them.
    std::shared_ptr<AudioDevice> build(size_t system = 0) {
        auto dev = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(device(system)));
        auto [status, ids] = dev->getArray<uint32_t>(cat::kUnitList);
        for (size_t i = 0; ids && i < ids->size(); ++i)
            dev->subDevices.push_back(AudioSubDevice::make((*ids)[i], dev, static_cast<int>(i)));
        keep(dev);
        return dev;
    }
};

TEST_F(HelperMembers, NormalizedMonitorLevelBothWays) {
    start("FacetC");
    auto dev = build();
    auto hp1 = dev->subDevices.at(0)->hp1Monitor();
    const uint32_t el = cat::subDeviceElement(unitID(0), hp1->element());
    const auto range = address(cat::kMonitorRange, cat::kScopeGlobal, el);
    const auto level = address(cat::kMonitorLevel, cat::kScopeGlobal, el);
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::optional<std::pair<double, double>> range;  // nothing: the range cannot be read
        std::optional<uint32_t> level;                   // nothing: the level cannot be read
        std::optional<double> reads;
        std::optional<double> write;
        std::optional<uint32_t> stores;
    } cases[] = {
        {"top of -64..0", {{-64, 0}}, 0, 1.0, 0.5, 32},
        {"bottom of -64..0", {{-64, 0}}, 64, 0.0, 0.75, 16},
        {"a quarter down", {{-64, 0}}, 16, 0.75, 0.5, 32},
        {"a fraction between whole dB drops the fraction", {{-64, 0}}, 20, 1.0 - 20.0 / 64.0, 0.74, 16},
        {"no range counts as -64..0", std::nullopt, 16, 0.75, 0.5, 32},
        {"above the top clamps to 0 dB", {{-48, 0}}, 12, 0.75, 1.5, 0},
        {"below the bottom clamps to the minimum", {{-48, 0}}, 12, 0.75, -1.0, 48},
        {"level unread: absent, a write still lands", {{-64, 0}}, std::nullopt, std::nullopt, 0.25, 48},
        {"equal ends: absent, nothing written", {{-20, -20}}, 20, std::nullopt, 0.5, std::nullopt},
        {"reversed ends: absent, nothing written", {{0, -60}}, 20, std::nullopt, 0.5, std::nullopt},
        {"no request writes nothing", {{-64, 0}}, 10, 1.0 - 10.0 / 64.0, std::nullopt, std::nullopt},
        {"not a number writes nothing", {{-64, 0}}, 10, 1.0 - 10.0 / 64.0, kNaN, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emulator->clearFaults();
        if (c.range) {
            emulator->changeFromUnit(device(), range, EmulatedValue::range(c.range->first, c.range->second));
        } else {
            emulator->failReads(device(), range);
            emulator->notify(device(), range);
        }
        if (c.level) {
            emulator->changeFromUnit(device(), level, EmulatedValue::u32(*c.level));
        } else {
            emulator->failReads(device(), level);
            emulator->notify(device(), level);
        }
        drain();
        EXPECT_EQ(hp1->normalizedValue(), c.reads);
        EXPECT_EQ(written(cat::kMonitorLevel, [&] { hp1->setNormalizedValue(c.write); }), c.stores);
    }
    // Whole dB both ways: 0.75 stores 16 and reads back 0.75.
    emulator->clearFaults();
    emulator->changeFromUnit(device(), range, EmulatedValue::range(-64, 0));
    drain();
    hp1->setNormalizedValue(0.75);
    drain();
    EXPECT_EQ(hp1->normalizedValue(), 0.75);
}

TEST_F(HelperMembers, UnitsShareTheSystemsPopupSwitch) {
    start("FacetA+FacetB");
    auto dev = build();
    auto a = dev->subDevices.at(0), b = dev->subDevices.at(1);
    EXPECT_EQ(a->popupEnabled(), dev->popupEnabled());
    EXPECT_EQ(b->popupEnabled(), dev->popupEnabled());
    EXPECT_EQ(a->popupEnabled()->value(), true);
    emulator->changeFromUnit(device(), address(cat::kPopupEnabled, cat::kScopeGlobal, 0), EmulatedValue::u32(0));
    drain();
    EXPECT_EQ(b->popupEnabled()->value(), false) << "the parent's switch, seen through every unit";
    // Each unit has its own offline switch, the other members a unit inherits stay its own too.
    EXPECT_NE(a->offline(), b->offline());
    EXPECT_NE(a->speakerSet(), dev->speakerSet());

    // A device that does not answer the switch: absent.
    emulator->failReads(device(), address(cat::kPopupEnabled, cat::kScopeGlobal, 0));
    EXPECT_EQ(build()->popupEnabled()->value(), std::nullopt);
}

TEST_F(HelperMembers, SourceSelectionsOfTheOutputs) {
    start("FacetC");
    auto dev = build();
    auto unit = dev->subDevices.at(0);
    emulator->log().clear();
    auto alt = unit->auxOutSource();
    EXPECT_EQ(unit->auxOutSource(), alt) << "one object";
    auto hp2 = unit->hp2Monitor()->source();
    EXPECT_EQ(unit->hp2Monitor()->source(), hp2);
    // Listeners on the value, the IDs and the names, once each, at the output's element.
    auto adds = emulator->log().calls(HALCall::Op::AddListener);
    auto count = [&](uint32_t sel, uint32_t el) {
        return std::count_if(adds.begin(), adds.end(), [&](const HALCall& c) {
            return c.address.mSelector == sel && c.address.mScope == cat::kScopeOutput &&
                   c.address.mElement == cat::subDeviceElement(unitID(0), el);
        });
    };
    for (uint32_t sel : {cat::kSource, cat::kSourceIDs, cat::kSourceNames}) {
        EXPECT_EQ(count(sel, cat::kDestinationAlt), 1) << fourCCString(sel);
        EXPECT_EQ(count(sel, 4), 1) << "HP2 is destination 4: " << fourCCString(sel);
    }
    EXPECT_FALSE(alt->selections().value_or(std::vector<std::string>{}).empty());
    EXPECT_TRUE(alt->selectedIndex().has_value());
}

TEST_F(HelperMembers, StreamsOfADevice) {
    start("FacetC");
    auto dev = build();
    emulator->log().clear();
    const auto& streams = dev->audioStreams();
    ASSERT_EQ(streams.size(), 2u) << "one input and one output stream, in the owned-object order";
    EXPECT_TRUE(streams[0]->isInput());
    EXPECT_FALSE(streams[1]->isInput());
    EXPECT_EQ(streams[0]->startingElement()->value(), 1u);
    EXPECT_EQ(streams[0]->terminalType()->value(), fourCC("line"));
    const auto ownedReads = emulator->log().calls(HALCall::Op::Get, cat::kOwnedObjects).size();
    EXPECT_EQ(&dev->audioStreams(), &streams);
    EXPECT_EQ(dev->audioStreams()[0], streams[0]) << "built once";
    EXPECT_EQ(emulator->log().calls(HALCall::Op::Get, cat::kOwnedObjects).size(), ownedReads);

    // A stream whose direction cannot be read counts as output; one whose class cannot be read
    // is left out.
    auto fresh = build();
    const auto [status, ids] = fresh->getArray<uint32_t>(cat::kOwnedObjects);
    ASSERT_TRUE(ids && ids->size() == 2);
    emulator->failReads((*ids)[0], address(cat::kStreamDirection, cat::kScopeGlobal, 0));
    emulator->failReads((*ids)[1], address(cat::kClass, cat::kScopeGlobal, 0));
    const auto some = fresh->createAudioStreams();
    ASSERT_EQ(some.size(), 1u);
    EXPECT_FALSE(some[0]->isInput());

    // Owned objects that are not streams are dropped: the system object owns the plug-in and the
    // devices, none of them a stream.
    EXPECT_TRUE(keep(AudioDevice::make(kAudioObjectSystemObject))->createAudioStreams().empty());
    // An owned-object list that cannot be read gives no streams.
    auto unread = build();
    emulator->failReads(device(), address(cat::kOwnedObjects, cat::kScopeGlobal, 0));
    EXPECT_TRUE(unread->createAudioStreams().empty());
}

TEST_F(HelperMembers, DefaultDevicesAndManufacturer) {
    start("FacetC");
    auto system = std::dynamic_pointer_cast<AudioSystemObject>(keep(AudioObject::CreateAudioObject(kAudioObjectSystemObject)));
    ASSERT_TRUE(system);
    EXPECT_EQ(system->defaultOutputDeviceID()->value(), device());
    EXPECT_EQ(written(cat::kDefaultOutputDevice, [&] { system->defaultOutputDeviceID()->setValue(device()); }), std::nullopt)
        << "the ID it already holds writes nothing";
    const AudioObjectID other = emulator->otherDevices().at(0);
    EXPECT_EQ(written(cat::kDefaultInputDevice, [&] { system->defaultInputDeviceID()->setValue(other); }), other);
    EXPECT_EQ(system->defaultInputDeviceID()->value(), other);
    // A change made elsewhere shows up through the listener.
    emulator->changeFromUnit(kAudioObjectSystemObject, address(cat::kDefaultOutputDevice, cat::kScopeGlobal, 0),
                             EmulatedValue::u32(other));
    drain();
    EXPECT_EQ(system->defaultOutputDeviceID()->value(), other);
    // A refused write keeps the cached value.
    emulator->refuseWrites(kAudioObjectSystemObject, address(cat::kDefaultOutputDevice, cat::kScopeGlobal, 0));
    system->defaultOutputDeviceID()->setValue(device());
    EXPECT_EQ(system->defaultOutputDeviceID()->value(), other);

    auto dev = build();
    EXPECT_EQ(dev->manufName()->value(), "Zelmar");
    emulator->failReads(device(), address(cat::kManufacturer, cat::kScopeGlobal, 0));
    EXPECT_EQ(build()->manufName()->value(), std::nullopt);
}

}  // namespace
}  // namespace zelmar::test

/*
 * Checks what a client sees of an emulated device tree: which objects exist, which properties
 * answer at which elements, and how scenario text shapes both. Most tests start a scenario, read
 * through the property helpers and compare the answers with the catalogue, the emulator's own
 * state or literal values; the Scenario tests run the parser alone. A unit is not an object of its
 * own here: it is reached through its system device, with the unit ID and a channel or other index
 * packed into the address's element by subDeviceElement(). Time moves when a test advances the
 * virtual clock, so time-dependent values can be compared exactly.
 */
#include <cstring>
#include <set>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/CustomSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/MeterBlock.h"

namespace zelmar::emulator::test {
namespace {

class EmulatorTree : public EmulatorFixture {};

TEST_F(EmulatorTree, SystemObjectOwnsPlugInDevicesAndNothingElse) {
    start("FacetA+FacetB");
    // Object 1 is the system object. Owned objects are a standard property, so they come as a
    // plain array of IDs without an envelope.
    const auto owned = getU32List(1, address(cat::kOwnedObjects, cat::kScopeGlobal, 0), false);
    ASSERT_EQ(owned.size(), 3u);  // plug-in, system device, other maker's device
    std::vector<uint32_t> classes;
    for (auto id : owned) classes.push_back(*getStdU32(id, address(cat::kClass, cat::kScopeGlobal, 0)));
    // The comparison covers order as well as content: the plug-in comes first, then the two
    // devices.
    EXPECT_EQ(classes, (std::vector<uint32_t>{cat::kClassPlugIn, cat::kClassDevice, cat::kClassDevice}));
    EXPECT_EQ(getStdU32(1, address(cat::kClass, cat::kScopeGlobal, 0)), cat::kClassSystemObject);
    EXPECT_EQ(getStdString(device(), address(cat::kModelUID, cat::kScopeGlobal, 0)),
              std::string(cat::kSystemDeviceModelUID));
    // Units are listed by the device's own unit list, so none of their IDs may turn up among the
    // objects the system owns.
    for (uint32_t u : emulator->unitIDs(device()))
        EXPECT_EQ(std::count(owned.begin(), owned.end(), u), 0) << "unit IDs differ from object IDs";
}

TEST_F(EmulatorTree, UnitsAnswerTheirModelThroughTheSubDeviceElement) {
    start("FacetA+FacetB+FacetC+Chorale2");
    const auto units = getU32List(device(), address(cat::kUnitList, cat::kScopeGlobal, 0), true);
    // The list read through the property must match the emulator's in order too, because the
    // checks below pair units[i] with expected[i].
    ASSERT_EQ(units, emulator->unitIDs(device()));
    const char* expected[] = {"ZelmarThunderboltDevice:FacetA2", "ZelmarThunderboltDevice:FacetB2",
                              "ZelmarThunderboltDevice:FacetC2", "ZelmarThunderboltDevice:Chorale2"};
    for (size_t i = 0; i < units.size(); ++i) {
        // The third unit, at i = 2, therefore has an ID of the form 0x03xxxxxx.
        EXPECT_EQ(units[i] >> 24, i + 1) << "unit i has top byte i + 1";
        // Index 0 within the unit's element range addresses the unit as a whole; the higher
        // indexes used in other tests pick a channel or monitor.
        const auto a = address(cat::kModelUID, cat::kScopeGlobal, cat::subDeviceElement(units[i], 0));
        UInt32 size = 0;
        ASSERT_EQ(AudioObjectGetPropertyDataSize(device(), &a, 0, nullptr, &size), 0);
        // A string property is handed over as a reference, so its size is that of a 64-bit pointer
        // however long the text is.
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(getStdString(device(), a), expected[i]);
        // The unit list read at a unit's element fails, so units get no units of their own.
        OSStatus status = 0;
        getCustomPayload(device(), address(cat::kUnitList, cat::kScopeGlobal, cat::subDeviceElement(units[i], 0)), &status);
        EXPECT_NE(status, 0);
    }
    // The display name is a custom property and comes in an envelope, unlike the model UID above,
    // and its text differs from the model part of that UID.
    auto name = getCustomPayload(device(), address(cat::kUnitName, cat::kScopeGlobal, cat::subDeviceElement(units[3], 0)));
    ASSERT_TRUE(name && name->string());
    EXPECT_EQ(*name->string(), "Chorale 6QW");
}

TEST_F(EmulatorTree, CustomListNamesEverySelectorOnTheSystemDeviceOnly) {
    start("FacetC");
    // The list must be the same at the device's element 0, at another plain element and at an
    // element inside a unit's range.
    for (uint32_t el : {0u, 5u, cat::subDeviceElement(unitID(0), 3)}) {
        const auto a = address(cat::kCustomPropertyInfoList, cat::kScopeGlobal, el);
        UInt32 size = 0;
        ASSERT_EQ(AudioObjectGetPropertyDataSize(device(), &a, 0, nullptr, &size), 0);
        // One 12-byte entry per custom selector of the catalogue, each selector once.
        ASSERT_EQ(size, cat::kCustomSelectors.size() * sizeof(AudioServerPlugInCustomPropertyInfo));
        std::vector<AudioServerPlugInCustomPropertyInfo> entries(size / 12);
        ASSERT_EQ(AudioObjectGetPropertyData(device(), &a, 0, nullptr, &size, entries.data()), 0);
        EXPECT_EQ(entries[0].mSelector, cat::kUnitList);
        std::set<uint32_t> listed;
        for (const auto& e : entries) listed.insert(e.mSelector);
        for (const auto& info : cat::kCustomSelectors) EXPECT_TRUE(listed.count(info.selector)) << info.name;
        // The set drops repeats, so equal sizes mean that no selector is listed twice. With the
        // size check and the lookup above, the list holds the catalogue's selectors and no others.
        EXPECT_EQ(listed.size(), entries.size());
    }
    // The other maker's device has to refuse the list itself and also a custom selector read
    // directly.
    const auto other = emulator->otherDevices().at(0);
    const auto cust = address(cat::kCustomPropertyInfoList, cat::kScopeGlobal, 0);
    UInt32 size = 0;
    EXPECT_NE(AudioObjectGetPropertyDataSize(other, &cust, 0, nullptr, &size), 0);
    OSStatus status = 0;
    getCustomPayload(other, address(cat::kDriverDialogBox, cat::kScopeGlobal, 0), &status);
    EXPECT_NE(status, 0);
}

TEST_F(EmulatorTree, ChannelTypesEndAfterTheLastChannel) {
    start("FacetA");
    const uint32_t u = unitID(0);
    std::vector<uint32_t> inputs, outputs;
    // Channels count from 1 and the first refused read marks the end. The bound of 100 stops the
    // loop should a read never be refused.
    for (uint32_t ch = 1; ch < 100; ++ch) {
        auto v = getCustomU32(device(), address(cat::kChannelType, cat::kScopeInput, cat::subDeviceElement(u, ch)));
        if (!v) break;
        inputs.push_back(*v);
    }
    for (uint32_t ch = 1; ch < 100; ++ch) {
        auto v = getCustomU32(device(), address(cat::kChannelType, cat::kScopeOutput, cat::subDeviceElement(u, ch)));
        if (!v) break;
        outputs.push_back(*v);
    }
    // Facet A: 4 analog, 10 digital, 4 playback inputs; 4 analog and 10 digital outputs.
    std::vector<uint32_t> expectedIn(4, 1);
    // This gives 18 inputs: type 1 on channels 1 to 4, type 0 on 5 to 14 and type 3 on 15 to 18.
    // The outputs stop at 14, as playback has no output channels.
    expectedIn.insert(expectedIn.end(), 10, 0);
    expectedIn.insert(expectedIn.end(), 4, 3);
    EXPECT_EQ(inputs, expectedIn);
    std::vector<uint32_t> expectedOut(4, 1);
    expectedOut.insert(expectedOut.end(), 10, 0);
    EXPECT_EQ(outputs, expectedOut);
}

TEST_F(EmulatorTree, MonitorsExistAsTheModelHasThem) {
    start("FacetA+FacetB");
    // The result is an optional, so the checks below ask whether the monitor exists; a level of 0
    // counts as existing.
    auto level = [&](size_t unit, uint32_t el) {
        return getCustomU32(device(), address(cat::kMonitorLevel, cat::kScopeGlobal, cat::subDeviceElement(unitID(unit), el)));
    };
    EXPECT_TRUE(level(0, cat::kMonitorMain));
    EXPECT_TRUE(level(0, cat::kMonitorHP1));
    EXPECT_FALSE(level(0, cat::kMonitorHP2)) << "Facet A has no second headphone output";
    EXPECT_TRUE(level(1, cat::kMonitorHP2));
}

TEST_F(EmulatorTree, SelectionTriplesAnswerIDsAndNames) {
    start("FacetC");
    // The main output modes are read at index 1 of the unit, while the button functions further
    // down are read at the device's element 0.
    const uint32_t el = cat::subDeviceElement(unitID(0), 1);
    const auto ids = getU32List(device(), address(cat::kMainOutModeIDs, cat::kScopeGlobal, el), true);
    ASSERT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(getCustomNameForID(device(), address(cat::kMainOutModeNames, cat::kScopeGlobal, el), 2), "2 Speaker Sets");
    EXPECT_EQ(getCustomNameForID(device(), address(cat::kMainOutModeNames, cat::kScopeGlobal, el), 3), "3 Speaker Sets");
    // ID 9 is not in the list read above, so asking for its name has to fail instead of giving an
    // empty or default name.
    EXPECT_FALSE(getCustomNameForID(device(), address(cat::kMainOutModeNames, cat::kScopeGlobal, el), 9));

    const auto functions = getU32List(device(), address(cat::kRemoteButtonFunctionIDs, cat::kScopeGlobal, 0), true);
    EXPECT_EQ(functions.size(), 39u);
    EXPECT_EQ(getU32List(device(), address(cat::kFrontPanelButtonFunctionIDs, cat::kScopeGlobal, 0), true).size(), 23u);

    // A mic pre's input types hold "Mic" and "Instrument"; a line input's hold neither.
    EXPECT_EQ(getCustomNameForID(device(), address(cat::kReferenceLevelNames, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)), 3), "Mic");
    // The same selector is asked on two channels of one unit: the IDs and names on offer depend on
    // the kind of input, with channel 1 a mic pre and channel 9 a line input.
    EXPECT_EQ(getCustomNameForID(device(), address(cat::kReferenceLevelNames, cat::kScopeInput, cat::subDeviceElement(unitID(0), 9)), 1), "+4dBu");

    // The clock source's names come through a value-translation record of data size 28.
    uint32_t id = 1;
    PlistRef name;
    // The record points to the ID as input and to name as output. The call gets the record as its
    // data buffer, and the answer arrives through the record's output pointer, which is why name
    // is checked afterwards.
    AudioValueTranslation t{&id, 4, &name, kReferenceDataSize};
    UInt32 size = kAudioValueTranslationDataSize;
    const auto lcsn = address(cat::kClockSourceNameForID, cat::kScopeGlobal, 0);
    ASSERT_EQ(AudioObjectGetPropertyData(device(), &lcsn, 0, nullptr, &size, &t), 0);
    ASSERT_TRUE(name && name->string());
    EXPECT_EQ(*name->string(), "Internal");
}

TEST_F(EmulatorTree, MeterBlocksHoldEveryWordTheirCountsNeed) {
    // Commas part systems and plus signs join units, so this makes four systems, the last with two
    // units.
    start("FacetA,FacetB,FacetC,Chorale2+Chorale2");
    for (size_t system = 0; system < 4; ++system) {
        for (uint32_t u : emulator->unitIDs(device(system))) {
            auto payload = getCustomPayload(device(system), address(cat::kMeterData, cat::kScopeGlobal, cat::subDeviceElement(u, 0)));
            ASSERT_TRUE(payload && payload->data());
            const Bytes& b = *payload->data();
            // The block opens with 14 bytes ahead of the words. The three 16-bit counts read below
            // lie at offsets 0, 2 and 4, so the size has to be checked before they are copied out.
            ASSERT_GE(b.size(), 14u);
            uint16_t first, second, outputs;
            std::memcpy(&first, b.data(), 2);
            std::memcpy(&second, b.data() + 2, 2);
            std::memcpy(&outputs, b.data() + 4, 2);
            const auto unit = emulator->unit(u);
            const ModelLayout& l = unit->layout();
            // Every non-blank input but the master, the monitor words, every output, two words a mix.
            EXPECT_EQ(first + second, l.lastInput());
            EXPECT_EQ(outputs, l.monitorWords() + l.lastOutput());
            EXPECT_GE(outputs, l.monitorWords());
            // With 18 inputs, 20 output words and 4 mixers, for instance, the size would be 14 + 2
            // * (18 + 20 + 8) = 106 bytes.
            EXPECT_EQ(b.size(), 14u + 2u * (first + second + outputs + 2u * l.mixers));
        }
    }
}

// A block's moving words are the synthesis of each word at the clock's time, tick after tick,
// and follow the unit's serial when it changes.
TEST_F(EmulatorTree, MeterWordsAreTheirSynthesisAtTheClocksTime) {
    start("Chorale2+Chorale2");
    const auto units = emulator->unitIDs(device());
    ASSERT_EQ(units.size(), 2u);
    for (int tick = 0; tick < 4; ++tick) {
        // The serial changes before this tick's read, so the block read at tick 2 must already
        // follow the new one. The first unit keeps its serial and shows that the change stays with
        // one unit.
        if (tick == 2) emulator->unit(units[1])->serial += 7;
        for (uint32_t u : units) {
            auto payload = getCustomPayload(device(), address(cat::kMeterData, cat::kScopeGlobal, cat::subDeviceElement(u, 0)));
            ASSERT_TRUE(payload && payload->data());
            const Bytes& b = *payload->data();
            // The virtual clock stands still between the read above and this line, so the expected
            // words are worked out for the same time as the block.
            const double t = emulator->clock().nowSeconds();
            const uint32_t serial = emulator->unit(u)->serial;
            // Word i lies at byte 14 + 2i and is read when both its bytes fit: a block of 20 bytes
            // gives words 0, 1 and 2.
            for (size_t i = 0; 14 + 2 * i + 2 <= b.size(); ++i) {
                uint16_t w;
                std::memcpy(&w, b.data() + 14 + 2 * i, 2);
                ASSERT_EQ(w, MeterBlock::movingWord(serial, i, t)) << "tick " << tick << ", unit " << u << ", word " << i;
            }
        }
        clock.advance(0.05);
    }
}

TEST(Scenario, ParsesUnitsSystemsAndErrors) {
    auto s = Scenario::parse("FacetA+FacetB,Chorale2");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->systems.size(), 2u);
    EXPECT_EQ(s->systems[0].size(), 2u);
    // The description uses its own model names, so Chorale2 in the text comes back as Chorale.
    EXPECT_EQ(s->describe(), "FacetA+FacetB,Chorale");
    // The word none asks for no system device, and noother leaves out the other maker's device as
    // well.
    auto none = Scenario::parse("none;noother");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->systems.empty());
    EXPECT_FALSE(none->otherMakerDevice);
    std::string error;
    EXPECT_FALSE(Scenario::parse("FacetZ", &error));
    EXPECT_NE(error.find("FacetZ"), std::string::npos);
    std::vector<std::string> args{"list", "--emulate", "Chorale2+Chorale2"};
    auto fromArgs = scenarioFromArguments(args);
    ASSERT_TRUE(fromArgs);
    // The argument list is changed in place: the option and its value are both taken out, so later
    // parsing sees the command alone.
    EXPECT_EQ(args, std::vector<std::string>{"list"});
    EXPECT_EQ(fromArgs->systems.at(0).size(), 2u);
}

TEST(Scenario, OptionsAfterTheUnits) {
    // In rows with ok false, the other flags are not looked at. The rows also fix the parser's
    // limits: an unknown or empty option is refused, otherdefaults needs the other maker's device,
    // and offline takes a number from 1 to the count of units.
    struct Case {
        const char* text;
        bool ok, other, mismatch, otherDefaults;
    } cases[] = {
        {"FacetC;mismatch", true, true, true, false},
        {"FacetC;otherdefaults;mismatch", true, true, true, true},
        {"FacetA+FacetB;noother;mismatch", true, false, true, false},
        {"FacetC;noother;otherdefaults", false, false, false, false},
        {"FacetC;mismatched", false, false, false, false},
        {"FacetC;", false, false, false, false},
        {"FacetA+FacetB;offline=2;notalkback", true, true, false, false},
        {"FacetA+FacetB;offline=3", false, false, false, false},
        {"FacetA;offline=0", false, false, false, false},
        {"FacetA;offline=x", false, false, false, false},
        {"none;offline=1", false, false, false, false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto s = Scenario::parse(c.text, &error);
        // The error text is added to the message, so a row that should have parsed shows why it
        // did not.
        ASSERT_EQ(s.has_value(), c.ok) << c.text << ": " << error;
        if (!s) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(s->otherMakerDevice, c.other) << c.text;
        EXPECT_EQ(s->firmwareMismatch, c.mismatch) << c.text;
        EXPECT_EQ(s->defaultsOnOtherDevice, c.otherDefaults) << c.text;
        // One row has this text, and it also has notalkback, so both options are checked here.
        // Units count from 1 in the text and from 0 in the parsed scenario: offline=2 is stored as
        // 1.
        if (std::string(c.text).find("offline=2") != std::string::npos) {
            EXPECT_EQ(s->offlineUnit, 1u);
            EXPECT_FALSE(s->talkbackSourcesPublished);
        }
    }
}

// Talkback sources start as the helper leaves them (the system device, then the other maker's
// device), or empty with "notalkback"; "offline=K" starts that unit offline.
TEST_F(EmulatorFixture, TalkbackSourcesAndOfflineUnitFromTheScenario) {
    const AudioObjectPropertyAddress ids{cat::kTalkBackSourceIDs, cat::kScopeGlobal, 0};
    const AudioObjectPropertyAddress names{cat::kTalkBackSourceNames, cat::kScopeGlobal, 0};
    start("FacetA+FacetB;offline=2");
    auto list = getU32List(device(), ids, true);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(getCustomNameForID(device(), names, list[0]), "Facet A");
    EXPECT_EQ(getCustomNameForID(device(), names, list[1]), "USB Microphone");
    // The first source in the list is also the one selected at the start.
    EXPECT_EQ(getCustomU32(device(), {cat::kTalkBackSource, cat::kScopeGlobal, 0}), list[0]);
    // offline=2 names the second unit, which is unitID(1); the first one must stay online.
    EXPECT_EQ(getCustomU32(device(), {cat::kOffline, cat::kScopeGlobal, cat::subDeviceElement(unitID(1), 0)}), 1u);
    EXPECT_EQ(getCustomU32(device(), {cat::kOffline, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 0)}), 0u);

    // Starting again replaces the emulator within the same test, so device() and the IDs read from
    // here on belong to the new scenario.
    start("Chorale2;noother");
    list = getU32List(device(), ids, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(getCustomNameForID(device(), names, list[0]), "Chorale FP Mic");

    // The other maker's device is still present in this scenario, so the empty list comes from the
    // option and not from a lack of devices.
    start("FacetC;notalkback");
    EXPECT_TRUE(getU32List(device(), ids, true).empty());
}

TEST_F(EmulatorFixture, FirmwareMismatchAndDefaultsOnTheOtherDevice) {
    start("FacetA+FacetB;mismatch;otherdefaults");
    // A 0 here means that the flag was found and is false; a version tree without the flag would
    // give an empty optional and fail the comparison.
    EXPECT_EQ(firmwareMatches(*emulator, device()), 0);
    const AudioObjectID other = emulator->otherDevices().at(0);
    EXPECT_EQ(getStdU32(kAudioObjectSystemObject, {cat::kDefaultInputDevice, cat::kScopeGlobal, 0}), other);
    EXPECT_EQ(getStdU32(kAudioObjectSystemObject, {cat::kDefaultOutputDevice, cat::kScopeGlobal, 0}), other);

    int notices = 0;
    auto block = makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++notices; });
    const AudioObjectPropertyAddress versions{cat::kVersionInfo, cat::kScopeGlobal, 0};
    AudioObjectAddPropertyListenerBlock(device(), &versions, &loop->loop(), block);
    EXPECT_TRUE(emulator->setFirmwareMismatch(device(), false));
    // Listener blocks were registered on this loop, so the notice is counted once the loop has
    // run. A single change must give a single notice.
    drain();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(firmwareMatches(*emulator, device()), 1);
    // The flag stays when a unit joins and the version tree is rebuilt.
    emulator->setFirmwareMismatch(device(), true);
    // The mismatch was switched back on just before this, so a rebuild that fell back to the
    // default would show as 1 in the next check.
    emulator->addUnit(device(), cat::ZelmarModel::FacetC);
    EXPECT_EQ(firmwareMatches(*emulator, device()), 0);
    EXPECT_FALSE(emulator->setFirmwareMismatch(other, true)) << "only a system device has version information";

    // Without options the flag reads as matching, and the system device is the default output
    // instead of the other maker's.
    start("FacetC");
    EXPECT_EQ(firmwareMatches(*emulator, device()), 1);
    EXPECT_EQ(getStdU32(kAudioObjectSystemObject, {cat::kDefaultOutputDevice, cat::kScopeGlobal, 0}), device());
}

}  // namespace
}  // namespace zelmar::emulator::test

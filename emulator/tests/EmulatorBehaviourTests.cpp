/*
 * Plays a client of an emulated audio device: the tests write and read properties through the Core
 * Audio calls, then check the status, the stored value and the change notices. Custom values
 * travel as an 8-byte reference to a property list envelope, and the number, text or data sits
 * inside it. The tests share the fixture's emulator and its clock, which moves only when a test
 * advances it, so timed behaviour needs no real waiting. Notices are counted by listeners, and
 * drain() has to come before a count is checked. Other changes come straight from the emulator:
 * units unplugged, faults injected, messages posted.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/MeterBlock.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace zelmar::emulator::test {
namespace {

class EmulatorBehaviour : public EmulatorFixture {
protected:
    // Adds a listener counting its runs.
    std::shared_ptr<int> listen(AudioObjectID object, const AudioObjectPropertyAddress& a) {
        // The block and the caller share ownership of the count, so a notice that arrives after
        // the test body has ended still finds a live integer.
        auto runs = std::make_shared<int>(0);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(AudioObjectAddPropertyListenerBlock(object, &a, nullptr,
                                                      makeListenerBlock([runs](UInt32, const AudioObjectPropertyAddress*) { ++*runs; })),
                  0);
        return runs;
    }
};

TEST_F(EmulatorBehaviour, CustomWriteIsLoggedAppliedAndEchoedToItsAddressOnly) {
    start("FacetC");
    const auto gain3 = address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 3));
    const auto gain4 = address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 4));
    auto runs = listen(device(), gain3);
    auto others = listen(device(), gain4);
    // Calls made up to here would otherwise count towards the single Set expected below.
    emulator->log().clear();

    PlistRef envelope = makeEnvelopeRef(PlistValue(Bytes{0x28, 0, 0, 0}));
    // The size 8 is that of the reference, not of the payload: the value inside is four bytes,
    // 0x28 in little-endian order, which is 40.
    ASSERT_EQ(AudioObjectSetPropertyData(device(), &gain3, 0, nullptr, 8, &envelope), 0);

    const auto sets = emulator->log().calls(HALCall::Op::Set);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].object, device());
    // The element keeps just the top byte of the unit ID and puts the channel in the low bits: a
    // unit ID of 0x12345678 would give 0x12000003 for channel 3.
    EXPECT_EQ(sets[0].address.mElement, (unitID(0) & 0xFF000000u) | 3u);
    EXPECT_EQ(sets[0].dataSize, 8u);
    // The log holds the payload taken out of its envelope, while dataSize above stays the size the
    // caller passed.
    EXPECT_EQ(sets[0].bytes, (Bytes{0x28, 0, 0, 0}));

    auto payload = getCustomPayload(device(), gain3);
    ASSERT_TRUE(payload && payload->data());
    EXPECT_EQ(*payload->data(), (Bytes{0x28, 0, 0, 0}));
    drain();
    EXPECT_EQ(*runs, 1);
    // Channel 4 shares property, scope and unit with channel 3, so a notice sent by property alone
    // would be counted here.
    EXPECT_EQ(*others, 0);

    // An unchanged value is echoed again.
    ASSERT_EQ(setCustomU32(device(), gain3, 0x28), 0);
    drain();
    EXPECT_EQ(*runs, 2);
}

TEST_F(EmulatorBehaviour, NotSettableAddressRefusesWithNope) {
    start("FacetC");
    const auto gain = address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1));
    emulator->markNotSettable(device(), gain);
    // Starts as true so that the false expected below can only have been written by the call.
    bool settable = true;
    ASSERT_EQ(AudioObjectIsPropertySettable(device(), &gain, &settable), 0);
    EXPECT_FALSE(settable);
    EXPECT_EQ(setCustomU32(device(), gain, 50), kAudioHardwareUnsupportedOperationError);
    // 20 is the gain before any write, so the refused 50 was not stored.
    EXPECT_EQ(getCustomU32(device(), gain), 20u);

    // Read-only properties answer the same.
    const auto range = address(cat::kInputGainRange, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1));
    ASSERT_EQ(AudioObjectIsPropertySettable(device(), &range, &settable), 0);
    EXPECT_FALSE(settable);
}

TEST_F(EmulatorBehaviour, RefusedWritesAndFailedReadsChangeNothing) {
    start("FacetC");
    const auto mute = address(cat::kMonitorMute, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 1));
    auto runs = listen(device(), mute);
    emulator->refuseWrites(device(), mute);
    EXPECT_NE(setCustomU32(device(), mute, 1), 0);
    emulator->failReads(device(), mute);
    EXPECT_FALSE(getCustomU32(device(), mute));
    // The injected read failure hides the stored value, so the faults must go before the next line
    // can show that the refused 1 never replaced the 0.
    emulator->clearFaults();
    EXPECT_EQ(getCustomU32(device(), mute), 0u);
    drain();
    EXPECT_EQ(*runs, 0);
}

TEST_F(EmulatorBehaviour, BadInputGetsAStatusAndChangesNothing) {
    start("FacetC");
    const uint32_t u = unitID(0);
    const auto gain = address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(u, 1));
    const auto names = address(cat::kMainOutModeNames, cat::kScopeGlobal, cat::subDeviceElement(u, 1));
    const auto mode = address(cat::kMainOutMode, cat::kScopeGlobal, cat::subDeviceElement(u, 1));
    auto runs = listen(device(), gain);
    const uint32_t plain = 50;
    // Plist data without the envelope around it. The payload itself is a valid UInt32, so the
    // missing envelope is the one reason to refuse it.
    PlistRef noEnvelope = makePlistRef(PlistValue(toBytes<uint32_t>(50)));
    PlistRef nullRef;
    // A dictionary like an envelope but with the wrong key, so no payload can be found in it.
    PlistRef wrongKey = makePlistRef(PlistValue(PlistDictionary{{"Data", PlistValue(toBytes<uint32_t>(50))}}));
    // Serves two cases: passed with size 4 the reference size is wrong, and passed with size 8 the
    // reference is fine but its payload is too long for a UInt32.
    PlistRef eightBytes = makeEnvelopeRef(PlistValue(toBytes<uint64_t>(50)));
    PlistRef textForNumber = makeEnvelopeRef(PlistValue("50"));
    struct Case {
        const char* what;
        UInt32 size;
        const void* data;
    } cases[] = {
        {"plain bytes for a custom value", 4, &plain},
        {"envelope with data size 4", 4, &eightBytes},
        {"no envelope", 8, &noEnvelope},
        {"null reference", 8, &nullRef},
        {"envelope without PropertyData", 8, &wrongKey},
        {"8 bytes for a UInt32", 8, &eightBytes},
        {"text for a UInt32", 8, &textForNumber},
    };
    // EXPECT lets the loop go on after a failure, and the text of the case tells which input was
    // accepted.
    for (const auto& c : cases) {
        EXPECT_NE(AudioObjectSetPropertyData(device(), &gain, 0, nullptr, c.size, c.data), 0) << c.what;
    }
    // One read is enough for all seven cases: had any write landed, even as 50, the gain would no
    // longer be 20.
    EXPECT_EQ(getCustomU32(device(), gain), 20u);
    // An ID the selection does not list, and a name read whose qualifier is not a 4-byte ID.
    EXPECT_NE(setCustomU32(device(), mode, 9), 0);
    PlistRef badQualifier = makeEnvelopeRef(PlistValue(Bytes{1, 0}));
    PlistRef answer;
    UInt32 size = 8;
    EXPECT_NE(AudioObjectGetPropertyData(device(), &names, 8, &badQualifier, &size, &answer), 0);
    // A name can't be read without saying which ID it is for, so a missing qualifier fails like a
    // malformed one.
    EXPECT_NE(AudioObjectGetPropertyData(device(), &names, 0, nullptr, &size, &answer), 0);
    // A custom read with a buffer that is not a reference, and an unknown object.
    uint32_t small = 0;
    // Size is both input and output, and it was 8 for the reads above. It must now match the four
    // bytes of small, or the call could be told of room that is not there.
    size = 4;
    EXPECT_NE(AudioObjectGetPropertyData(device(), &gain, 0, nullptr, &size, &small), 0);
    EXPECT_EQ(AudioObjectGetPropertyData(999, &gain, 0, nullptr, &size, &small), kStatusUnknownObject);
    drain();
    EXPECT_EQ(*runs, 0);
}

TEST_F(EmulatorBehaviour, UnpluggingAUnitAnnouncesAndItsAddressesFail) {
    start("FacetA+FacetB");
    const auto units = getU32List(device(), address(cat::kUnitList, cat::kScopeGlobal, 0), true);
    ASSERT_EQ(units.size(), 2u);
    // Object 1 is the Core Audio system object. Its owned objects are announced even though the
    // device stays, as one of its two units is still connected.
    auto ownd = listen(1, address(cat::kOwnedObjects, cat::kScopeGlobal, 0));
    auto list = listen(device(), address(cat::kUnitList, cat::kScopeGlobal, 0));
    ASSERT_TRUE(emulator->unplugUnit(units[1]));
    drain();
    EXPECT_EQ(*ownd, 1);
    EXPECT_EQ(*list, 1);
    EXPECT_EQ(getU32List(device(), address(cat::kUnitList, cat::kScopeGlobal, 0), true), std::vector<uint32_t>{units[0]});
    // The unit's addresses go with it: the read gives no value at all, not a zero or the last
    // level.
    EXPECT_FALSE(getCustomU32(device(), address(cat::kMonitorLevel, cat::kScopeGlobal, cat::subDeviceElement(units[1], 1))));
    ASSERT_TRUE(emulator->plugUnit(units[1]));
    // Plugged in again under the same ID, the unit answers at the same address as before.
    EXPECT_EQ(getCustomU32(device(), address(cat::kMonitorLevel, cat::kScopeGlobal, cat::subDeviceElement(units[1], 1))), 20u);

    // The last unit takes the system device with it.
    ASSERT_TRUE(emulator->unplugUnit(units[0]));
    ASSERT_TRUE(emulator->unplugUnit(units[1]));
    EXPECT_TRUE(emulator->systemDevices().empty());
    // The system object still owns two objects, neither of them a system device, as that list is
    // empty by now.
    EXPECT_EQ(getU32List(1, address(cat::kOwnedObjects, cat::kScopeGlobal, 0), false).size(), 2u);
}

TEST_F(EmulatorBehaviour, OfflineUnitIsForgottenOnlyByTheDeleteCode) {
    start("FacetC+FacetC");
    const uint32_t u = unitID(1);
    const auto offline = address(cat::kOffline, cat::kScopeGlobal, cat::subDeviceElement(u, 0));
    EXPECT_NE(setCustomU32(device(), offline, cat::kOfflineUnitDeleteCode), 0) << "a connected unit stays";
    ASSERT_TRUE(emulator->setUnitOffline(u, true));
    // The offline flag is still answered for an offline unit, while its monitor level below is
    // not. A client needs the flag to tell such a unit from a deleted one.
    EXPECT_EQ(getCustomU32(device(), offline), 1u);
    auto status = getCustomPayload(device(), address(cat::kSystemStatusText, cat::kScopeGlobal, 0));
    ASSERT_TRUE(status && status->string());
    EXPECT_NE(*status->string(), "Ready");
    EXPECT_FALSE(getCustomU32(device(), address(cat::kMonitorLevel, cat::kScopeGlobal, cat::subDeviceElement(u, 1))));
    // A client can't bring a unit back by clearing the flag. The delete code is the one value
    // accepted here, and only while the unit is offline.
    EXPECT_NE(setCustomU32(device(), offline, 0), 0);
    // Registered after the unit went offline, so the single run counted below belongs to the
    // deletion.
    auto list = listen(device(), address(cat::kUnitList, cat::kScopeGlobal, 0));
    const auto held = emulator->unit(u);  // as another thread may hold it meanwhile
    ASSERT_EQ(setCustomU32(device(), offline, cat::kOfflineUnitDeleteCode), 0);
    drain();
    EXPECT_EQ(*list, 1);
    EXPECT_EQ(emulator->unitIDs(device()).size(), 1u);
    EXPECT_FALSE(emulator->unit(u));
    EXPECT_EQ(held->unitID, u);  // forgotten by the emulator, still whole for its holder
}

TEST_F(EmulatorBehaviour, SideEffectsAreAnnouncedWhereTheyLand) {
    start("FacetC");
    const uint32_t u = unitID(0);
    // A stereo link joins the partner.
    auto partner = listen(device(), address(cat::kStereoLink, cat::kScopeGlobal, cat::subDeviceElement(u, 2)));
    ASSERT_EQ(setCustomU32(device(), address(cat::kStereoLink, cat::kScopeGlobal, cat::subDeviceElement(u, 1)), 1), 0);
    EXPECT_EQ(getCustomU32(device(), address(cat::kStereoLink, cat::kScopeGlobal, cat::subDeviceElement(u, 2))), 1u);
    // Identify ends by itself.
    const auto identify = address(cat::kIdentify, cat::kScopeGlobal, cat::subDeviceElement(u, 0));
    auto blinks = listen(device(), identify);
    ASSERT_EQ(setCustomU32(device(), identify, 1), 0);
    // The clock jumps five seconds, long enough for identify to have switched itself off.
    clock.advance(5.0);
    drain();
    EXPECT_EQ(getCustomU32(device(), identify), 0u);
    // One notice for the write of 1 and one for the return to 0, which no client wrote.
    EXPECT_EQ(*blinks, 2);
    // The write went to element 1, yet the listener on element 2 ran, once.
    EXPECT_EQ(*partner, 1);
    // Clear meters: any value is accepted, stored and echoed.
    const auto clear = address(cat::kClearPeakOverMeters, cat::kScopeGlobal, 0);
    auto clears = listen(device(), clear);
    ASSERT_EQ(setCustomU32(device(), clear, 1), 0);
    ASSERT_EQ(setCustomU32(device(), clear, 0), 0);
    drain();
    EXPECT_EQ(*clears, 2);
    // A new sample rate changes the stream formats.
    const auto stream = getU32List(device(), address(cat::kOwnedObjects, cat::kScopeGlobal, 0), false).at(0);
    auto format = listen(stream, address(cat::kStreamPhysicalFormat, cat::kScopeGlobal, 0));
    const double rate = 96000;
    const auto nsrt = address(cat::kNominalSampleRate, cat::kScopeGlobal, 0);
    // The sample rate is a standard property, so it goes without an envelope: the 8 bytes here are
    // the double itself.
    ASSERT_EQ(AudioObjectSetPropertyData(device(), &nsrt, 0, nullptr, 8, &rate), 0);
    const double odd = 12345;
    EXPECT_NE(AudioObjectSetPropertyData(device(), &nsrt, 0, nullptr, 8, &odd), 0);
    drain();
    // 96000 changed the format once; the refused 12345 added no second notice.
    EXPECT_EQ(*format, 1);
}

TEST_F(EmulatorBehaviour, TalkbackSourcesFollowTheHelpersDeviceList) {
    start("FacetC");
    // The second device has no name on purpose: its source is then called by its position counted
    // from zero, "Device 1".
    PlistDictionary config{{"devices", PlistArray{PlistValue(PlistDictionary{{"name", "Facet C"}, {"deviceUID", "a"}}),
                                                 PlistValue(PlistDictionary{{"deviceUID", "b"}})}}};
    auto payload = makePlistEnvelope(PlistValue(config));
    ASSERT_TRUE(payload);
    auto names = listen(device(), address(cat::kTalkBackSourceNames, cat::kScopeGlobal, 0));
    ASSERT_EQ(setCustom(device(), address(cat::kTalkBackConfiguration, cat::kScopeGlobal, 0), *envelopePayload(*payload)), 0);
    const auto ids = getU32List(device(), address(cat::kTalkBackSourceIDs, cat::kScopeGlobal, 0), true);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(getCustomNameForID(device(), address(cat::kTalkBackSourceNames, cat::kScopeGlobal, 0), ids[0]), "Facet C");
    EXPECT_EQ(getCustomNameForID(device(), address(cat::kTalkBackSourceNames, cat::kScopeGlobal, 0), ids[1]), "Device 1");
    // No source was ever written, so the first one listed has become the selected one.
    EXPECT_EQ(getCustomU32(device(), address(cat::kTalkBackSource, cat::kScopeGlobal, 0)), ids[0]);
    drain();
    EXPECT_EQ(*names, 1);
}

TEST_F(EmulatorBehaviour, SnapshotSavesRecallsAndTestsCompatibility) {
    start("FacetA+FacetB");
    const auto dirty = address(cat::kSnapshotDirty, cat::kScopeGlobal, 0);
    const auto gain = address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1));
    ASSERT_EQ(setCustomU32(device(), gain, 33), 0);
    EXPECT_EQ(getCustomU32(device(), dirty), 1u);
    auto saved = getCustomPayload(device(), address(cat::kSnapshot, cat::kScopeGlobal, 0));
    ASSERT_TRUE(saved && saved->data());
    EXPECT_EQ(getCustomU32(device(), dirty), 0u) << "a read of the state is a save";
    ASSERT_EQ(setCustomU32(device(), gain, 50), 0);
    // Registered after the write of 50, so the one echo expected at the end comes from the recall.
    auto gainEcho = listen(device(), gain);
    // The element chooses what a snapshot write does: 1 only tests whether the state fits, 0
    // applies it. The gain therefore stays at 50 here and returns to 33 after the next write.
    ASSERT_EQ(setCustom(device(), address(cat::kSnapshot, cat::kScopeGlobal, 1), *saved), 0);
    EXPECT_EQ(getCustomU32(device(), gain), 50u) << "the test applies nothing";
    ASSERT_EQ(setCustom(device(), address(cat::kSnapshot, cat::kScopeGlobal, 0), *saved), 0);
    EXPECT_EQ(getCustomU32(device(), gain), 33u);
    EXPECT_EQ(getCustomU32(device(), dirty), 0u);
    drain();
    EXPECT_EQ(*gainEcho, 1);
    // A state of other units does not fit.
    auto foreign = makePlistEnvelope(PlistValue(PlistDictionary{{"units", PlistArray{}}}));
    EXPECT_NE(setCustom(device(), address(cat::kSnapshot, cat::kScopeGlobal, 1), *envelopePayload(*foreign)), 0);
}

TEST(MeterSynthesis, SineAndLevelStayWithinAMillionthOfTheExactFunctions) {
    // Every part of a turn (the folds at the quarters included), negative and late times.
    double worstSin = 0;
    // The extra 1e-7 keeps the roughly 6,100 steps from falling on the same phases in each of the
    // six turns.
    for (double turns = -3; turns < 3; turns += 1.0 / 1024 + 1e-7) worstSin = std::max(worstSin, std::abs(MeterBlock::sinTurns(turns) - std::sin(2 * M_PI * turns)));
    // The quarters are hit exactly here, which the steps above do not ensure. The last value,
    // 285120.7 turns, shows that a large whole part does not spoil the fraction.
    for (double turns : {0.25, 0.5, 0.75, -0.25, 1e4 + 0.123, 86400.0 * 3.3 + 0.7})
        worstSin = std::max(worstSin, std::abs(MeterBlock::sinTurns(turns) - std::sin(2 * M_PI * turns)));
    EXPECT_LT(worstSin, 1e-6);
    double worstLevel = 0;
    // The amplitude is 10^(dB/20), so -20 dB gives 0.1. The ends of the range are left to the
    // exact checks below.
    for (double dB = -127.99; dB < 0; dB += 0.01) worstLevel = std::max(worstLevel, std::abs(MeterBlock::amplitude(dB) - std::pow(10.0, dB / 20)));
    EXPECT_LT(worstLevel, 1e-6);
    EXPECT_EQ(MeterBlock::amplitude(0), 1.0);
    EXPECT_EQ(MeterBlock::amplitude(3), 1.0);
    // At -128 dB the exact result would be about 4e-7, so cutting to zero here stays within the
    // allowed millionth.
    EXPECT_EQ(MeterBlock::amplitude(-128), 0.0);
    EXPECT_EQ(MeterBlock::amplitude(-200), 0.0);
}

// The meter tick's polled reads: each unit's block as the bytes a read of it gives, from the
// addresses looked up once, tick after tick; anything else, an offline unit, a failing read or a
// logged call as getPropertyData answers it.
TEST_F(EmulatorBehaviour, PolledMeterBlocksComeAsTheBytesAReadGives) {
    start("FacetC+FacetC");
    emulator->log().setEnabled(false);  // as in a running program
    const uint32_t u0 = unitID(0), u1 = unitID(1);
    const auto block = [](uint32_t u) { return address(cat::kMeterData, cat::kScopeGlobal, cat::subDeviceElement(u, 0)); };
    // The status text sits between the two meter blocks, so a call must handle both kinds and keep
    // the answers in their places. The vector is reused for every tick.
    std::vector<AudioReferenceRead> reads{
        {block(u0), 0, nullptr}, {address(cat::kSystemStatusText, cat::kScopeGlobal, 0), 0, nullptr}, {block(u1), 0, nullptr}};
    auto bytesOf = [](const AudioReferenceRead& r) { return r.bytes ? Bytes(r.bytes, r.bytes + r.size) : Bytes{}; };
    for (int tick = 0; tick < 3; ++tick) {
        AudioObjectGetPolledReferences(device(), reads, std::chrono::milliseconds(50));
        for (const size_t i : {0, 2}) {
            EXPECT_EQ(reads[i].status, 0);
            // The levels depend on time, so the two reads can be equal only because the clock
            // stands still between them.
            EXPECT_EQ(bytesOf(reads[i]), *getCustomPayload(device(), reads[i].address)->data()) << tick << " " << i;
        }
        // Text comes as a reference to an envelope in value, where the meter blocks came as plain
        // bytes.
        ASSERT_TRUE(reads[1].value && envelopePayload(reads[1].value));
        EXPECT_EQ(*envelopePayload(reads[1].value)->string(), "Ready");
        // The next tick must give new levels, so a block kept from the last one would fail the
        // comparison.
        clock.advance(0.05);
    }

    ASSERT_TRUE(emulator->setUnitOffline(u1, true));
    emulator->failReads(device(), block(u0), kStatusIllegal);
    AudioObjectGetPolledReferences(device(), reads, std::chrono::milliseconds(50));
    // The direct read sets the standard: the test does not fix what an offline unit answers, only
    // that both ways agree. Bytes are compared only if that read succeeded.
    OSStatus offline = 0;
    const auto direct = getCustomPayload(device(), block(u1), &offline);
    EXPECT_EQ(reads[0].status, kStatusIllegal);
    EXPECT_EQ(reads[2].status, offline);
    if (offline == 0) EXPECT_EQ(bytesOf(reads[2]), *direct->data());
    emulator->clearFaults();
    ASSERT_TRUE(emulator->setUnitOffline(u1, false));

    emulator->log().setEnabled(true);
    emulator->log().clear();
    AudioObjectGetPolledReferences(device(), reads, std::chrono::milliseconds(50));
    // Counted before the direct read on the next line, which would be logged as well.
    EXPECT_EQ(emulator->log().calls().size(), 3u) << "each read logged as a call of its own";
    // With the log on, the block comes as an envelope in value, as a single property read would
    // give it.
    EXPECT_EQ(*envelopePayload(reads[0].value)->data(), *getCustomPayload(device(), block(u0))->data());
}

TEST_F(EmulatorBehaviour, TestControlsSetMeterWordsAndValues) {
    start("FacetC");
    const uint32_t u = unitID(0);
    emulator->setMeterWord(u, 0, 0x8000 | 0x3FFF);
    auto payload = getCustomPayload(device(), address(cat::kMeterData, cat::kScopeGlobal, cat::subDeviceElement(u, 0)));
    ASSERT_TRUE(payload && payload->data());
    uint16_t w0;
    // Word 0 starts at byte 14 of the block. It is copied out because the byte buffer need not be
    // aligned for a 16-bit read.
    std::memcpy(&w0, payload->data()->data() + 14, 2);
    EXPECT_EQ(w0, 0xBFFF);
    // Levels move with time.
    emulator->clearMeterWords(u);
    const auto a = emulator->meterBlock(u);
    clock.advance(0.5);
    EXPECT_NE(a, emulator->meterBlock(u));

    const auto focus = address(cat::kDeviceSwitches, cat::kScopeGlobal, cat::kControlFocusElement);
    auto runs = listen(device(), focus);
    ASSERT_TRUE(emulator->changeFromUnit(device(), focus, EmulatedValue::u32(2)));
    // Refused for its type, not its number: the property holds a UInt32, and the same 2 as a
    // double is not converted. It adds no notice either.
    EXPECT_FALSE(emulator->changeFromUnit(device(), focus, EmulatedValue::f64(2)));
    drain();
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(getCustomU32(device(), focus), 2u);

    ASSERT_TRUE(emulator->postDriverDialog(device(), "Check the cable", 1, 7));
    auto dialog = getCustomPayload(device(), address(cat::kDriverDialogBox, cat::kScopeGlobal, 0));
    ASSERT_TRUE(dialog && dialog->data());
    // The dialog is packed twice: the envelope holds data, and that data is itself a serialized
    // property list.
    auto parsed = PropertyListSerialization::valueFromData(*dialog->data());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed->get("messageText")->string(), "Check the cable");
}

// The text of a driver message: as a client reads it (the read counts), or as the device
// publishes it now (looked at, not read).
std::string messageText(const std::optional<PlistValue>& request) {
    const PlistValue* text = request ? request->get("messageText") : nullptr;
    // A missing request, a missing key and a value that is not text all give "(none)", so callers
    // compare plain strings.
    return text && text->string() ? *text->string() : std::string("(none)");
}
// Reading has an effect: it returns the message published now and lets the next one waiting take
// its place. Use publishedMessage() to look without moving the queue.
std::string readMessage(AudioObjectID device) {
    auto payload = getCustomPayload(device, {cat::kDriverDialogBox, cat::kScopeGlobal, 0});
    return messageText(payload && payload->data() ? PropertyListSerialization::valueFromData(*payload->data())
                                                  : std::nullopt);
}
std::string publishedMessage(Emulator& emulator, AudioObjectID device) {
    auto value = emulator.value(device, {cat::kDriverDialogBox, cat::kScopeGlobal, 0});
    return messageText(value ? std::optional(value->object()) : std::nullopt);
}

// The driver sends faster than the helper reads: each message waits behind the one published until
// a client has read that one, or until that one has gone unread too long; none is lost.
TEST_F(EmulatorBehaviour, DriverMessagesSentBackToBackArePublishedOneByOne) {
    start("FacetC");
    auto notices = listen(device(), address(cat::kDriverDialogBox, cat::kScopeGlobal, 0));
    const auto post = [&](int n) { ASSERT_TRUE(emulator->postDriverDialog(device(), "Message number " + std::to_string(n))); };
    const auto message = [](int n) { return "Message number " + std::to_string(n); };
    const double bound = Emulator::kDriverDialogUnreadSeconds;

    for (int n : {1, 2, 3}) post(n);
    drain();
    EXPECT_EQ(publishedMessage(*emulator, device()), message(1));
    EXPECT_EQ(*notices, 1);
    // Read a while after it came: the next is published then, and has its own time to be read.
    clock.advance(bound - 1);
    EXPECT_EQ(readMessage(device()), message(1));
    // By now 2 * bound - 2 seconds have passed since the three posts. Message 2 still stands
    // because its time runs from its publication, not from when it was sent.
    clock.advance(bound - 1);
    drain();
    EXPECT_EQ(publishedMessage(*emulator, device()), message(2));
    EXPECT_EQ(*notices, 2);
    EXPECT_EQ(readMessage(device()), message(2));
    EXPECT_EQ(readMessage(device()), message(3));
    // With nothing waiting behind it, a message stays readable after it was read, and reading it
    // again sends no notice.
    EXPECT_EQ(readMessage(device()), message(3));
    drain();
    EXPECT_EQ(*notices, 3);

    // Nobody reads: after the bound the next comes all the same, one bound after another.
    for (int n : {4, 5, 6}) post(n);
    drain();
    EXPECT_EQ(*notices, 4);
    clock.advance(bound - 0.5);
    drain();
    EXPECT_EQ(publishedMessage(*emulator, device()), message(4));
    // This brings the total to bound + 0.5 seconds, just past the limit for message 4.
    clock.advance(1);
    drain();
    EXPECT_EQ(publishedMessage(*emulator, device()), message(5));
    clock.advance(bound);
    drain();
    EXPECT_EQ(publishedMessage(*emulator, device()), message(6));
    EXPECT_EQ(*notices, 6);
    // The last, unread past its time, holds back none sent later.
    clock.advance(bound);
    drain();
    // Message 6 was never read but its time is over, so 7 is published without a further wait.
    post(7);
    EXPECT_EQ(readMessage(device()), message(7));
    drain();
    EXPECT_EQ(*notices, 7);
}

// A driver message belongs to the connection it was asked on: the system device that goes (its last
// unit unplugged, or the whole device) comes back asking nothing, neither the message published nor
// those waiting behind it, and asks again when told to.
TEST_F(EmulatorFixture, ADeviceThatGoesTakesItsDriverMessagesWithIt) {
    for (const bool wholeDevice : {false, true}) {
        SCOPED_TRACE(wholeDevice ? "the device unplugged" : "its unit unplugged");
        start("FacetC");
        ASSERT_TRUE(emulator->postDriverDialog(device(), "Please restart the computer now", 0, 1));
        // This read makes room for "Second", so that when the device goes there is one message
        // published and one, "Third", waiting behind it.
        EXPECT_EQ(readMessage(device()), "Please restart the computer now");
        ASSERT_TRUE(emulator->postDriverDialog(device(), "Second", 0, 2));
        ASSERT_TRUE(emulator->postDriverDialog(device(), "Third", 0, 3));
        EXPECT_EQ(publishedMessage(*emulator, device()), "Second");
        // Both IDs are taken while the device is still there, as they are needed to plug the same
        // one in again.
        const uint32_t unit = unitID(0);
        const AudioObjectID system = device();
        ASSERT_TRUE(wholeDevice ? emulator->unplugDevice(system) : emulator->unplugUnit(unit));
        ASSERT_TRUE(wholeDevice ? emulator->plugDevice(system) : emulator->plugUnit(unit));
        drain();
        EXPECT_EQ(readMessage(device()), "(none)");
        // Long enough for both old messages to have had their turn, had they been kept in the
        // queue.
        clock.advance(3 * Emulator::kDriverDialogUnreadSeconds);
        drain();
        EXPECT_EQ(readMessage(device()), "(none)");
        ASSERT_TRUE(emulator->postDriverDialog(device(), "Again", 0, 4));
        EXPECT_EQ(readMessage(device()), "Again");
        EXPECT_EQ(readMessage(device()), "Again");
    }
}

}  // namespace
}  // namespace zelmar::emulator::test

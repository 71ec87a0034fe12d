/*
 * Checks the object layer that carries typed reads and writes to the HAL, using the emulator's
 * call log to see what was really sent. A write is wrapped in an envelope when the object's custom
 * property list names the selector and sent plain otherwise, while a read hands back an absent
 * value when its size or status does not fit. The later tests cover name lookup by ID, the choice
 * of model class for an object ID, and the comparison of plain records, which needs no emulator.
 */
#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSystemObjects.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AudioObjectAccess : public ModelFixture {};

TEST_F(AudioObjectAccess, WritesTravelAsTheirKindRequires) {
    start("FacetC");
    // A custom UInt32: the envelope with exactly 4 bytes, data size 8.
    auto unit = unitObject(0, cat::kScopeInput, 1);
    emulator->log().clear();
    // Scope and element are left out of the call, so the ones given to unitObject apply.
    ASSERT_EQ(unit->setValue<uint32_t>(28, cat::kInputGain), 0);
    auto s = sets(cat::kInputGain);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].dataSize, 8u);
    // The payload is the number in little-endian order, four bytes for 28. The data size of 8
    // belongs to the envelope around it.
    EXPECT_EQ(s[0].bytes, (Bytes{28, 0, 0, 0}));
    EXPECT_EQ(s[0].address.mElement, cat::subDeviceElement(unitID(0), 1)) << "absent element takes the default";
    EXPECT_EQ(s[0].address.mScope, cat::kScopeInput);

    // The same selector on an object whose custom list cannot be read is written plain, size 4.
    emulator->failReads(device(), address(cat::kCustomPropertyInfoList, cat::kScopeGlobal, 0));
    // The fault is set first and a new object is made after it, because an object that has already
    // read its custom list could go on using it.
    auto plain = std::make_shared<UnitAddressedObject>(device(), unitID(0), cat::kScopeInput, 1);
    emulator->log().clear();
    EXPECT_NE(plain->setValue<uint32_t>(30, cat::kInputGain), 0) << "the plug-in wants the envelope";
    s = sets(cat::kInputGain);
    // The write is refused, but it was sent: the log holds the call with its plain size.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].dataSize, 4u);
    // Removes the read fault so that the last part runs with a readable list again.
    emulator->clearFaults();

    // Not settable: "nope", and no set call at all.
    emulator->markNotSettable(device(), address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)));
    emulator->log().clear();
    EXPECT_EQ(unit->setValue<uint32_t>(40, cat::kInputGain), kStatusNope);
    // Settability is checked before anything is sent, so a refused write leaves no trace in the
    // log.
    EXPECT_TRUE(sets(cat::kInputGain).empty());
    // Still the first value: neither the rejected 30 nor the refused 40 was stored.
    EXPECT_EQ(unit->getValue<uint32_t>(cat::kInputGain), 28u);
}

TEST_F(AudioObjectAccess, ReadsCheckSizesAndReportFailures) {
    start("FacetC");
    auto unit = unitObject(0, cat::kScopeInput, 1);
    // A custom read of 8 bytes as a 32-bit value is absent; as a double it is the value.
    EXPECT_FALSE(unit->getValue<uint32_t>(cat::kTrim));
    EXPECT_EQ(unit->getValue<double>(cat::kTrim), 0.0);
    // A custom array whose length is no multiple of the element size drops the remainder.
    auto meters = unitObject(0);
    auto [status, words] = meters->getArray<uint32_t>(cat::kMeterData);
    ASSERT_EQ(status, 0);
    const size_t bytes = emulator->meterBlock(unitID(0)).size();
    // Integer division drops the remainder, just as the array read does: 10 bytes would give 2
    // words.
    EXPECT_EQ(words->size(), bytes / 4);
    // A failed custom array read is "who?" and absent, whatever the plug-in said.
    emulator->failReads(device(), address(cat::kMeterData, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 0)));
    auto [failed, none] = meters->getArray<uint32_t>(cat::kMeterData);
    EXPECT_EQ(failed, kStatusWho);
    EXPECT_FALSE(none);
    // Standard values and strings.
    auto system = AudioObject::CreateAudioObject(1);
    EXPECT_EQ(system->getValue<uint32_t>(cat::kClass), cat::kClassSystemObject);
    auto dev = deviceObject();
    EXPECT_EQ(dev->getString(cat::kModelUID).second, std::string(cat::kSystemDeviceModelUID));
    auto [rs, rates] = dev->getArray<AudioValueRange>(cat::kAvailableNominalSampleRates);
    ASSERT_TRUE(rates);
    EXPECT_EQ(rates->size(), 4u);
    auto [ds, tree] = dev->getNSArray(cat::kVersionInfo);
    ASSERT_TRUE(tree);
    EXPECT_TRUE((*tree)[0].get("Children"));
}

TEST_F(AudioObjectAccess, NameForIDUsesItsOwnQualifier) {
    start("FacetC");
    auto unit = unitObject(0);
    // A caller's qualifier that must have no effect. It is 4 bytes long, so the logged size of 8
    // shows that the lookup sent its own.
    const uint32_t junk = 99;
    emulator->log().clear();
    EXPECT_EQ(unit->getStringForID(cat::kMainOutModeNames, 2, 4, &junk, 1), "2 Speaker Sets");
    auto gets = emulator->log().calls(HALCall::Op::Get, cat::kMainOutModeNames);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].qualifierSize, 8u);
    // A standard name comes through the translation record.
    EXPECT_EQ(deviceObject()->getStringForID(cat::kClockSourceNameForID, 2), "Word Clock");
    // An ID without a name gives an absent string, not an empty one.
    EXPECT_FALSE(deviceObject()->getStringForID(cat::kClockSourceNameForID, 77));
}

TEST_F(AudioObjectAccess, CreatesTheModelClassByClass) {
    start("FacetC");
    // The system object's owned list starts with the plug-in, followed by the device, which is why
    // positions 0 and 1 are expected to give different classes.
    const auto owned = getU32List(1, address(cat::kOwnedObjects, cat::kScopeGlobal, 0), false);
    EXPECT_TRUE(std::dynamic_pointer_cast<AudioSystemObject>(AudioObject::CreateAudioObject(1)));
    EXPECT_TRUE(std::dynamic_pointer_cast<AudioHALPlugIn>(AudioObject::CreateAudioObject(owned[0])));
    EXPECT_TRUE(std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(owned[1])));
    const auto streams = getU32List(device(), address(cat::kOwnedObjects, cat::kScopeGlobal, 0), false);
    auto stream = std::dynamic_pointer_cast<AudioStream>(AudioObject::CreateAudioObject(streams[0]));
    // Guards the dereference on the next line, as the cast gives null for another class.
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->startingElement()->value(), 1u);
    // An ID that names no object gives null, so callers have to check the result.
    EXPECT_FALSE(AudioObject::CreateAudioObject(4242));
}

TEST(BlankInit, RecordEquality) {
    AudioStreamBasicDescription a, b;
    a.mSampleRate = 44100;
    b.mSampleRate = 48000;
    EXPECT_TRUE(blankEquals(a, b)) << "the sample rate is not compared";
    // The sample rates still differ here, so the changed result is due to this field alone.
    b.mReserved = 1;
    EXPECT_FALSE(blankEquals(a, b));
    EXPECT_TRUE(blankEquals(AudioValueRange{0, 64}, AudioValueRange{0, 64}));
    EXPECT_FALSE(blankEquals(AudioValueRange{0, 64}, AudioValueRange{0, 75}));
    EXPECT_TRUE(optionalBlankEquals<uint32_t>(std::nullopt, std::nullopt));
    // A present zero is not the same as an absent value, while two absent values are equal.
    EXPECT_FALSE(optionalBlankEquals<uint32_t>(0u, std::nullopt));
}

}  // namespace
}  // namespace zelmar::test

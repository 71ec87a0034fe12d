/*
 * Checks property objects against an emulated audio device: what is cached, what is written, and
 * when callbacks run. A typical test starts a device, makes a property on an owner the fixture
 * keeps alive, then writes through the property or changes the address from the device side.
 * Draining delivers the pending notices, so checks before a drain pin what setValue does by itself
 * and checks after it pin what the echo does. The emulator's log gathers calls throughout a test,
 * so it is cleared before a step that counts them. The grouping test instead moves the fixture's
 * clock by hand.
 */
#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/ChangeSubscription.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioDictionaryProperty.h"
#include "device-model/CoreAudioNSArrayProperty.h"
#include "device-model/CoreAudioStringProperty.h"
#include "device-model/CoreAudioValueArrayProperty.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class PropertyObjects : public ModelFixture {
protected:
    // Counts the runs of callbacks added under a name.
    std::shared_ptr<int> counter(PropertyChangeNotificationProtocol& p, const std::string& name = "FacetControl") {
        // Shared with the callback, which keeps its own copy, so the count stays valid for as long
        // as the property holds the callback.
        auto n = std::make_shared<int>(0);
        p.addChangeNotificationForName(name, [n] { ++*n; });
        return n;
    }
};

// Follows one gain value with a running callback count: 0 after the write, 1 after its echo, still
// 1 after a refused write, 2 after a notice with the same value, 3 after a failed re-read.
TEST_F(PropertyObjects, WritesCacheAtOnceAndCallBackOnlyOnTheEcho) {
    start("FacetC");
    auto unit = unitObject(0, cat::kScopeInput, 1);
    auto gain = CoreAudioValueProperty<uint32_t>::make(unit, cat::kInputGain);
    EXPECT_EQ(gain->value(), 20u);
    auto runs = counter(*gain);
    gain->setValue(33u);
    EXPECT_EQ(gain->value(), 33u);
    // Zero here shows that setValue does not call back by itself; the drain that follows delivers
    // the echo, which does.
    EXPECT_EQ(*runs, 0);
    drain();
    EXPECT_EQ(*runs, 1);

    // The same value writes nothing.
    emulator->log().clear();
    gain->setValue(33u);
    EXPECT_TRUE(sets(cat::kInputGain).empty());

    // A refused write keeps the value and runs nothing.
    emulator->refuseWrites(device(), address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)));
    // The refusal sits on the full address the property uses: selector, input scope, and the
    // element combining the unit with channel 1. If one part differed, the 50 would go through.
    gain->setValue(50u);
    drain();
    EXPECT_EQ(gain->value(), 33u);
    EXPECT_EQ(*runs, 1);
    emulator->clearFaults();

    // A custom notice with an unchanged value still runs the callbacks.
    emulator->changeFromUnit(device(), address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)),
                             emulator::EmulatedValue::u32(33));
    drain();
    EXPECT_EQ(*runs, 2);
    // A failed custom re-read makes the value absent and calls back.
    emulator->failReads(device(), address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)));
    // The read fault shows only when the property reads again, and this notice is what makes it do
    // so.
    emulator->notify(device(), address(cat::kInputGain, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1)));
    drain();
    EXPECT_FALSE(gain->value());
    EXPECT_EQ(*runs, 3);
}

TEST_F(PropertyObjects, StandardNoticesCallBackOnlyOnChangeAndCheckTheSize) {
    start("FacetC");
    // Object ID 1 is Core Audio's system object, which carries the default output device.
    auto system = AudioObject::CreateAudioObject(1);
    auto out = CoreAudioValueProperty<uint32_t>::make(system, cat::kDefaultOutputDevice);
    auto runs = counter(*out);
    const auto dOut = address(cat::kDefaultOutputDevice, cat::kScopeGlobal, 0);
    // Sends back the value already held, so the notice arrives with nothing changed and the count
    // has to stay 0.
    emulator->changeFromUnit(1, dOut, emulator::EmulatedValue::u32(*out->value()));
    drain();
    EXPECT_EQ(*runs, 0);
    emulator->changeFromUnit(1, dOut, emulator::EmulatedValue::u32(99));
    drain();
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(out->value(), 99u);

    // A standard 32-bit view of an 8-byte property never reads.
    auto dev = deviceObject();
    auto wrong = CoreAudioValueProperty<uint32_t>::make(dev, cat::kNominalSampleRate);
    // Gives the mismatched property a second occasion to read, so the absent value below covers
    // the re-read as well as the start.
    emulator->notify(device(), address(cat::kNominalSampleRate, cat::kScopeGlobal, 0));
    drain();
    EXPECT_FALSE(wrong->value());
    // A stream format that changes only its rate neither stores nor calls back.
    const auto stream = getU32List(device(), address(cat::kOwnedObjects, cat::kScopeGlobal, 0), false).at(0);
    auto format = CoreAudioValueProperty<AudioStreamBasicDescription>::make(AudioObject::CreateAudioObject(stream),
                                                                           cat::kStreamPhysicalFormat);
    auto formatRuns = counter(*format);
    auto rate = CoreAudioValueProperty<double>::make(dev, cat::kNominalSampleRate);
    rate->setValue(96000.0);
    drain();
    EXPECT_EQ(*formatRuns, 0);
    EXPECT_EQ(format->value()->mSampleRate, 48000.0);
}

TEST_F(PropertyObjects, CallbacksRunByNameInOrderAndAreRemovedByName) {
    start("FacetC");
    auto gain = CoreAudioValueProperty<uint32_t>::make(unitObject(0, cat::kScopeInput, 1), cat::kInputGain);
    std::vector<std::string> order;
    auto first = [&] { order.push_back("first"); };
    gain->addChangeNotificationForName("FacetControl", first);
    gain->addChangeNotificationForName("FacetControl", [&] { order.push_back("second"); });
    gain->addChangeNotificationForName("FacetControl", first);
    gain->addChangeNotificationForName("default", [&] { order.push_back("default"); });
    // Runs the callbacks directly, with no device notice and no drain. The same callable added
    // twice is not merged, so three under FacetControl and one under default make four entries.
    gain->notifyChangeListeners();
    EXPECT_EQ(std::count(order.begin(), order.end(), "first"), 2);
    // std::find stops at the earliest match, so this compares only the first run of each name; the
    // place of the repeated "first" is not checked.
    EXPECT_LT(std::find(order.begin(), order.end(), "first") - order.begin(),
              std::find(order.begin(), order.end(), "second") - order.begin());
    EXPECT_EQ(order.size(), 4u);
    order.clear();
    gain->removeChangeNotificationsForName("default");
    gain->notifyChangeListeners();
    // Removing "default" takes away one callback of four and leaves all three under FacetControl.
    EXPECT_EQ(order.size(), 3u);
}

// A subscription's callback runs while its token lives and is gone from the property the moment
// the token goes, on a plain property and on a Boolean one (whose callbacks sit in its number);
// other callbacks, and the callbacks of other owners, stay.
TEST_F(PropertyObjects, SubscriptionsEndWithTheirToken) {
    start("FacetC");
    auto unit = unitObject(0, cat::kScopeInput, 1);
    auto gain = CoreAudioValueProperty<uint32_t>::make(unit, cat::kInputGain);
    auto phantom = CoreAudioBoolProperty::make(unit, cat::kPhantomPower);
    // For the Boolean case the listener list is inspected on the inner UInt32 property, while the
    // subscription itself is made on the outer object.
    for (CoreAudioProperty* property : std::vector<CoreAudioProperty*>{gain.get(), phantom->theUInt32Property().get()}) {
        // Counting from a baseline keeps the checks independent of callbacks the property already
        // had.
        const size_t before = changeCallbackCount(property->changeListeners());
        int runs = 0;
        auto owner = std::make_shared<int>(0);
        // A plain callback tied to another owner. It is one of the two extra entries inside the
        // scope, and the one that must remain after it.
        property->addChangeNotificationForName("FacetControl", ChangeCallback(owner, [] {}));
        {
            ChangeSubscription a = property == gain.get() ? ChangeSubscription(gain, "FacetControl", [&] { ++runs; })
                                                          : ChangeSubscription(phantom, "FacetControl", [&] { ++runs; });
            // Starts empty and receives the token, so the callback's life now ends with b; the
            // emptied a must not affect it when it is destroyed.
            ChangeSubscription b;
            b = std::move(a);  // the token moves; the callback stays one
            EXPECT_FALSE(a.active());
            EXPECT_TRUE(b.active());
            property->notifyChangeListeners();
            EXPECT_EQ(runs, 1);
            // The two are the plain callback and the one subscription; before + 3 would mean that
            // the move had registered a second time.
            EXPECT_EQ(changeCallbackCount(property->changeListeners()), before + 2);
        }
        EXPECT_EQ(changeCallbackCount(property->changeListeners()), before + 1) << "removed at once";
        property->notifyChangeListeners();
        EXPECT_EQ(runs, 1);
    }
    // A subscription that outlives its property ends quietly.
    ChangeSubscription late(CoreAudioValueProperty<uint32_t>::make(unit, cat::kInputGain), "FacetControl", [] {});
    // The property was a temporary, so there is no listener list left to leave, yet reset must
    // still make the subscription inactive.
    late.reset();
    EXPECT_FALSE(late.active());
}

// A list that only ever grows (an object that registers again on every device report, each
// registration running) keeps nothing for the objects that went: those are let go of at the next add.
TEST_F(PropertyObjects, GrowingSubscriptionListsLetGoOfObjectsThatWent) {
    start("FacetC");
    auto unit = unitObject(0, cat::kScopeInput, 1);
    auto gain = CoreAudioValueProperty<uint32_t>::make(unit, cat::kInputGain);
    ChangeSubscriptions list;
    int runs = 0;
    // The temporary property dies at the end of this statement and leaves a dead entry. The next
    // add drops it, which is why three adds give a size of 2.
    list.add(CoreAudioValueProperty<uint32_t>::make(unit, cat::kInputGain), "RemoteServer", [] {});  // gone at once
    list.add(gain, "RemoteServer", [&] { ++runs; });
    list.add(gain, "RemoteServer", [&] { ++runs; });
    EXPECT_EQ(list.size(), 2u);
    gain->notifyChangeListeners();
    EXPECT_EQ(runs, 2) << "registering again adds a callback";
}

TEST_F(PropertyObjects, GroupedNotificationsCollectOneSecond) {
    start("FacetC");
    std::vector<double> fired7, fired8;
    // The number keeps groups apart: calls under 7 and under 8 collect in separate windows.
    auto grouped7 = CoreAudioProperty::groupedNotification(7, [&] { fired7.push_back(clock.nowSeconds()); });
    auto grouped8 = CoreAudioProperty::groupedNotification(8, [&] { fired8.push_back(clock.nowSeconds()); });
    const double t0 = clock.nowSeconds();
    // The first call opens the window and later ones do not extend it: calls at 0, 0.1 and 0.3 s
    // give a single run at 1.0 s. The clock then stands at 1.3 s, past the end of group 8's
    // window, opened at 0.1 s.
    grouped7();
    clock.advance(0.1);
    grouped7();
    grouped8();
    clock.advance(0.2);
    grouped7();
    clock.advance(1.0);
    ASSERT_EQ(fired7.size(), 1u);
    EXPECT_NEAR(fired7[0] - t0, 1.0, 1e-9);
    EXPECT_EQ(fired8.size(), 1u);
    clock.advance(0.2);  // 1.5 s after the first call
    // The first window has closed, so this call opens a new one, which ends at 2.5 s, just as the
    // next advance finishes.
    grouped7();
    clock.advance(1.0);
    EXPECT_EQ(fired7.size(), 2u);
    // A call made from inside its own notification is dropped.
    int inner = 0;
    // Declared first and filled in later, because the callback has to call the very function that
    // wraps it. Capture by reference lets the callback see the later assignment.
    std::function<void()> again;
    auto reentrant = CoreAudioProperty::groupedNotification(9, [&] {
        ++inner;
        again();
    });
    again = reentrant;
    reentrant();
    clock.advance(1.0);
    // Leaves time for a wrongly accepted inner call to fire, which would raise the count above 1.
    clock.advance(2.0);
    EXPECT_EQ(inner, 1);
    EXPECT_TRUE(CoreAudioProperty::notificationsBeingCalled().empty());
}

TEST_F(PropertyObjects, NoticeAfterDestructionDoesNothing) {
    start("FacetC");
    auto gain = CoreAudioValueProperty<uint32_t>::make(unitObject(0, cat::kScopeInput, 1), cat::kInputGain);
    // Taken while the property exists, so it includes the property's own listener and must fall by
    // exactly one.
    const size_t listeners = AudioHardware::shared().listenerCount();
    gain->setValue(41u);
    // Destroyed before the drain, while the echo of the write is still pending.
    gain.reset();
    EXPECT_EQ(AudioHardware::shared().listenerCount(), listeners - 1);
    drain();  // the echo of the write reaches no one
}

TEST_F(PropertyObjects, BoolPropertiesReadNonZeroAsTrueAndWriteOneOrZero) {
    start("FacetC");
    auto unit = unitObject(0, cat::kScopeInput, 1);
    const auto phantom = address(cat::kPhantomPower, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1));
    // Set before the property is made, so its first read meets a non-zero value other than 1.
    emulator->changeFromUnit(device(), phantom, emulator::EmulatedValue::u32(2));
    auto p = CoreAudioBoolProperty::make(unit, cat::kPhantomPower);
    EXPECT_EQ(p->value(), true);
    auto runs = std::make_shared<int>(0);
    p->addChangeNotificationForName("FacetControl", [runs] { ++*runs; });
    emulator->log().clear();
    // The device holds 2, so writing true still changes the number to 1 and is sent. False sends 0
    // and the absent value sends nothing, which gives two writes.
    p->setValue(true);
    p->setValue(false);
    p->setValue(std::nullopt);
    auto s = sets(cat::kPhantomPower);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].bytes, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(s[1].bytes, (Bytes{0, 0, 0, 0}));
    drain();
    EXPECT_EQ(*runs, 2) << "callbacks on a Boolean property run on its inner property's changes";
}

TEST_F(PropertyObjects, StringsRestoreARefusedTextAndFollowEchoes) {
    start("FacetC");
    auto channel = unitObject(0, cat::kScopeInput, 1);
    auto name = CoreAudioStringProperty::make(channel, cat::kChannelName);
    EXPECT_EQ(name->value(), "Mic 1");
    auto runs = std::make_shared<int>(0);
    name->addChangeNotificationForName("FacetControl", [runs] { ++*runs; });
    name->setValue(std::string("Vocal"));
    drain();
    EXPECT_EQ(name->value(), "Vocal");
    EXPECT_EQ(*runs, 0) << "the echo of the text already cached, read through the size-8 path, calls nothing";
    const auto zmen = address(cat::kChannelName, cat::kScopeInput, cat::subDeviceElement(unitID(0), 1));
    // Differs from the cached "Vocal", so unlike the echo before it this notice calls back.
    emulator->changeFromUnit(device(), zmen, emulator::EmulatedValue::text("Snare"));
    drain();
    EXPECT_EQ(name->value(), "Snare");
    EXPECT_EQ(*runs, 1);
    emulator->refuseWrites(device(), zmen);
    // No drain follows: the old text is put back and the callback run inside setValue itself,
    // which takes the count from 1 to 2.
    name->setValue(std::string("Kick"));
    EXPECT_EQ(name->value(), "Snare");
    EXPECT_EQ(*runs, 2) << "a refused write shows the old text again";
    name->setValue(std::nullopt);
    EXPECT_FALSE(name->value()) << "an absent text is stored and nothing is written";
}

TEST_F(PropertyObjects, DictionaryReadsAgainAndDropsARefusedWrite) {
    start("FacetC");
    auto dev = deviceObject();
    auto snapshot = CoreAudioDictionaryProperty::make(dev, cat::kSnapshot);
    auto runs = std::make_shared<int>(0);
    snapshot->addChangeNotificationForName("FacetControl", [runs] { ++*runs; });
    // Each assertion reads the value once, and those two reads are the two runs expected below;
    // another value() call here would change the count.
    ASSERT_TRUE(snapshot->value());
    ASSERT_TRUE(snapshot->value());
    EXPECT_EQ(*runs, 2) << "each read of the value reads the device and calls back";

    auto check = CoreAudioDictionaryProperty::make(dev, cat::kSnapshot, 1u);
    // Lets value() show what setValue left behind. With a fresh read each time, the device's own
    // snapshot would hide the refusal.
    check->alwaysUpdateFromHardware = false;
    check->setValue(*snapshot->value());
    EXPECT_TRUE(check->value()) << "a fitting snapshot is accepted";
    check->setValue(PlistDictionary{{"units", PlistArray{}}});
    EXPECT_FALSE(check->value()) << "a refused snapshot leaves the value absent";
    check->setValue(std::nullopt);
    EXPECT_FALSE(check->value());
}

TEST_F(PropertyObjects, ArrayPropertiesRestoreOnceAndReadLists) {
    start("FacetC");
    auto dev = deviceObject();
    auto versions = CoreAudioNSArrayProperty::make(dev, cat::kVersionInfo);
    ASSERT_TRUE(versions->value());
    // A copy, so the comparison below does not depend on what the property holds after the write.
    const auto original = *versions->value();
    emulator->log().clear();
    versions->setValue(PlistArray{PlistValue("other")});
    // Not settable: the old array is put back and offered once more, then it stops.
    EXPECT_EQ(versions->value(), original);
    // One query is for the new array and one for the restored array. Restoring without a limit
    // would be refused and restored again endlessly.
    EXPECT_EQ(emulator->log().calls(HALCall::Op::IsSettable, cat::kVersionInfo).size(), 2u);

    auto rates = CoreAudioValueArrayProperty<AudioValueRange>::make(dev, cat::kAvailableNominalSampleRates);
    ASSERT_TRUE(rates->value());
    EXPECT_EQ(rates->value()->size(), 4u);
    auto runs = std::make_shared<int>(0);
    rates->addChangeNotificationForName("default", [runs] { ++*runs; });
    // The list itself has not changed; for this array property the notice alone is enough to call
    // back, unlike the default output device above.
    emulator->notify(device(), address(cat::kAvailableNominalSampleRates, cat::kScopeGlobal, 0));
    drain();
    EXPECT_EQ(*runs, 1);
}

}  // namespace
}  // namespace zelmar::test

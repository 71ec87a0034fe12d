/*
 * Drives solos, mutes, faders, trims and reference levels through the model and checks which
 * properties reach the emulated device and what state the model then reports. Most tests clear the
 * emulator's call log, act on a channel, unit or device, and compare the logged writes with the
 * expected ones. Writes and recomputed mute states can be checked as soon as a setter returns,
 * whereas change callbacks, and changes that start at the emulated device, arrive only on drain. A
 * soft mute is a state the model derives from the solos and never sends to the device, so the log
 * and the model differ there on purpose.
 */
#include <set>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/DevicesManager.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::EmulatedValue;

// A Facet C unit (5 mixes) built as the devices manager builds it.
class MixerControls : public ModelFixture {
protected:
    void SetUp() override {
        start("FacetC");
        dev = std::dynamic_pointer_cast<AudioDevice>(keep(AudioObject::CreateAudioObject(device())));
        auto u = AudioSubDevice::make(unitID(0), dev, 0);
        u->meteringControl = std::make_shared<AudioDeviceMetering>(u);
        dev->subDevices.push_back(u);
        u->initMetering();
        unit = u;
        // The device's mixer list is asked for after the unit has joined subDevices, because its
        // inputs come from the units.
        const auto& mixer = dev->mixerChannels();
        a = mixer[0];
        b = mixer[1];
        c = mixer[2];
    }
    // Queued callbacks run first, while the channels, unit and device still exist. The test's own
    // pointers are then dropped before the base fixture takes down what they talk to.
    void TearDown() override {
        drain();
        a = b = c = nullptr;
        unit = nullptr;
        dev = nullptr;
        ModelFixture::TearDown();
    }
    // An index beyond the channel's mixes throws instead of reading past the list.
    std::optional<muteState> mute(const std::shared_ptr<AudioInputChannel>& ch, int mix) { return ch->mutes().at(size_t(mix))->value(); }
    std::shared_ptr<AudioDevice> dev;
    std::shared_ptr<AudioSubDevice> unit;
    std::shared_ptr<AudioInputChannel> a, b, c;
};

TEST_F(MixerControls, ASoloSoftMutesTheOthersWithoutWriting) {
    // Mix 2 takes its inputs before the faders and ignores solos.
    unit->mixerPreFaders()[2]->setValue(true);
    // Asking for the mutes before the log is cleared has them in place when the solo comes, and
    // keeps anything done while making them out of the log.
    for (const auto& ch : dev->mixerChannels()) ch->mutes();
    emulator->log().clear();
    a->solo()->setValue(soloState::on);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kMixerMute).empty()) << "soft mutes are never written";
    for (int mix = 0; mix < 5; ++mix) {
        EXPECT_EQ(mute(a, mix), muteState::off) << mix;
        // Mix 2 alone is fed before the faders, so b and c stay open there and are soft-muted in
        // the other four.
        const auto expected = mix == 2 ? muteState::off : muteState::softMuted;
        EXPECT_EQ(mute(b, mix), expected) << mix;
        EXPECT_EQ(mute(c, mix), expected) << mix;
    }
    // The master input is never muted by a solo.
    EXPECT_EQ(dev->mixerChannels().back()->mutes()[0]->value(), muteState::off);
    // A solo-safe input is not muted; soloSafeOn solos like on.
    b->solo()->setValue(soloState::soloSafeOff);
    EXPECT_EQ(mute(b, 0), muteState::off);
    // b is still soloSafeOff at this point and c is freed all the same, so that state spares an
    // input from soft mutes without counting as a solo itself.
    a->solo()->setValue(soloState::off);
    EXPECT_EQ(mute(c, 0), muteState::off) << "unsoloing the last solo frees every soft mute";
    a->solo()->setValue(soloState::soloSafeOn);
    EXPECT_EQ(mute(c, 0), muteState::softMuted);
    // An input that is muted stays muted; unmuting it while a solo holds gives a soft mute.
    emulator->log().clear();
    c->mutes()[0]->setValue(muteState::on);
    // The solo on a is still in force, so c falls back to a soft mute, not to off.
    c->mutes()[0]->setValue(muteState::off);
    EXPECT_EQ(mute(c, 0), muteState::softMuted);
    auto sets = emulator->log().calls(HALCall::Op::Set, cat::kMixerMute);
    ASSERT_EQ(sets.size(), 2u);
    // The second write is a plain 0: the device is told that the mute is off, while the model
    // reports a soft mute.
    EXPECT_EQ(sets[1].bytes, platform::toBytes<uint32_t>(0));
}

TEST_F(MixerControls, SoloSafeOnWritesSoloThenSafeThenReevaluatesThenCallsBack) {
    b->mutes();
    int callbacks = 0;
    std::optional<muteState> seenByCallback;
    // The callback records b's mute at the moment it runs, which shows whether the soft mutes were
    // already up to date by then.
    a->solo()->addChangeNotificationForName("FacetControl", [&] {
        ++callbacks;
        seenByCallback = mute(b, 0);
    });
    emulator->log().clear();
    a->solo()->setValue(soloState::soloSafeOn);
    auto sets = emulator->log().calls(HALCall::Op::Set);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].address.mSelector, cat::kSolo);
    EXPECT_EQ(sets[1].address.mSelector, cat::kSoloSafe);
    EXPECT_EQ(mute(b, 0), muteState::softMuted) << "re-evaluated before returning";
    EXPECT_EQ(callbacks, 0) << "callbacks are queued";
    drain();
    // One setValue makes two writes here, so the test does not fix how many callbacks follow.
    EXPECT_GE(callbacks, 1);
    EXPECT_EQ(seenByCallback, muteState::softMuted);
    // The same value again writes nothing but still calls back.
    emulator->log().clear();
    a->solo()->setValue(soloState::soloSafeOn);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set).empty());
    // A solo-safe change from the plug-in changes the state but re-evaluates nothing.
    const auto safe = address(cat::kSoloSafe, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), a->element));
    // The solo state is put together from two properties: with the solo still set, clearing
    // solo-safe turns soloSafeOn into on.
    emulator->changeFromUnit(device(), safe, EmulatedValue::u32(0));
    drain();
    EXPECT_EQ(a->solo()->value(), soloState::on);
}

TEST_F(MixerControls, RefusedWritesKeepTheRealState) {
    const auto muteAddress = address(cat::kMixerMute, cat::kScopeGlobal,
                                     cat::subDeviceElement(unitID(0), cat::mixerElement(0, b->element)));
    // The refusal covers one address, the mute of input b in mix 0.
    emulator->refuseWrites(device(), muteAddress);
    int callbacks = 0;
    b->mutes()[0]->addChangeNotificationForName("FacetControl", [&] { ++callbacks; });
    b->mutes()[0]->setValue(muteState::on);
    EXPECT_EQ(mute(b, 0), muteState::off) << "a refused mute does not show as muted";
    drain();
    EXPECT_EQ(callbacks, 1) << "views still hear of it, and show the real state";
    const auto soloAddress = address(cat::kSolo, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), a->element));
    emulator->refuseWrites(device(), soloAddress);
    // The refused write leaves a's solo off, so there is no solo from which to derive soft mutes.
    a->solo()->setValue(soloState::on);
    EXPECT_EQ(a->solo()->value(), soloState::off);
    EXPECT_EQ(mute(c, 0), muteState::off) << "a refused solo mutes nobody";
}

TEST_F(MixerControls, BulkActionsTouchTheChannelsTheyName) {
    const auto& mixer = dev->mixerChannels();
    auto master = mixer.back();
    ASSERT_EQ(master->hardwareType, HardwareChannelType::isMaster);
    // Hide input B and the master: B is skipped, the master is muted anyway.
    b->enabled()->setValue(false);
    master->enabled()->setValue(false);
    emulator->log().clear();
    dev->muteAll(muteState::on, 0);
    std::set<uint32_t> muted;
    // localElement takes the unit out of the element. For mix 0 what remains is the channel's own
    // element, so it can be compared with b, a and the master directly.
    for (const auto& s : emulator->log().calls(HALCall::Op::Set, cat::kMixerMute)) muted.insert(cat::localElement(s.address.mElement));
    EXPECT_EQ(muted.count(b->element), 0u);
    EXPECT_EQ(muted.count(master->element), 1u);
    EXPECT_EQ(muted.count(a->element), 1u);
    // Every mixer channel but b was unmuted and gets a write. The set counts each element once,
    // even if it were written twice.
    EXPECT_EQ(muted.size(), mixer.size() - 1);

    // Faders of mix 2 back to 0 dB: only those not already there are written.
    a->faders()[2]->setValue(-10.0);
    emulator->log().clear();
    dev->defaultAllFaders(2);
    auto faders = emulator->log().calls(HALCall::Op::Set, cat::kMixerFader);
    // Input a was moved to -10 dB, so at least one fader has to be written back.
    ASSERT_FALSE(faders.empty());
    // The mix number sits above the low 16 bits, so elements of mix 2 lie from 0x20000 to 0x2FFFF.
    for (const auto& s : faders) EXPECT_EQ(cat::localElement(s.address.mElement) >> 16, 2u);
    // Trims: playback and master inputs are left alone.
    for (const auto& ch : unit->inputChannels())
        if (ch->hardwareType != HardwareChannelType::isBlank) ch->trim()->setValue(3.0);
    emulator->log().clear();
    unit->defaultAllInputTrims();
    // Each trim was moved to 3.0 beforehand, so a channel reset by mistake would leave a write in
    // this log.
    for (const auto& s : emulator->log().calls(HALCall::Op::Set, cat::kTrim)) {
        const uint32_t el = cat::localElement(s.address.mElement);
        EXPECT_LT(el, static_cast<uint32_t>(unit->inputChannels().size())) << "no playback or master input";
    }
    // Input references: only inputs that offer the ID.
    emulator->log().clear();
    unit->setAllInAnalogReferences(4);  // "Instrument", offered by the mic pres only
    // Eight inputs offer ID 4 and get one write each; the others get none, not a nearest match.
    EXPECT_EQ(emulator->log().calls(HALCall::Op::Set, cat::kReferenceLevel).size(), 8u);
}

// Separate from MixerControls, whose SetUp already starts a Facet C.
class OutputReferences : public ModelFixture {};

TEST_F(OutputReferences, SplitByWhetherUnityGainAnswers) {
    // The larger interface has unity-gain outputs from output 3 on.
    start("Chorale2");
    auto chorale = std::dynamic_pointer_cast<AudioDevice>(keep(AudioObject::CreateAudioObject(device())));
    auto u = AudioSubDevice::make(unitID(0), chorale, 0);
    chorale->subDevices.push_back(u);
    emulator->log().clear();
    u->setAllOutGuitarReferences(2);
    std::set<uint32_t> guitar;
    for (const auto& s : emulator->log().calls(HALCall::Op::Set, cat::kReferenceLevel)) guitar.insert(cat::localElement(s.address.mElement));
    // Clearing between the two calls keeps their writes apart, so each set holds the outputs of
    // one call.
    emulator->log().clear();
    u->setAllOutAnalogReferences(2);
    std::set<uint32_t> analog;
    for (const auto& s : emulator->log().calls(HALCall::Op::Set, cat::kReferenceLevel)) analog.insert(cat::localElement(s.address.mElement));
    EXPECT_EQ(analog, (std::set<uint32_t>{1, 2}));
    // Outputs 3 to 12 make ten, and the two digital ones bring it to twelve. With the two analog
    // outputs above, all 14 are covered.
    EXPECT_EQ(guitar.size(), 12u) << "outputs 3 to 12 and digital 13 and 14";
    EXPECT_EQ(guitar.count(1), 0u);
}

TEST_F(MixerControls, PreFaderWritesReevaluateAndOfflineUnitsAreForgotten) {
    b->mutes();
    a->solo()->setValue(soloState::on);
    EXPECT_EQ(mute(b, 3), muteState::softMuted);
    // Here the pre-fader switch changes while the solo is on, and b is freed at once, without a
    // drain or another solo change.
    unit->mixerPreFaders()[3]->setValue(true);
    EXPECT_EQ(mute(b, 3), muteState::off);
    // Offline removal: a connected unit is never removed.
    emulator->log().clear();
    EXPECT_FALSE(unit->deleteOfflineDevice());
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kOffline).empty());
    // Offline: the delete code goes out, and the answer says whether the plug-in took it.
    emulator->setUnitOffline(unitID(0), true);
    // The offline state reaches the model as a notification. Without this drain the unit would
    // still count as connected and the delete would be turned down for that reason, not for the
    // refused write.
    drain();
    const AudioObjectPropertyAddress flag{cat::kOffline, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 0)};
    emulator->refuseWrites(device(), flag);
    EXPECT_FALSE(unit->deleteOfflineDevice());
    // The refusal has to be lifted first, or the second attempt would fail like the first.
    emulator->clearFaults();
    EXPECT_EQ(written(cat::kOffline, [&] { EXPECT_TRUE(unit->deleteOfflineDevice()); }), cat::kOfflineUnitDeleteCode);
}

// Two units in one system: their inputs share element numbers but are different channels.
// Soloing unit B's input 1 soft-mutes every other input, unit A's input 1 included.
TEST_F(ModelFixture, ASoloOnOneUnitMutesTheSameElementOnTheOther) {
    start("FacetC+FacetC");
    auto dev = std::dynamic_pointer_cast<AudioDevice>(keep(AudioObject::CreateAudioObject(device())));
    for (size_t k = 0; k < 2; ++k) {
        auto u = AudioSubDevice::make(unitID(k), dev, static_cast<int>(k));
        u->meteringControl = std::make_shared<AudioDeviceMetering>(u);
        dev->subDevices.push_back(u);
        u->initMetering();
    }
    // An element number alone is ambiguous with two units, so the owner is compared too. If
    // nothing matches, the result is a null pointer, which the assertion below catches before use.
    const auto input = [&](size_t unit, uint32_t element) {
        for (const auto& ch : dev->mixerChannels())
            if (ch->owner() == dev->subDevices[unit] && ch->element == element) return ch;
        return std::shared_ptr<AudioInputChannel>();
    };
    const auto a1 = input(0, 1), a2 = input(0, 2), b1 = input(1, 1), b2 = input(1, 2);
    ASSERT_TRUE(a1 && a2 && b1 && b2);
    for (const auto& ch : dev->mixerChannels()) ch->mutes();
    b1->solo()->setValue(soloState::on);
    // b1 holds the solo and stays open, although a1 has the same element number and must be muted.
    EXPECT_EQ(b1->mutes()[0]->value(), muteState::off);
    for (const auto& other : {a1, a2, b2}) EXPECT_EQ(other->mutes()[0]->value(), muteState::softMuted);
    b1->solo()->setValue(soloState::off);
    for (const auto& other : {a1, a2, b2}) EXPECT_EQ(other->mutes()[0]->value(), muteState::off);
    drain();
}

TEST_F(MixerControls, ClearingMetersTouchesOnlyWhatExists) {
    dev->clearMetersUI();  // the device's own lists are empty
    // Level, peak and over get values that differ from what clearing should leave, so each can be
    // checked separately.
    for (auto& m : *unit->_mainOutMetering) {
        m.rawLevel_ = 100;
        m._rawPeak = 900;
        m._over = true;
    }
    unit->clearMetersUI();
    // The peak drops from 900 to the current level of 100, not to zero.
    EXPECT_EQ((*unit->_mainOutMetering)[0]._rawPeak, 100);
    EXPECT_FALSE((*unit->_mainOutMetering)[1]._over);
    EXPECT_EQ((*unit->_mainOutMetering)[0].rawLevel_, 100) << "levels stay";
}

}  // namespace
}  // namespace zelmar::test

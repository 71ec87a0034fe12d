/*
 * Puts known 16-bit words into the emulator's meter block and checks the level, peak and over
 * state they leave in the meters of inputs, outputs, monitors and mixes. A test starts a system
 * first, has buildUnit make the units, sets hold modes and words, then calls tick, which moves the
 * fixture's clock and refreshes one unit's meters. The block is a 14-byte head followed by two
 * bytes per word; 0x3FFF is full scale and 0x8000 is the over bit with a level of zero. Levels
 * fall gradually, so a meter's reading depends on earlier ticks as well as on the current word.
 */
#include <cmath>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/DevicesManager.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::EmulatedValue;

class Metering : public ModelFixture {
protected:
    // Units are made in the order of the ID list up to the one asked for, and later calls return
    // those already made, so a test can walk the units by index. The index must name an entry of
    // that list. The device is made on the first call, so the system has to be started by then.
    std::shared_ptr<AudioSubDevice> buildUnit(size_t index = 0) {
        if (!dev) dev = std::dynamic_pointer_cast<AudioDevice>(keep(AudioObject::CreateAudioObject(device())));
        auto [status, ids] = dev->getArray<uint32_t>(cat::kUnitList);
        while (dev->subDevices.size() <= index) {
            const size_t i = dev->subDevices.size();
            auto u = AudioSubDevice::make((*ids)[i], dev, static_cast<int>(i));
            // The control is handed its unit but does not keep it alive: a test below drops the
            // list and its own pointer and then finds the channel's owner null.
            u->meteringControl = std::make_shared<AudioDeviceMetering>(u);
            u->meteringControl->enabled = true;
            dev->subDevices.push_back(u);
            u->initMetering();
        }
        return dev->subDevices[index];
    }
    // Both modes sit on element 0 of the device, so they are not set per unit. As the tests use
    // them, 0 lets the peak follow the level, 1 holds for two seconds and 2 holds without end. The
    // drain delivers the change before the next tick relies on it.
    void holdModes(uint32_t peak, uint32_t over) {
        emulator->changeFromUnit(device(), address(cat::kPeakHoldMode, cat::kScopeGlobal, 0), EmulatedValue::u32(peak));
        emulator->changeFromUnit(device(), address(cat::kOverHoldMode, cat::kScopeGlobal, 0), EmulatedValue::u32(over));
        drain();
    }
    // Silence on every word except those pinned by the test.
    void silence(uint32_t unit) {
        // A block of 20 bytes, for example, holds (20 - 14) / 2 = 3 words. All words are zeroed,
        // so a test sets the words it wants after this call.
        const size_t words = (emulator->meterBlock(unit).size() - 14) / 2;
        for (size_t i = 0; i < words; ++i) emulator->setMeterWord(unit, i, 0);
    }
    // The clock moves before the refresh, so the refresh sees the new time when it judges whether
    // a hold has run out.
    void tick(const std::shared_ptr<AudioSubDevice>& u, double seconds = 0.05) {
        clock.advance(seconds);
        u->meteringControl->refreshMeters();
    }
    std::shared_ptr<AudioDevice> dev;
};

// 4115.22 is 12 dB below 16383 and lands at (33 - 12) / 33. 16.383 is 60 dB below and already at
// the bottom; values beyond either end are clamped to 0 or 1.
TEST(MeterScale, AbsoluteLevelsToPositions) {
    const std::pair<float, double> cases[] = {{16383.f, 1.0}, {4115.22f, 21.0 / 33}, {16.383f, 0.0}, {10.f, 0.0}, {20000.f, 1.0}};
    for (auto [abs, pos] : cases) EXPECT_NEAR(AudioChannelMeterData::transformAbsToNormalizedScale(abs), pos, 1e-4) << abs;
}

TEST_F(Metering, WordsReachTheirMetersByPosition) {
    start("FacetC");
    auto u = buildUnit();
    holdModes(0, 0);
    silence(unitID(0));
    // Facet C: N = 10 analog + 14 others = 24 words of inputs, then main, alt, HP1, HP2, 18
    // outputs, then 5 mixes.
    const size_t N = 24, a = 2, outputCount = 8 + 18;
    // With N = 24 the main pair is words 24 and 25, alt 26 and 27, HP1 28 and 29, HP2 30 and 31,
    // the outputs 32 to 49, and the mixes start at 50, so the right side of mix 4 is word 59. The
    // lambdas spell out the reference return type because a plain one would return a copy of the
    // meter.
    const std::vector<std::pair<size_t, std::function<AudioChannelMeterData&()>>> routes = {
        {0, [&]() -> AudioChannelMeterData& { return u->inputChannels()[0]->metering(); }},
        {N - 1, [&]() -> AudioChannelMeterData& { return u->inputChannels()[23]->metering(); }},
        {N, [&]() -> AudioChannelMeterData& { return (*u->_mainOutMetering)[0]; }},
        {N + 2, [&]() -> AudioChannelMeterData& { return (*u->_altOutMetering)[0]; }},
        {N + 2 + a + 1, [&]() -> AudioChannelMeterData& { return (*u->_hp1MonitorMetering)[1]; }},
        {N + 4 + a, [&]() -> AudioChannelMeterData& { return (*u->_hp2MonitorMetering)[0]; }},
        {N + 8, [&]() -> AudioChannelMeterData& { return u->outputChannels()[0]->metering(); }},
        {N + outputCount - 1, [&]() -> AudioChannelMeterData& { return u->outputChannels().back()->metering(); }},
        {N + outputCount + 2 * 4 + 1, [&]() -> AudioChannelMeterData& { return (*u->_mixerMetering)[4][1]; }},
    };
    for (const auto& [word, meter] : routes) {
        silence(unitID(0));
        emulator->setMeterWord(unitID(0), word, 0x3FFF);
        // At 1 dB a tick, 200 ticks take an earlier route's full scale down to about 0.0000016,
        // while the word under test is read afresh each time and stays at the top.
        for (int i = 0; i < 200; ++i) tick(u);  // everything else decays to nothing
        EXPECT_NEAR(meter().level(), 1.0, 1e-9) << "word " << word;
    }
}

// Every channel's word reaches that channel's meter data, tick after tick: the inputs in list
// order (blank channels passed over), the outputs after the monitor words, on every unit of the
// system, a second unit with fewer output channels than output words among them.
class MeterWordsOfASystem : public Metering, public ::testing::WithParamInterface<const char*> {};

TEST_P(MeterWordsOfASystem, EveryChannelWordReachesItsChannel) {
    start(GetParam());
    const auto ids = emulator->unitIDs(device());
    for (size_t n = 0; n < ids.size(); ++n) {
        SCOPED_TRACE("unit " + std::to_string(n));
        auto u = buildUnit(n);
        const auto block = emulator->meterBlock(ids[n]);
        // The head holds 16-bit counts, low byte first: bytes 24 and 0 give 24. Fields 0 and 1
        // together count the input words, field 2 the output words including those of the
        // monitors.
        auto count = [&](size_t field) { return size_t(block[2 * field]) | size_t(block[2 * field + 1]) << 8; };
        const size_t inputs = count(0) + count(1), outputCount = count(2), words = (block.size() - 14) / 2;
        // The main pair is taken as present; the alt and headphone lists are null on a unit
        // without them and then take up no words. With all four there are 8.
        const size_t monitorWords = 2 + (u->_altOutMetering ? 2 : 0) + (u->_hp1MonitorMetering ? 2 : 0) +
                                    (u->_hp2MonitorMetering ? 2 : 0);
        // A level of its own for every word; the second tick's all above what the first leaves.
        for (uint16_t round = 1; round <= 2; ++round) {
            // Word 10 gets 1030 in the first round and 2030 in the second. Different values within
            // a round show up a word sent to the wrong meter, and a rising second value is not
            // hidden by the slow fall of the first.
            auto level = [round](size_t word) { return double(1000 * round + 3 * word); };
            for (size_t i = 0; i < words; ++i) emulator->setMeterWord(ids[n], i, static_cast<uint16_t>(level(i)));
            tick(u);
            size_t word = 0;
            for (const auto& channel : u->inputChannels()) {
                // Skipping a blank channel leaves the word index where it is, since the block has
                // no word for it.
                if (channel->hardwareType == HardwareChannelType::isBlank || word >= inputs) continue;
                EXPECT_EQ(channel->metering().rawLevel_, level(word)) << "input word " << word;
                ++word;
            }
            // Fewer non-blank channels than input words would leave the index short here.
            EXPECT_EQ(word, inputs);
            // A unit may have fewer output channels than the block has output words.
            const auto& outputs = u->outputChannels();
            // The limit is written as a sum because an unsigned subtraction would wrap if the
            // monitor words outnumbered the output words. On Facet C it lets through 26 - 8 = 18
            // outputs.
            for (size_t k = 0; monitorWords + k < outputCount && k < outputs.size(); ++k)
                EXPECT_EQ(outputs[k]->metering().rawLevel_, level(inputs + monitorWords + k)) << "output " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, MeterWordsOfASystem, ::testing::Values("FacetC", "FacetA+FacetB", "Chorale2+Chorale2", "FacetA+Chorale2"));

TEST_F(Metering, AChannelKeepsItsMeterDataWhenItsUnitGoes) {
    start("FacetC");
    auto u = buildUnit();
    holdModes(0, 0);
    silence(unitID(0));
    emulator->setMeterWord(unitID(0), 0, 0x3FFF);
    tick(u);
    // Copying the shared pointer keeps the channel alive once the unit and its channel list are
    // gone.
    const auto channel = u->inputChannels()[0];
    dev->subDevices.clear();
    u.reset();
    EXPECT_EQ(channel->owner(), nullptr) << "the unit is gone";
    EXPECT_EQ(channel->metering().level(), 1.0);
}

TEST_F(Metering, LevelsFallOneDecibelPerRefresh) {
    start("FacetA");
    auto u = buildUnit();
    holdModes(1, 1);
    silence(unitID(0));
    auto& meter = u->inputChannels()[0]->metering();
    emulator->setMeterWord(unitID(0), 0, 0x3FFF);
    tick(u);
    EXPECT_EQ(meter.level(), 1.0);
    emulator->setMeterWord(unitID(0), 0, 0);
    tick(u);
    // The factor is 10 to the power of -1/20, one decibel down, giving about 14601.4.
    EXPECT_NEAR(meter.rawLevel_, 16383 * 0.8912509381337456, 1e-6);
    EXPECT_NEAR(meter.level(), 1 - 1.0 / 33, 1e-6);  // the scale takes a 32-bit float
    // These 19 ticks and the one before them make 20, hence 20 dB below full scale.
    for (int i = 0; i < 19; ++i) tick(u);
    EXPECT_NEAR(20 * std::log10(meter.rawLevel_ / 16383), -20.0, 1e-9);
}

TEST_F(Metering, OversAndPeaksHoldByMode) {
    start("FacetA");
    auto u = buildUnit();
    silence(unitID(0));
    auto& meter = u->inputChannels()[0]->metering();
    // Two-second holds: the over bit sets the indication, cleared by the first refresh more than
    // 2.0 s after the last over.
    holdModes(1, 1);
    emulator->setMeterWord(unitID(0), 0, 0x8000);
    tick(u);
    EXPECT_TRUE(meter.over());
    EXPECT_EQ(meter.rawLevel_, 0.0);
    // Left in place, the over bit would restart the hold at each refresh.
    emulator->setMeterWord(unitID(0), 0, 0);
    for (int i = 0; i < 39; ++i) tick(u);
    EXPECT_TRUE(meter.over()) << "1.95 s after";
    // The 39 ticks reached 1.95 s, so this one lands at 2.01 s. Another 0.05 would end on the 2.0
    // s limit itself, where rounding could decide the result.
    tick(u, 0.06);
    EXPECT_FALSE(meter.over());
    // Peak off follows the level; infinite never falls, and a clear pass keeps it.
    holdModes(0, 2);
    emulator->setMeterWord(unitID(0), 0, 0x3FFF);
    tick(u);
    emulator->setMeterWord(unitID(0), 0, 0x8000);
    tick(u);
    EXPECT_EQ(meter.peak(), meter.level());
    holdModes(2, 2);
    emulator->setMeterWord(unitID(0), 0, 0x3FFF);
    tick(u);
    emulator->setMeterWord(unitID(0), 0, 0);
    for (int i = 0; i < 100; ++i) tick(u);
    EXPECT_EQ(meter.peak(), 1.0);
    // The over comes from the 0x8000 word read before the modes were last set, about 5 s earlier
    // on the test clock.
    EXPECT_TRUE(meter.over());
    // The flag works once: the next refresh consumes it and sets it back to false.
    u->clearMeterFlag = true;
    tick(u);
    EXPECT_EQ(meter.peak(), 1.0);
    EXPECT_TRUE(meter.over());
    // After 100 dB of fall about 0.16 was left, so an exact zero shows that the level was cleared
    // and not merely lowered by another decibel.
    EXPECT_EQ(meter.rawLevel_, 0.0);
    EXPECT_FALSE(u->clearMeterFlag);
}

TEST_F(Metering, AShortBlockIsNeverReadPastItsEnd) {
    start("FacetA");
    auto u = buildUnit();
    holdModes(0, 0);
    silence(unitID(0));
    const size_t words = (emulator->meterBlock(unitID(0)).size() - 14) / 2;
    // Full scale everywhere makes a word taken from beyond the cut show up as a level of 1.
    for (size_t i = 0; i < words; ++i) emulator->setMeterWord(unitID(0), i, 0x3FFF);
    // Only the first 3 words remain.
    emulator->truncateMeterBlock(unitID(0), 14 + 6);
    tick(u);
    EXPECT_EQ(u->inputChannels()[2]->metering().level(), 1.0);
    EXPECT_EQ(u->inputChannels()[3]->metering().level(), 0.0) << "a word the block lacks leaves its meter alone";
    EXPECT_EQ((*u->_mixerMetering)[2][1].level(), 0.0);
    emulator->truncateMeterBlock(unitID(0), 4);  // not even the counts
    tick(u);
    // The level is still exactly 1.0, not 1 - 1/33, so a block without its counts does not even
    // make the meters fall.
    EXPECT_EQ(u->inputChannels()[2]->metering().level(), 1.0);
}

TEST_F(Metering, DisabledMeteringReadsNothingAndCallsNothing) {
    start("FacetC");
    auto u = buildUnit();
    u->meteringControl->enabled = false;
    int calls = 0;
    u->uiMeterRefreshBlock = [&] { ++calls; };
    // Reads made while the unit was being built must not count as meter reads.
    emulator->log().clear();
    dev->refreshMeterData();
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Get, cat::kMeterData).empty());
    EXPECT_EQ(calls, 0);
    u->meteringControl->enabled = true;
    dev->refreshMeterData();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zelmar::test

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "emulator/audio/InputSignals.h"
#include "emulator/audio/LatencyProbe.h"
#include "helper/PlayThrough/CAPlayThrough.h"
#include "helper/PlayThrough/tests/PlayThroughFixture.h"

using namespace platform;
using namespace zelmar::emulator;
namespace cat = zelmar::catalogue;

namespace {

class CAPlayThroughTest : public playthrough::test::PlayThroughFixture {};
using playthrough::test::OutputStats;

}  // namespace

// The chosen input channel is heard on both channels of the destination pair and nowhere else;
// a pair that does not fit on the output device leaves it silent.
TEST_F(CAPlayThroughTest, ChosenInputChannelPlaysOnTheDestinationPairOnly) {
    const AudioObjectID input = addDevice("Twelve In", 12, 0);
    const AudioObjectID output = addDevice("Eight Out", 0, 8);
    io(input)->setInputSignal(channelRamps(480));

    struct Case {
        UInt32 element, destination;
        int heardChannel;  // 0-based input channel heard on the pair, -1: all silent
    };
    for (Case c : {Case{9, 6, 8}, Case{0, 0, 0}, Case{1, 2, 0}, Case{12, 4, 11}, Case{2, 7, -1}, Case{2, 4000000000u, -1},
                   Case{9, 0xFFFFFFFFu, -1}}) {
        SCOPED_TRACE(testing::Message() << "element " << c.element << " destination " << c.destination);
        OutputStats stats;
        bool warm = false;
        io(output)->setOutputTap([&](const AudioBufferList& out, const AudioTimeStamp&) {
            if (warm) stats.take(out);
        });
        CAPlayThrough engine(input, c.element, output, c.destination);
        ASSERT_TRUE(engine.isBuilt());
        // Both devices' safety offsets (32) and buffer sizes (512).
        EXPECT_EQ(engine.inToOutOffset(), 32 + 512 + 32 + 512);
        EXPECT_EQ(engine.ringCapacityFrames(), 16384u);
        ASSERT_EQ(engine.Start(), 0);
        clock.advance(0.3);
        warm = true;
        clock.advance(1.0);
        ASSERT_EQ(engine.Stop(), 0);
        io(output)->setOutputTap(nullptr);

        ASSERT_EQ(stats.peak.size(), 8u);
        for (UInt32 ch = 0; ch < 8; ++ch) {
            const bool onPair = c.heardChannel >= 0 && (ch == c.destination || ch == c.destination + 1);
            if (onPair) EXPECT_NEAR(stats.peak[ch], channelRampPeak(c.heardChannel), 0.005f) << "channel " << ch;
            else EXPECT_TRUE(stats.exactlyZero[ch]) << "channel " << ch;
        }
        EXPECT_EQ(engine.monitor().underruns.load() + engine.monitor().overruns.load(), 0u);
    }
}

// Start and stop are idempotent; before the first input, and on the output cycle that aligns the
// read position, the output is silent.
TEST_F(CAPlayThroughTest, StartStopAndTheSilentFirstCycles) {
    const AudioObjectID input = addDevice("In", 2, 0);
    const AudioObjectID output = addDevice("Out", 0, 2);
    io(input)->setInputSignal([](UInt32, SInt64) { return 0.5f; });  // DC passes the varispeed unchanged
    std::vector<float> firstSamples;
    io(output)->setOutputTap([&](const AudioBufferList& out, const AudioTimeStamp&) {
        firstSamples.push_back(static_cast<const float*>(out.mBuffers[0].mData)[0]);
    });
    CAPlayThrough engine(input, 1, output, 0);
    ASSERT_TRUE(engine.isBuilt());
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.Stop(), 0);
    ASSERT_EQ(engine.Start(), 0);
    EXPECT_EQ(engine.Start(), 0);
    clock.advance(0.5);
    ASSERT_GE(firstSamples.size(), 10u);
    EXPECT_EQ(firstSamples[0], 0.0f);  // the aligning pull
    EXPECT_NEAR(firstSamples.back(), 0.5f, 1e-4f);
    EXPECT_TRUE(engine.monitor().locked.load());

    // A second run measures its offset afresh.
    ASSERT_EQ(engine.Stop(), 0);
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_FALSE(io(output)->isRunning());
    clock.advance(0.2);
    firstSamples.clear();
    ASSERT_EQ(engine.Start(), 0);
    clock.advance(0.5);
    ASSERT_GE(firstSamples.size(), 10u);
    EXPECT_EQ(firstSamples[0], 0.0f);
    EXPECT_NEAR(firstSamples.back(), 0.5f, 1e-4f);
}

// Without a hardware unit the engine is not built: construction fails and says so, and the
// process carries on. The engine that is left can be started, stopped and destroyed safely.
TEST_F(CAPlayThroughTest, MissingHardwareUnitFailsTheConstruction) {
    const AudioObjectID input = addDevice("In", 2, 0);
    const AudioObjectID output = addDevice("Out", 0, 2);
    for (UInt32 subtype : {kAudioUnitSubType_HALOutput, kAudioUnitSubType_Varispeed}) {
        ScopedComponentWithdrawal gone(AudioComponentDescription{0, subtype, 0});
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            CAPlayThrough engine(input, 1, output, 0);
            EXPECT_EQ(engine.initStatus(), kAudioUnitErr_NoComponent);
            EXPECT_FALSE(engine.isBuilt());
            EXPECT_EQ(engine.Start(), kAudioUnitErr_NoComponent);
            EXPECT_FALSE(engine.IsRunning());
            EXPECT_EQ(engine.Stop(), 0);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "CAPlayThrough ERROR: Cannot Init CAPlayThrough");
        EXPECT_NE(out.find("CAPlayThrough Error: -10849 ->  CAPlayThrough.cpp:  "), std::string::npos) << out;
        EXPECT_FALSE(io(input)->isRunning());
    }
}

// An input device that has no IO (the system object, before a source is chosen) fails the build
// at the input unit, with each enclosing step reporting it.
TEST_F(CAPlayThroughTest, InputThatIsNoDeviceFailsTheBuild) {
    const AudioObjectID output = addDevice("Out", 0, 2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CAPlayThrough engine(kAudioObjectSystemObject, 1, output, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine.initStatus(), kAudioHardwareBadDeviceError);
    EXPECT_EQ(engine.GetInputDeviceID(), kAudioObjectSystemObject);
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("CAPlayThrough Error: ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 3u) << out;  // SetInputDeviceAsCurrent, SetupAUHAL, Init
}

// The device record reads the facts the plug-in publishes, in the device's direction.
TEST_F(CAPlayThroughTest, DeviceRecordReadsThePublishedFacts) {
    const AudioObjectID input = addDevice("Twelve In", 12, 0);
    playthrough::AudioDevice record;
    record.Init(input, true);
    EXPECT_EQ(record.safetyOffset, 32u);
    EXPECT_EQ(record.bufferSizeFrames, 512u);
    EXPECT_EQ(record.streamFormat.mSampleRate, 48000.0);
    EXPECT_EQ(record.CountChannels(), 12u);
    char name[6];
    EXPECT_STREQ(record.GetName(name, sizeof(name)), "Twelv");
    EXPECT_EQ(record.SetBufferSize(256), 0);
    EXPECT_EQ(record.bufferSizeFrames, 256u);
    EXPECT_EQ(io(input)->bufferFrameSize(), 256u);

    playthrough::AudioDevice none;
    none.Init(0, false);
    EXPECT_EQ(none.bufferSizeFrames, 0u);
    EXPECT_EQ(none.CountChannels(), 0u);
}

// Two devices whose clocks are 1000 ppm apart, either way. The read position never leaves what
// the ring holds and the playback rate settles on the clock ratio. Whichever device's first cycle
// comes first, the read position is steered to the in-to-out offset: once settled, capture to play
// takes the same time both ways, at most two buffers beyond the offset, and holds steady.
TEST_F(CAPlayThroughTest, DriftBetweenTheClocksKeepsTheLatencyAtTheOffset) {
    // Ten simulated minutes each way: with 4096-frame buffers the two clocks slip a whole buffer
    // against each other every 85 s, so every phase of the two IO cycles comes round several
    // times. The full hour runs in the demo program (playthrough-demo --seconds 3600).
    constexpr int kMinutes = 10;
    constexpr int kSettleMinutes = 2;
    constexpr UInt32 kFrames = 4096;
    constexpr double kBufferSeconds = kFrames / 48000.0;
    std::vector<double> latencies;
    for (double inputError : {1000.0, -1000.0}) {
        SCOPED_TRACE(testing::Message() << "input clock " << inputError << " ppm");
        const AudioObjectID input = addDevice("In", 2, 0);
        const AudioObjectID output = addDevice("Out", 0, 2);
        setBufferFrames(input, kFrames);
        setBufferFrames(output, kFrames);
        AudioServerIO::of(*emulator).setRateErrorPPM(input, inputError);
        io(input)->setInputSignal(timeRamp(LatencyProbe::kPeriod));
        LatencyProbe probe(io(input), io(output), 0);
        io(output)->setOutputTap([&](const AudioBufferList& out, const AudioTimeStamp& t) { probe.take(out, t); });

        CAPlayThrough engine(input, 1, output, 0);
        ASSERT_TRUE(engine.isBuilt());
        ASSERT_EQ(engine.Start(), 0);
        const auto& m = engine.monitor();
        const double expectedRate = 1.0 + inputError * 1e-6;
        platform::SInt64 minFill = INT64_MAX, maxFill = INT64_MIN;
        for (int minute = 0; minute < kMinutes; ++minute) {
            clock.advance(60.0);
            const platform::SInt64 fill = m.ringEnd.load() - m.readEnd.load();
            minFill = std::min(minFill, fill);
            maxFill = std::max(maxFill, fill);
            ASSERT_EQ(m.underruns.load(), 0u) << "minute " << minute;
            ASSERT_EQ(m.overruns.load(), 0u) << "minute " << minute;
            ASSERT_EQ(m.realignments.load(), 0u) << "minute " << minute;
            if (minute + 1 == kSettleMinutes) probe.reset();
        }
        engine.Stop();
        io(output)->setOutputTap(nullptr);

        EXPECT_TRUE(m.locked.load());
        EXPECT_GT(minFill, 0);
        EXPECT_LT(maxFill, static_cast<platform::SInt64>(engine.ringCapacityFrames()));
        EXPECT_NEAR(m.rate.load(), expectedRate, 1e-6);
        EXPECT_NEAR(m.lag.load(), engine.thruOffset(), 16.0);
        // Every output cycle fetched.
        EXPECT_GT(m.fetches.load(), kMinutes * 60u * 48000u / kFrames * 9 / 10);

        const LatencyProbe::Spread heard = probe.spread();
        ASSERT_GT(heard.samples, 10000u);
        const double offset = engine.thruOffset() / 48000.0;
        EXPECT_GE((heard.min - offset) / kBufferSeconds, 0.0);
        EXPECT_LE((heard.max - offset) / kBufferSeconds, 2.0);
        EXPECT_LT((heard.max - heard.min) / kBufferSeconds, 0.05);
        latencies.push_back(heard.mean);
    }
    ASSERT_EQ(latencies.size(), 2u);
    EXPECT_NEAR(latencies[0], latencies[1], 0.05 * kBufferSeconds);
}

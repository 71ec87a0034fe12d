/*
 * Runs emulated audio devices on a virtual clock and checks their cycle counts, time stamps,
 * signals and setting changes. A Recorder is started as the client of a device; advancing the
 * clock runs its IO cycles, and the recorded time stamps and samples are compared with values
 * worked out from rate, buffer size and safety offsets. No real time passes, so the counts are
 * exact.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulator/audio/EmulatedAudioIO.h"
#include "emulator/audio/InputSignals.h"

using namespace zelmar::emulator;
using platform::AudioDeviceIO;
using platform::AudioDeviceIORegistry;

namespace {

// IO client that notes when each cycle's input and output lie on the device's timeline. A device
// with input needs at least two input channels, because proc reads buffer 1.
struct Recorder {
    std::vector<AudioTimeStamp> inputTimes, outputTimes;
    std::vector<float> firstInputSamples;  // channel 1, first frame of each cycle
    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp* inTime,
                         AudioBufferList* out, const AudioTimeStamp* outTime, void* client) {
        auto* r = static_cast<Recorder*>(client);
        if (in) {
            r->inputTimes.push_back(*inTime);
            r->firstInputSamples.push_back(static_cast<const float*>(in->mBuffers[1].mData)[0]);
        }
        if (out) {
            r->outputTimes.push_back(*outTime);
            // A mark in the first output frame, which the tap test looks for to show that the tap
            // sees what the client wrote.
            static_cast<float*>(out->mBuffers[0].mData)[0] = 0.5f;
        }
        return 0;
    }
};

// The nominal rate is left at the configuration's default, which the expected numbers below take
// to be 48000 Hz.
EmulatedAudioDeviceConfig config(AudioObjectID id, UInt32 in, UInt32 out, UInt32 frames, double ppm = 0,
                                 UInt32 safetyIn = 0, UInt32 safetyOut = 0) {
    EmulatedAudioDeviceConfig c;
    c.deviceID = id;
    c.inputChannels = in;
    c.outputChannels = out;
    c.bufferFrameSize = frames;
    c.rateErrorPPM = ppm;
    c.inputSafetyOffset = safetyIn;
    c.outputSafetyOffset = safetyOut;
    return c;
}

class EmulatedAudioDeviceTest : public ::testing::Test {
protected:
    // Declared before io, which is built on it, so it is constructed first and destroyed last.
    platform::VirtualClock clock;
    EmulatedAudioIO io{clock};
};

}  // namespace

// Each device runs its cycles on its own clock: at +1000 ppm a device makes 1000 ppm more
// cycles in the same host time, and its time stamps say so.
TEST_F(EmulatedAudioDeviceTest, CyclesFollowTheDevicesOwnClock) {
    auto exact = io.addDevice(config(50, 2, 2, 480));
    auto fast = io.addDevice(config(51, 2, 2, 480, 1000));
    ASSERT_TRUE(exact && fast);
    EXPECT_EQ(AudioDeviceIORegistry::shared().find(50), exact.get());
    // An ID already in use is refused, even with a different configuration.
    EXPECT_EQ(io.addDevice(config(50, 1, 1, 64)), nullptr);

    Recorder a, b;
    ASSERT_EQ(exact->startIOProc(&Recorder::proc, &a), 0);
    ASSERT_EQ(fast->startIOProc(&Recorder::proc, &b), 0);
    EXPECT_EQ(exact->startIOProc(&Recorder::proc, &a), 0);  // counted once
    clock.advance(100.0);
    // 100 s at 48000 Hz in buffers of 480: 10000 cycles; the fast one 10 more.
    EXPECT_EQ(a.inputTimes.size(), 10000u);
    // 48000 Hz at +1000 ppm is 48048 Hz; in 100 s that makes 4804800 frames, or 10010 buffers of
    // 480.
    EXPECT_EQ(b.inputTimes.size(), 10010u);

    AudioTimeStamp now;
    ASSERT_EQ(platform::AudioDeviceGetCurrentTime(51, &now), 0);
    EXPECT_NEAR(now.mSampleTime, 100.0 * 48048.0, 1.0);
    EXPECT_NEAR(now.mRateScalar, 1.001, 1e-9);
    ASSERT_EQ(platform::AudioDeviceGetCurrentTime(50, &now), 0);
    EXPECT_NEAR(now.mRateScalar, 1.0, 1e-9);

    // Input of cycle k covers [k * 480, ...); output starts where the cycle ends.
    EXPECT_EQ(a.inputTimes[3].mSampleTime, 3 * 480.0);
    // Cycle 3 captures frames 1440 to 1919, so its output starts at 1920.
    EXPECT_EQ(a.outputTimes[3].mSampleTime, 4 * 480.0);
    EXPECT_EQ(exact->hostTimeForSampleTime(48000.0), platform::seconds(1.0));

    // One stop is enough although the same proc and client were started twice.
    exact->stopIOProc(&Recorder::proc, &a);
    fast->stopIOProc(&Recorder::proc, &b);
    EXPECT_FALSE(exact->isRunning());
    // A stopped device has no current time to give, and the further second below adds no cycles.
    EXPECT_EQ(platform::AudioDeviceGetCurrentTime(50, &now), platform::kAudioHardwareNotRunningError);
    clock.advance(1.0);
    EXPECT_EQ(a.inputTimes.size(), 10000u);
}

TEST_F(EmulatedAudioDeviceTest, DeliversTheChosenInputAndTapsTheOutput) {
    auto device = io.addDevice(config(52, 12, 8, 64, 0, 16, 24));
    device->setInputSignal(channelRamps(480));
    std::vector<std::pair<float, double>> tapped;
    device->setOutputTap([&](const AudioBufferList& out, const AudioTimeStamp& t) {
        tapped.emplace_back(static_cast<const float*>(out.mBuffers[0].mData)[0], t.mSampleTime);
    });
    Recorder r;
    device->startIOProc(&Recorder::proc, &r);
    clock.advance(0.1);
    device->stopIOProc(&Recorder::proc, &r);
    // 0.1 s is 4800 frames, or 75 cycles of 64.
    ASSERT_EQ(r.inputTimes.size(), 75u);
    const auto ramp = channelRamps(480);
    for (size_t k = 0; k < r.inputTimes.size(); ++k) {
        // The input safety offset moves capture back: cycle 0 starts at -16 and cycle 3 at 176.
        // The ramp is compared at that same sample time, negative ones included.
        EXPECT_EQ(r.inputTimes[k].mSampleTime, static_cast<double>(k * 64) - 16.0);
        EXPECT_EQ(r.firstInputSamples[k], ramp(1, static_cast<SInt64>(r.inputTimes[k].mSampleTime)));
    }
    ASSERT_EQ(tapped.size(), 75u);
    EXPECT_EQ(tapped[0].first, 0.5f);
    // The output safety offset moves playing forward: cycle 0 ends at 64, so its output is stamped
    // 88.
    EXPECT_EQ(tapped[0].second, 64.0 + 24.0);
}

TEST_F(EmulatedAudioDeviceTest, BufferSizeChangesTakeEffectAtTheNextCycle) {
    auto device = io.addDevice(config(53, 2, 0, 512));
    Recorder r;
    device->startIOProc(&Recorder::proc, &r);
    // A refused size leaves the running device as it was; the accepted one needs no restart.
    EXPECT_EQ(device->setBufferFrameSize(8), platform::kAudio_ParamError);
    EXPECT_EQ(device->setBufferFrameSize(128), 0);
    EXPECT_EQ(device->bufferFrameSize(), 128u);
    // 1280 frames make ten cycles of 128, whereas at the old size of 512 only two whole cycles
    // would fit.
    clock.advance(128.0 * 10 / 48000.0);
    EXPECT_EQ(r.inputTimes.size(), 10u);
    // The rate error can't be changed while the device runs, only after the stop below.
    EXPECT_FALSE(device->setRateErrorPPM(5));
    device->stopIOProc(&Recorder::proc, &r);
    EXPECT_TRUE(device->setRateErrorPPM(5));
}

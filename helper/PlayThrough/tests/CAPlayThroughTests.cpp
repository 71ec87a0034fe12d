#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EmulatedAudioIO.h"
#include "InputSignals.h"
#include "PlayThrough/CAPlayThrough.h"
#include "coreaudio/AudioHardware.h"

using namespace platform;
using namespace zelmar::emulator;

namespace {

// Answers the device facts the engine reads from the hardware layer, from the emulated devices.
class DeviceFactsBackend final : public AudioHardwareBackend {
public:
    explicit DeviceFactsBackend(EmulatedAudioIO& io) : io_(io) {}

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32, const void*,
                                 UInt32* outSize) override {
        std::vector<uint8_t> v;
        if (OSStatus s = answer(object, a, v)) return s;
        *outSize = static_cast<UInt32>(v.size());
        return 0;
    }
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32, const void*,
                             UInt32* ioSize, void* out) override {
        std::vector<uint8_t> v;
        if (OSStatus s = answer(object, a, v)) return s;
        if (*ioSize < v.size()) return kAudioHardwareBadPropertySizeError;
        std::memcpy(out, v.data(), v.size());
        *ioSize = static_cast<UInt32>(v.size());
        return 0;
    }
    OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32,
                             const void*) override {
        return kAudioHardwareUnsupportedOperationError;
    }
    OSStatus isPropertySettable(AudioObjectID, const AudioObjectPropertyAddress&, bool* out) override {
        *out = false;
        return 0;
    }
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& a) override {
        std::vector<uint8_t> v;
        return answer(object, a, v) == 0;
    }

private:
    template <typename T>
    static void put(std::vector<uint8_t>& v, const T& value) {
        v.resize(sizeof(T));
        std::memcpy(v.data(), &value, sizeof(T));
    }
    OSStatus answer(AudioObjectID object, const AudioObjectPropertyAddress& a, std::vector<uint8_t>& v) {
        auto d = io_.device(object);
        if (!d) return kAudioHardwareBadObjectError;
        const bool input = a.mScope == kAudioObjectPropertyScopeInput;
        switch (a.mSelector) {
        case fourCC("nsrt"): put(v, d->nominalSampleRate()); return 0;
        case fourCC("fsiz"): put(v, d->bufferFrameSize()); return 0;
        case fourCC("saft"): put(v, d->safetyOffset(input)); return 0;
        case fourCC("slay"): {
            v.assign(24, 0);
            const UInt32 one = 1, channels = d->channelCount(input);
            std::memcpy(v.data(), &one, 4);
            std::memcpy(v.data() + 8, &channels, 4);
            return 0;
        }
        default: return kAudioHardwareUnknownPropertyError;
        }
    }
    EmulatedAudioIO& io_;
};

constexpr AudioObjectID kInputID = 40;
constexpr AudioObjectID kOutputID = 41;

EmulatedAudioDeviceConfig deviceConfig(AudioObjectID id, UInt32 in, UInt32 out, UInt32 frames, double ppm = 0) {
    EmulatedAudioDeviceConfig c;
    c.deviceID = id;
    c.inputChannels = in;
    c.outputChannels = out;
    c.bufferFrameSize = frames;
    c.inputSafetyOffset = c.outputSafetyOffset = 32;
    c.rateErrorPPM = ppm;
    return c;
}

class CAPlayThroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = AudioHardware::shared().setBackend(std::make_shared<DeviceFactsBackend>(io));
    }
    void TearDown() override { AudioHardware::shared().setBackend(previous); }

    void addDevices(UInt32 inChannels, UInt32 outChannels, UInt32 frames, double inPPM = 0, double outPPM = 0) {
        input = io.addDevice(deviceConfig(kInputID, inChannels, 0, frames, inPPM));
        output = io.addDevice(deviceConfig(kOutputID, 0, outChannels, frames, outPPM));
        ASSERT_TRUE(input && output);
    }

    VirtualClock clock;
    EmulatedAudioIO io{clock};
    std::shared_ptr<AudioHardwareBackend> previous;
    std::shared_ptr<EmulatedAudioDevice> input, output;
};

// Per output channel over the recorded cycles: the largest magnitude seen, and whether the
// channel is silent to the last bit.
struct OutputStats {
    std::vector<float> peak;
    std::vector<bool> exactlyZero;
    std::vector<std::vector<float>> samples;
    void take(const AudioBufferList& out) {
        if (peak.empty()) {
            peak.assign(out.mNumberBuffers, 0.0f);
            exactlyZero.assign(out.mNumberBuffers, true);
            samples.resize(out.mNumberBuffers);
        }
        for (UInt32 c = 0; c < out.mNumberBuffers; ++c) {
            const auto* s = static_cast<const float*>(out.mBuffers[c].mData);
            for (UInt32 i = 0; i < out.mBuffers[c].mDataByteSize / sizeof(float); ++i) {
                peak[c] = std::max(peak[c], std::abs(s[i]));
                if (s[i] != 0.0f) exactlyZero[c] = false;
                samples[c].push_back(s[i]);
            }
        }
    }
};

}  // namespace

TEST_F(CAPlayThroughTest, NinthInputChannelPlaysOnTheChosenPairOnly) {
    addDevices(12, 8, 512);
    input->setInputSignal(channelRamps(480));
    OutputStats stats;
    bool warm = false;
    output->setOutputTap([&](const AudioBufferList& out, const AudioTimeStamp&) {
        if (warm) stats.take(out);
    });

    CAPlayThrough engine(kInputID, 9, kOutputID, 6);
    ASSERT_TRUE(engine.isBuilt());
    EXPECT_EQ(engine.inToOutOffset(), 32 + 512 + 32 + 512);
    EXPECT_EQ(engine.ringCapacityFrames(), 16384u);
    ASSERT_EQ(engine.Start(), 0);
    EXPECT_TRUE(engine.IsRunning());
    clock.advance(0.5);
    warm = true;
    clock.advance(2.0);
    EXPECT_EQ(engine.Stop(), 0);
    EXPECT_FALSE(engine.IsRunning());

    ASSERT_EQ(stats.peak.size(), 8u);
    for (UInt32 c = 0; c < 8; ++c) {
        if (c == 6 || c == 7) {
            EXPECT_NEAR(stats.peak[c], channelRampPeak(8), 0.01f) << c;
        } else {
            EXPECT_TRUE(stats.exactlyZero[c]) << "output channel " << c;
        }
    }
    EXPECT_EQ(stats.samples[6], stats.samples[7]);
    EXPECT_EQ(engine.monitor().underruns.load(), 0u);
    EXPECT_EQ(engine.monitor().overruns.load(), 0u);
}

TEST_F(CAPlayThroughTest, DriftProbe) {
    addDevices(2, 2, 512, 1000, 0);
    input->setInputSignal(channelRamps(480));
    CAPlayThrough engine(kInputID, 1, kOutputID, 0);
    ASSERT_TRUE(engine.isBuilt());
    engine.Start();
    for (int s = 0; s < 60; ++s) {
        clock.advance(1.0);
        const auto& m = engine.monitor();
        if (s % 10 == 0 || s < 3)
            printf("t=%d fill=%lld rate=%.7f fetches=%llu under=%llu over=%llu realign=%llu locked=%d\n", s,
                   (long long)(m.ringEnd.load() - m.readEnd.load()), m.rate.load(), (unsigned long long)m.fetches.load(),
                   (unsigned long long)m.underruns.load(), (unsigned long long)m.overruns.load(),
                   (unsigned long long)m.realignments.load(), (int)m.locked.load());
    }
    engine.Stop();
}

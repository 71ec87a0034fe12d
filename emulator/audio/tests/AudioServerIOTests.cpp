#include <gtest/gtest.h>

#include "catalogue/StandardSelectors.h"
#include "emulator/audio/AudioServerIO.h"
#include "emulator/Emulator.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;
using namespace zelmar::emulator;
namespace cat = zelmar::catalogue;

namespace {

class AudioServerIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        emulator = Emulator::create(*Scenario::parse("FacetC"), loop->loop());
        system = emulator->systemDevices().at(0);
        other = emulator->otherDevices().at(0);
    }
    void TearDown() override {
        AudioHardware::shared().setBackend(nullptr);
        AudioHardware::shared().removeAllListeners();
        emulator.reset();
    }

    VirtualClock clock;
    std::unique_ptr<ScopedMainRunLoop> loop = std::make_unique<ScopedMainRunLoop>(clock);
    std::shared_ptr<Emulator> emulator;
    AudioObjectID system = 0, other = 0;
};

}  // namespace

// A hardware unit asking for a device brings its IO into being, with the published facts.
TEST_F(AudioServerIOTest, DevicesGetTheirIOFromThePublishedFacts) {
    auto& io = AudioServerIO::of(*emulator);
    EXPECT_EQ(io.existingDevice(system), nullptr);
    auto device = std::dynamic_pointer_cast<EmulatedAudioDevice>(AudioDeviceIORegistry::shared().get(system));
    ASSERT_TRUE(device);
    EXPECT_EQ(io.existingDevice(system), device);
    EXPECT_EQ(device->channelCount(true), 20u);
    EXPECT_EQ(device->channelCount(false), 18u);
    EXPECT_EQ(device->nominalSampleRate(), 48000.0);
    EXPECT_EQ(device->bufferFrameSize(), 512u);
    EXPECT_EQ(device->safetyOffset(true), 32u);
    EXPECT_EQ(device->config().name, "Facet C");
    // Objects that are no devices have no IO.
    EXPECT_EQ(AudioDeviceIORegistry::shared().get(kAudioObjectSystemObject), nullptr);
    EXPECT_EQ(io.device(999), nullptr);
}

// Buffer size and nominal rate changed through the plug-in reach the IO; the buffer size is
// one per device whatever scope it is asked in, and out-of-range sizes are refused.
TEST_F(AudioServerIOTest, ChangesThroughThePlugInReachTheIO) {
    auto& io = AudioServerIO::of(*emulator);
    io.setRateErrorPPM(other, 250);
    auto device = io.device(other);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->config().rateErrorPPM, 250);

    UInt32 frames = 128;
    const AudioObjectPropertyAddress input{cat::kBufferFrameSize, cat::kScopeInput, 0};
    const AudioObjectPropertyAddress global{cat::kBufferFrameSize, cat::kScopeGlobal, 0};
    ASSERT_EQ(AudioObjectSetPropertyData(other, &input, 0, nullptr, sizeof(frames), &frames), 0);
    EXPECT_EQ(device->bufferFrameSize(), 128u);
    UInt32 read = 0, size = sizeof(read);
    ASSERT_EQ(AudioObjectGetPropertyData(other, &global, 0, nullptr, &size, &read), 0);
    EXPECT_EQ(read, 128u);
    for (UInt32 bad : {0u, 8u, 8192u}) {
        EXPECT_NE(AudioObjectSetPropertyData(other, &global, 0, nullptr, sizeof(bad), &bad), 0);
        EXPECT_EQ(device->bufferFrameSize(), 128u);
    }

    Float64 rate = 96000;
    const AudioObjectPropertyAddress nominal{cat::kNominalSampleRate, cat::kScopeGlobal, 0};
    ASSERT_EQ(AudioObjectSetPropertyData(other, &nominal, 0, nullptr, sizeof(rate), &rate), 0);
    loop->loop().runUntilIdle();
    EXPECT_EQ(device->nominalSampleRate(), 96000.0);

    // A device's stream format asked in its input scope is its input stream's.
    AudioStreamBasicDescription format{};
    size = sizeof(format);
    const AudioObjectPropertyAddress streamFormat{cat::kStreamVirtualFormat, cat::kScopeInput, 0};
    ASSERT_EQ(AudioObjectGetPropertyData(other, &streamFormat, 0, nullptr, &size, &format), 0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
}

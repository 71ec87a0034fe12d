#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/AudioUnitAPI.h"

using namespace platform;

namespace {

// A device whose IO cycles the test runs by hand.
class ManualDevice final : public AudioDeviceIO {
public:
    ManualDevice(AudioObjectID id, UInt32 in, UInt32 out, Float64 rate = 48000, UInt32 frames = 64)
        : id_(id), in_(in), out_(out), rate_(rate), frames_(frames) {}

    AudioObjectID deviceID() const override { return id_; }
    UInt32 channelCount(bool input) const override { return input ? in_ : out_; }
    Float64 nominalSampleRate() const override { return rate_; }
    UInt32 bufferFrameSize() const override { return frames_; }
    OSStatus setBufferFrameSize(UInt32 frames) override {
        frames_ = frames;
        return 0;
    }
    UInt32 safetyOffset(bool) const override { return 0; }
    OSStatus startIOProc(AudioDeviceIOProc proc, void* client) override {
        proc_ = proc;
        client_ = client;
        return 0;
    }
    OSStatus stopIOProc(AudioDeviceIOProc, void*) override {
        proc_ = nullptr;
        return 0;
    }
    bool isRunning() const override { return proc_ != nullptr; }
    OSStatus currentTime(AudioTimeStamp& out) const override {
        out.mSampleTime = static_cast<Float64>(position_);
        out.mRateScalar = 1;
        return isRunning() ? 0 : kAudioHardwareNotRunningError;
    }

    // One cycle: input channel c carries c * 100 + frame index (from `position_`).
    void cycle() {
        AudioBufferListStorage in(in_, frames_ * sizeof(float)), out(out_, frames_ * sizeof(float));
        for (UInt32 c = 0; c < in_; ++c)
            for (UInt32 i = 0; i < frames_; ++i) in.channel(c)[i] = static_cast<float>(c * 100 + i + 1);
        AudioTimeStamp ts;
        ts.mSampleTime = static_cast<Float64>(position_);
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        if (proc_) proc_(id_, &ts, in_ ? in.list() : nullptr, &ts, out_ ? out.list() : nullptr, &ts, client_);
        lastOutput = std::move(out);
        position_ += frames_;
    }

    AudioBufferListStorage lastOutput;
    SInt64 position_ = 5000;

private:
    AudioObjectID id_;
    UInt32 in_, out_;
    Float64 rate_;
    UInt32 frames_;
    AudioDeviceIOProc proc_ = nullptr;
    void* client_ = nullptr;
};

const AudioComponentDescription kHAL{kAudioUnitType_Output, kAudioUnitSubType_HALOutput, kAudioUnitManufacturer_System};
const AudioComponentDescription kVari{kAudioUnitType_FormatConverter, kAudioUnitSubType_Varispeed,
                                      kAudioUnitManufacturer_System};

struct UnitDeleter {
    void operator()(AudioUnitInstance* u) const { AudioComponentInstanceDispose(u); }
};
using UnitPtr = std::unique_ptr<AudioUnitInstance, UnitDeleter>;

UnitPtr makeUnit(const AudioComponentDescription& d) {
    AudioUnit unit = nullptr;
    EXPECT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &d), &unit), 0);
    return UnitPtr(unit);
}

template <typename T>
OSStatus setProp(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, const T& v) {
    return AudioUnitSetProperty(u, id, scope, el, &v, sizeof(T));
}

class AudioUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = std::make_shared<ManualDevice>(901, 12, 0);
        output = std::make_shared<ManualDevice>(902, 0, 8);
        ASSERT_TRUE(AudioDeviceIORegistry::shared().add(input));
        ASSERT_TRUE(AudioDeviceIORegistry::shared().add(output));
    }
    void TearDown() override {
        AudioDeviceIORegistry::shared().remove(901);
        AudioDeviceIORegistry::shared().remove(902);
    }

    // An input unit on device 901 whose input callback renders into `captured`.
    struct Capture {
        AudioUnit unit = nullptr;
        AudioBufferListStorage buffers{4, 64 * sizeof(float)};
        OSStatus status = -1;
        AudioTimeStamp time;
    };
    static OSStatus captureProc(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                                UInt32 frames, AudioBufferList*) {
        auto* cap = static_cast<Capture*>(ref);
        cap->time = *ts;
        cap->status = AudioUnitRender(cap->unit, flags, ts, bus, frames, cap->buffers.list());
        return cap->status;
    }

    std::shared_ptr<ManualDevice> input, output;
};

}  // namespace

TEST_F(AudioUnitTest, InputUnitRendersTheMappedDeviceChannels) {
    UnitPtr unit = makeUnit(kHAL);
    Capture cap;
    cap.unit = unit.get();
    AudioUnit u = unit.get();
    EXPECT_EQ(setProp<UInt32>(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, 1), 0);
    EXPECT_EQ(setProp<UInt32>(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, 0), 0);
    EXPECT_EQ(setProp<AudioObjectID>(u, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, 901), 0);
    EXPECT_EQ(setProp(u, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                      AURenderCallbackStruct{&captureProc, &cap}), 0);

    AudioStreamBasicDescription device{}, client{};
    UInt32 size = sizeof(device);
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, &device, &size), 0);
    EXPECT_EQ(device.mChannelsPerFrame, 12u);
    client = device;
    client.mChannelsPerFrame = 4;
    EXPECT_EQ(setProp(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, client), 0);
    // The device side follows the device; another rate on the client side is refused.
    EXPECT_EQ(setProp(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, client), kAudioUnitErr_PropertyNotWritable);
    auto other = client;
    other.mSampleRate = 44100;
    EXPECT_EQ(setProp(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, other), kAudioUnitErr_FormatNotSupported);

    const SInt32 map[4] = {-1, 8, 8, 20};  // silence, ninth channel twice, past the device: silence
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitProperty_ChannelMap, kAudioUnitScope_Output, 1, map, sizeof(map)), 0);
    const SInt32 bad[1] = {-2};
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitProperty_ChannelMap, kAudioUnitScope_Output, 1, bad, sizeof(bad)),
              kAudioUnitErr_InvalidPropertyValue);

    EXPECT_EQ(AudioOutputUnitStart(u), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(u), 0);
    ASSERT_EQ(AudioOutputUnitStart(u), 0);
    input->cycle();
    input->cycle();
    ASSERT_EQ(cap.status, 0);
    // Time stamps start at zero by default: the second cycle is 64 frames in.
    EXPECT_EQ(cap.time.mSampleTime, 64.0);
    for (UInt32 i = 0; i < 64; ++i) {
        EXPECT_EQ(cap.buffers.channel(0)[i], 0.0f);
        EXPECT_EQ(cap.buffers.channel(1)[i], static_cast<float>(800 + i + 1));
        EXPECT_EQ(cap.buffers.channel(2)[i], static_cast<float>(800 + i + 1));
        EXPECT_EQ(cap.buffers.channel(3)[i], 0.0f);
    }
    UInt32 running = 0;
    size = sizeof(running);
    AudioUnitGetProperty(u, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size);
    EXPECT_EQ(running, 1u);
    EXPECT_EQ(AudioOutputUnitStop(u), 0);
    EXPECT_FALSE(input->isRunning());
    // Outside the input callback there is nothing to render.
    EXPECT_EQ(AudioUnitRender(u, nullptr, &cap.time, 1, 64, cap.buffers.list()), kAudioUnitErr_CannotDoInCurrentContext);
}

TEST_F(AudioUnitTest, UnknownDeviceIsRefused) {
    UnitPtr unit = makeUnit(kHAL);
    EXPECT_EQ(setProp<AudioObjectID>(unit.get(), kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, 1),
              kAudioHardwareBadDeviceError);
    UInt32 frames = 0, size = sizeof(frames);
    EXPECT_EQ(AudioUnitGetProperty(unit.get(), kAudioDevicePropertyBufferFrameSize, kAudioUnitScope_Global, 0, &frames, &size),
              kAudioHardwareBadDeviceError);
}

// A graph of a varispeed feeding an output unit: every output cycle pulls the varispeed, which
// pulls its render callback at the input rate with continuous sample times.
TEST_F(AudioUnitTest, GraphPullsTheVarispeedThroughTheOutputUnit) {
    struct Source {
        std::vector<Float64> times;
        SInt64 pulled = 0;
        static OSStatus proc(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp* ts, UInt32, UInt32 frames,
                             AudioBufferList* io) {
            auto* s = static_cast<Source*>(ref);
            s->times.push_back(ts->mSampleTime);
            for (UInt32 c = 0; c < io->mNumberBuffers; ++c) {
                auto* d = static_cast<float*>(io->mBuffers[c].mData);
                for (UInt32 i = 0; i < frames; ++i) d[i] = 0.25f;  // DC: survives resampling unchanged
            }
            s->pulled += frames;
            return 0;
        }
    } source;

    AUGraph graph = nullptr;
    ASSERT_EQ(NewAUGraph(&graph), 0);
    ASSERT_EQ(AUGraphOpen(graph), 0);
    AUNode vNode = 0, oNode = 0;
    ASSERT_EQ(AUGraphAddNode(graph, &kVari, &vNode), 0);
    ASSERT_EQ(AUGraphAddNode(graph, &kHAL, &oNode), 0);
    AudioUnit vari = nullptr, out = nullptr;
    AUGraphNodeInfo(graph, vNode, nullptr, &vari);
    AUGraphNodeInfo(graph, oNode, nullptr, &out);
    ASSERT_EQ(setProp<AudioObjectID>(out, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, 902), 0);
    setProp<UInt32>(out, kAudioOutputUnitProperty_StartTimestampsAtZero, kAudioUnitScope_Global, 0, 0);
    ASSERT_EQ(setProp(vari, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                      AURenderCallbackStruct{&Source::proc, &source}), 0);
    auto f = makeCanonicalFormat(44100, 8);
    ASSERT_EQ(setProp(vari, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, f), 0);
    f.mSampleRate = 48000;
    ASSERT_EQ(setProp(vari, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, f), 0);
    ASSERT_EQ(setProp(out, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, f), 0);
    ASSERT_EQ(AUGraphConnectNodeInput(graph, vNode, 0, oNode, 0), 0);
    ASSERT_EQ(AUGraphInitialize(graph), 0);
    EXPECT_EQ(AudioUnitSetParameter(vari, kVarispeedParam_PlaybackRate, kAudioUnitScope_Global, 0, 9.0f, 0),
              kAudioUnitErr_InvalidParameter);
    ASSERT_EQ(AudioUnitSetParameter(vari, kVarispeedParam_PlaybackRate, kAudioUnitScope_Global, 0, 1.01f, 0), 0);

    ASSERT_EQ(AUGraphStart(graph), 0);
    bool running = false;
    AUGraphIsRunning(graph, &running);
    EXPECT_TRUE(running);
    constexpr int kCycles = 400;
    for (int k = 0; k < kCycles; ++k) output->cycle();
    ASSERT_EQ(AUGraphStop(graph), 0);

    // Input consumed per output frame: rate x input rate / output rate.
    const double expected = kCycles * 64 * 1.01 * 44100.0 / 48000.0;
    EXPECT_NEAR(static_cast<double>(source.pulled), expected, 1200.0);
    ASSERT_FALSE(source.times.empty());
    EXPECT_EQ(source.times.front(), 5000.0);  // the first output time, as the device gave it
    for (size_t i = 1; i < source.times.size(); ++i) ASSERT_GT(source.times[i], source.times[i - 1]);
    // All eight channels carry the signal, settled after the converter's start.
    for (UInt32 c = 0; c < 8; ++c) EXPECT_NEAR(output->lastOutput.channel(c)[10], 0.25f, 1e-3f);

    EXPECT_EQ(AUGraphClose(graph), 0);
    EXPECT_EQ(DisposeAUGraph(graph), 0);
}

TEST_F(AudioUnitTest, MissingComponentFailsTheNode) {
    ScopedComponentWithdrawal gone(kHAL);
    EXPECT_EQ(AudioComponentFindNext(nullptr, &kHAL), nullptr);
    AUGraph graph = nullptr;
    NewAUGraph(&graph);
    AUGraphOpen(graph);
    AUNode node = 0;
    EXPECT_EQ(AUGraphAddNode(graph, &kHAL, &node), kAudioUnitErr_NoComponent);
    EXPECT_EQ(AUGraphStart(graph), kAudioUnitErr_Uninitialized);
    AUGraphInitialize(graph);
    EXPECT_EQ(AUGraphStart(graph), kAUGraphErr_OutputNodeErr);
    DisposeAUGraph(graph);
}

TEST_F(AudioUnitTest, VarispeedRefusesMismatchedChannels) {
    UnitPtr vari = makeUnit(kVari);
    auto f = makeCanonicalFormat(48000, 2);
    setProp(vari.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, f);
    f.mChannelsPerFrame = 3;
    setProp(vari.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, f);
    EXPECT_EQ(AudioUnitInitialize(vari.get()), kAudioUnitErr_FormatNotSupported);
    AudioStreamBasicDescription interleaved = f;
    interleaved.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    EXPECT_EQ(setProp(vari.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, interleaved),
              kAudioUnitErr_FormatNotSupported);
}

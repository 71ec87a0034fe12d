#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {

// Runs a varispeed of `channels` channels from `inputRate` to 48 kHz for a number of renders at a
// gliding playback rate, and keeps every output sample and the time stamps of the slices it pulled.
struct VarispeedRun {
    std::vector<std::vector<float>> output;  // per channel, every render one after the other
    std::vector<AudioTimeStamp> slices;
    std::vector<Float32> rates;  // per render
    OSStatus status = 0;
};

struct VarispeedCase {
    UInt32 channels;
    Float64 inputRate;
    std::vector<UInt32> heard;  // input channels that carry sound; the others are exact zeros
    std::vector<SInt32> map;
    UInt32 maxFrames = 4096;  // frames per slice at most
};

float heardSample(UInt32 channel, SInt64 t) {
    // Two tones per channel and a little hashed noise: nothing that resamples exactly.
    const double x = static_cast<double>(t);
    const auto noise = static_cast<float>(((static_cast<uint32_t>(t) * 2654435761u) ^ (channel * 40503u)) % 1000u) / 1e5f;
    return static_cast<float>(0.3 * std::sin(x * 0.031 * (channel + 1)) + 0.2 * std::sin(x * 0.0071)) + noise;
}

constexpr UInt32 kRenderFrames = 256;
constexpr UInt64 kFirstRenderHost = 5'000'000'000ull;

VarispeedRun runVarispeed(const VarispeedCase& c, bool withMap) {
    struct Source {
        const VarispeedCase* c;
        VarispeedRun* run;
        static OSStatus proc(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp* ts, UInt32, UInt32 frames,
                             AudioBufferList* io) {
            auto* s = static_cast<Source*>(ref);
            s->run->slices.push_back(*ts);
            for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch) {
                auto* d = static_cast<float*>(io->mBuffers[ch].mData);
                const bool heard = std::find(s->c->heard.begin(), s->c->heard.end(), ch) != s->c->heard.end();
                for (UInt32 i = 0; i < frames; ++i)
                    d[i] = heard ? heardSample(ch, static_cast<SInt64>(ts->mSampleTime) + i) : 0.0f;
            }
            return 0;
        }
    };
    VarispeedRun run;
    Source source{&c, &run};
    UnitPtr vari = makeUnit(kVari);
    auto f = makeCanonicalFormat(c.inputRate, c.channels);
    EXPECT_EQ(setProp(vari.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, f), 0);
    f.mSampleRate = 48000;
    EXPECT_EQ(setProp(vari.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, f), 0);
    EXPECT_EQ(setProp(vari.get(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                      AURenderCallbackStruct{&Source::proc, &source}),
              0);
    EXPECT_EQ(setProp(vari.get(), kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, c.maxFrames), 0);
    if (withMap) {
        EXPECT_EQ(AudioUnitSetProperty(vari.get(), kAudioOutputUnitProperty_ChannelMap, kAudioUnitScope_Output, 0,
                                       c.map.data(), static_cast<UInt32>(c.map.size() * sizeof(SInt32))),
                  0);
    }
    EXPECT_EQ(AudioUnitInitialize(vari.get()), 0);

    AudioBufferListStorage out(c.channels, kRenderFrames * sizeof(float));
    run.output.assign(c.channels, {});
    for (int k = 0; k < 200; ++k) {
        // The rate glides as a steered play-through's does, around the ratio of two clocks.
        const auto rate = static_cast<Float32>(1.001 + 0.002 * std::sin(k * 0.05));
        EXPECT_EQ(AudioUnitSetParameter(vari.get(), kVarispeedParam_PlaybackRate, kAudioUnitScope_Global, 0, rate, 0), 0);
        run.rates.push_back(rate);
        AudioTimeStamp ts;
        ts.mSampleTime = 1000.0 + k * kRenderFrames;
        ts.mHostTime = kFirstRenderHost + static_cast<UInt64>(std::llround(k * kRenderFrames * 1e9 / 48000));
        ts.mRateScalar = 1.0;
        ts.mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
        AudioUnitRenderActionFlags flags = 0;
        run.status |= AudioUnitRender(vari.get(), &flags, &ts, 0, kRenderFrames, out.list());
        for (UInt32 ch = 0; ch < c.channels; ++ch)
            run.output[ch].insert(run.output[ch].end(), out.channel(ch), out.channel(ch) + kRenderFrames);
    }
    return run;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// Channels the map silences are not resampled, and nothing else changes: with silent inputs on
// them, every output sample of a mapped varispeed is bit for bit what the varispeed gives when it
// resamples every channel (a silent channel resamples to exact zeros), whatever number of channels
// it carries, with a gliding rate and across rates.
TEST_F(AudioUnitTest, VarispeedSilencesMappedOutChannelsWithTheSameSamples) {
    std::vector<SInt32> pairOf18(18, -1);
    pairOf18[4] = 4, pairOf18[5] = 5;
    std::vector<SInt32> oneOf18(18, -1);
    oneOf18[7] = 7;
    const VarispeedCase cases[] = {
        {18, 48000, {4, 5}, pairOf18},  // the play-through's: a pair heard on an 18-channel device
        {18, 44100, {7}, oneOf18},
        {2, 48000, {1}, {-1, 1}},
        {8, 48000, {}, std::vector<SInt32>(8, -1)},  // all silent
        {4, 44100, {0, 1}, {1, 1, -1, 0}},           // channels moved and doubled
        // Slices as long as a render at most: each fills the converter's input buffer.
        {2, 48000, {0}, {0, -1}, kRenderFrames},
    };
    for (const VarispeedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.heard.size() << " heard, from "
                                        << c.inputRate << " Hz");
        const VarispeedRun all = runVarispeed(c, false);
        const VarispeedRun mapped = runVarispeed(c, true);
        ASSERT_EQ(all.status, 0);
        ASSERT_EQ(mapped.status, 0);
        for (UInt32 ch = 0; ch < c.channels; ++ch) {
            const SInt32 source = c.map[ch];
            if (source >= 0) {
                EXPECT_TRUE(sameBits(mapped.output[ch], all.output[source])) << "output channel " << ch;
            } else {
                EXPECT_TRUE(sameBits(mapped.output[ch], std::vector<float>(mapped.output[ch].size(), 0.0f)));
                EXPECT_TRUE(sameBits(all.output[ch], mapped.output[ch])) << "silent channel " << ch;
            }
        }
        for (UInt32 heard : c.heard) {
            const auto& s = all.output[heard];
            EXPECT_GT(*std::max_element(s.begin(), s.end()), 0.2f) << "channel " << heard << " is heard";
        }
        // The same slices at the same times. Each is pulled when the converter needs it: its
        // sample time is where the input is consumed at the moment its time stamp names, plus the
        // converter's short look-ahead, not a render's worth ahead of it.
        ASSERT_EQ(mapped.slices.size(), all.slices.size());
        for (size_t i = 0; i < mapped.slices.size(); ++i) {
            const AudioTimeStamp& s = mapped.slices[i];
            EXPECT_EQ(s.mSampleTime, all.slices[i].mSampleTime);
            EXPECT_EQ(s.mHostTime, all.slices[i].mHostTime);
            const double played = (static_cast<double>(s.mHostTime - kFirstRenderHost)) * 48000 / 1e9;  // output frames
            const auto render = static_cast<size_t>(played / kRenderFrames);
            double consumed = 1000;
            for (size_t k = 0; k < render; ++k) consumed += kRenderFrames * mapped.rates[k] * c.inputRate / 48000;
            consumed += (played - static_cast<double>(render * kRenderFrames)) * mapped.rates[render] * c.inputRate / 48000;
            EXPECT_GE(s.mSampleTime - consumed, -1.0) << "slice " << i;
            EXPECT_LT(s.mSampleTime - consumed, 64.0) << "slice " << i;
        }
    }
}

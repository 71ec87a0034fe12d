// Cost of the play-through's render path: one IO cycle of the input device (input unit render,
// channel map, ring store) and one of the output device (output unit pull, varispeed with its
// rate update and steering, ring fetch), per buffer of 64 and 512 frames, reported as a share of
// the buffer's duration. The devices' cycles are run directly, so nothing but the render path is timed.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"
#include "helper/PlayThrough/CAPlayThrough.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;
using namespace zelmar::emulator;
namespace cat = zelmar::catalogue;

namespace {

// A device whose IO cycles the benchmark runs on its own thread, one call per cycle. Both devices
// keep the same pace here (one cycle each per iteration), so their clocks must agree.
class SteppedDevice final : public AudioDeviceIO {
public:
    SteppedDevice(AudioObjectID id, UInt32 inputs, UInt32 outputs, UInt32 frames, double rateScalar)
        : id_(id), inputs_(inputs), outputs_(outputs), frames_(frames), rateScalar_(rateScalar),
          in_(inputs, frames * sizeof(float)), out_(outputs, frames * sizeof(float)) {
        for (UInt32 c = 0; c < inputs; ++c)
            for (UInt32 i = 0; i < frames; ++i) in_.channel(c)[i] = 0.25f * static_cast<float>(i % 97) / 97.0f;
    }

    AudioObjectID deviceID() const override { return id_; }
    UInt32 channelCount(bool input) const override { return input ? inputs_ : outputs_; }
    Float64 nominalSampleRate() const override { return 48000; }
    UInt32 bufferFrameSize() const override { return frames_; }
    OSStatus setBufferFrameSize(UInt32) override { return kAudioHardwareIllegalOperationError; }
    UInt32 safetyOffset(bool) const override { return 32; }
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
        out = stamp(position_);
        return 0;
    }

    void cycle() {
        position_ += frames_;
        const AudioTimeStamp t = stamp(position_);
        if (outputs_) platform::silenceBufferList(*out_.list());
        if (proc_) proc_(id_, &t, inputs_ ? in_.list() : nullptr, &t, outputs_ ? out_.list() : nullptr, &t, client_);
    }

private:
    // Host time runs with the device's clock, as if its cycles came on time.
    AudioTimeStamp stamp(SInt64 position) const {
        AudioTimeStamp t;
        t.mSampleTime = static_cast<Float64>(position);
        t.mHostTime = static_cast<UInt64>(static_cast<double>(position) * 1e9 / (48000 * rateScalar_));
        t.mRateScalar = rateScalar_;
        t.mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
        return t;
    }

    AudioObjectID id_;
    UInt32 inputs_, outputs_, frames_;
    double rateScalar_;
    AudioBufferListStorage in_, out_;
    SInt64 position_ = 0;
    AudioDeviceIOProc proc_ = nullptr;
    void* client_ = nullptr;
};

void renderPath(benchmark::State& state) {
    const auto frames = static_cast<UInt32>(state.range(0));
    const auto outputChannels = static_cast<UInt32>(state.range(1));
    VirtualClock clock;
    ScopedMainRunLoop loop(clock);
    auto emulator = Emulator::create(*Scenario::parse("none;noother"), loop.loop());
    emulator->log().setEnabled(false);

    // Two devices of the plug-in, their buffer size set, their IO stepped here.
    const AudioObjectID ids[2] = {emulator->addOtherDevice("In"), emulator->addOtherDevice("Out")};
    for (size_t k = 0; k < 2; ++k) {
        const UInt32 channels = k == 0 ? 2 : outputChannels;
        Bytes layout(24, 0);
        const UInt32 one = 1;
        std::memcpy(layout.data(), &one, 4);
        std::memcpy(layout.data() + 8, &channels, 4);
        emulator->changeFromUnit(ids[k], {cat::kStreamConfiguration, k == 0 ? cat::kScopeInput : cat::kScopeOutput, 0},
                                 EmulatedValue::bytes(layout));
        const AudioObjectPropertyAddress size{cat::kBufferFrameSize, cat::kScopeGlobal, 0};
        AudioObjectSetPropertyData(ids[k], &size, 0, nullptr, sizeof(frames), &frames);
    }
    auto input = std::make_shared<SteppedDevice>(ids[0], 2, 0, frames, 1.0);
    auto output = std::make_shared<SteppedDevice>(ids[1], 0, outputChannels, frames, 1.0);
    AudioDeviceIORegistry::shared().add(input);
    AudioDeviceIORegistry::shared().add(output);
    {
        CAPlayThrough engine(ids[0], 1, ids[1], 0);
        if (!engine.isBuilt() || engine.Start() != 0) {
            state.SkipWithError("the play-through could not be built");
        } else {
            // Warm up past the start-up silence so that the timed cycles carry audio.
            for (int i = 0; i < 64; ++i) {
                input->cycle();
                output->cycle();
            }
            for (auto _ : state) {
                input->cycle();
                output->cycle();
            }
            engine.Stop();
            const double bufferSeconds = frames / 48000.0;
            state.counters["share_of_buffer_%"] =
                benchmark::Counter(bufferSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
            state.counters["underruns"] = static_cast<double>(engine.monitor().underruns.load());
        }
    }
    AudioDeviceIORegistry::shared().remove(ids[0]);
    AudioDeviceIORegistry::shared().remove(ids[1]);
    AudioHardware::shared().setBackend(nullptr);
}

}  // namespace

// Frames per buffer, output channels (a pair; the system device of the larger model has 18).
BENCHMARK(renderPath)->ArgsProduct({{64, 512}, {2, 18}})->Unit(benchmark::kMicrosecond);

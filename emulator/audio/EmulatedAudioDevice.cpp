/*
 * Runs a device's IO cycles on a serial queue, timed from a start point and the length of a frame
 * in nanoseconds. The first IO proc to start begins a run and the last to stop ends it; in
 * between, each cycle schedules the next. Procs, signal, tap and buffers are changed through sync
 * on that queue, so a change falls between cycles. A new buffer size keeps the run's sample
 * position, while a new nominal rate begins a new run at sample time 0.
 */
#include "emulator/audio/EmulatedAudioDevice.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace zelmar::emulator {

using platform::AudioBufferListStorage;
using platform::Duration;

namespace {

uint64_t threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

// config_ is declared before the atomics and so is filled first, which lets their initialisers
// read it. A buffer size of 8 becomes 16, one of 8192 becomes 4096, and a rate not above zero
// becomes 48000.
EmulatedAudioDevice::EmulatedAudioDevice(EmulatedAudioDeviceConfig config, platform::Clock& clock)
    : config_(std::move(config)),
      clock_(clock),
      bufferFrames_(std::clamp(config_.bufferFrameSize, kMinimumBufferFrames, kMaximumBufferFrames)),
      nominalRate_(config_.nominalSampleRate > 0 ? config_.nominalSampleRate : 48000.0) {
    ioQueue_ = std::make_unique<platform::SerialQueue>("emulated-audio-io." + std::to_string(config_.deviceID), clock_);
    ioQueue_->sync([this] { allocateBuffers(); });
}

EmulatedAudioDevice::~EmulatedAudioDevice() {
    ioQueue_->sync([this] {
        procCount_ = 0;
        stopCycles();
    });
    ioQueue_.reset();
}

void EmulatedAudioDevice::allocateBuffers() {
    const UInt32 bytes = bufferFrames_.load() * sizeof(float);
    input_ = AudioBufferListStorage(config_.inputChannels, bytes);
    output_ = AudioBufferListStorage(config_.outputChannels, bytes);
}

void EmulatedAudioDevice::setInputSignal(InputSignal signal) {
    ioQueue_->sync([&] { signal_ = std::move(signal); });
}

void EmulatedAudioDevice::setOutputTap(OutputTap tap) {
    ioQueue_->sync([&] { tap_ = std::move(tap); });
}

bool EmulatedAudioDevice::setRateErrorPPM(double ppm) {
    // The frame length is worked out once, when a run starts, so a change in mid-run is refused.
    // The limit keeps the error below 10 percent either way, and with it the actual rate above
    // zero.
    if (isRunning() || !std::isfinite(ppm) || std::abs(ppm) >= 1e5) return false;
    config_.rateErrorPPM = ppm;
    return true;
}

OSStatus EmulatedAudioDevice::setBufferFrameSize(UInt32 frames) {
    if (frames < kMinimumBufferFrames || frames > kMaximumBufferFrames) return platform::kAudio_ParamError;
    ioQueue_->sync([&] {
        if (frames == bufferFrames_.load()) return;
        bufferFrames_.store(frames, std::memory_order_release);
        allocateBuffers();
        if (isRunning()) {
            // The pending cycle was timed for the old size. The new one counts from the frames
            // already played: at position 1024, a change from 512 to 256 moves the next cycle from
            // 1536 to 1280.
            if (nextCycle_) nextCycle_->cancel();
            scheduleNextCycle();
        }
    });
    return 0;
}

OSStatus EmulatedAudioDevice::setNominalSampleRate(Float64 rate) {
    if (!std::isfinite(rate) || rate < 8000 || rate > 384000) return platform::kAudio_ParamError;
    ioQueue_->sync([&] {
        if (rate == nominalRate_.load()) return;
        const bool wasRunning = isRunning();
        if (wasRunning) stopCycles();
        nominalRate_.store(rate, std::memory_order_release);
        if (wasRunning) startCycles();
    });
    return 0;
}

OSStatus EmulatedAudioDevice::startIOProc(platform::AudioDeviceIOProc proc, void* clientData) {
    if (proc == nullptr) return platform::kAudio_ParamError;
    OSStatus status = 0;
    ioQueue_->sync([&] {
        // A pair of proc and client is held once: starting it again answers 0 and changes nothing.
        // The same proc with another client takes its own slot.
        for (size_t i = 0; i < procCount_; ++i)
            if (procs_[i].proc == proc && procs_[i].client == clientData) return;
        if (procCount_ == kMaxIOProcs) {
            status = platform::kAudioHardwareIllegalOperationError;
            return;
        }
        procs_[procCount_++] = {proc, clientData};
        if (procCount_ == 1) startCycles();
    });
    return status;
}

OSStatus EmulatedAudioDevice::stopIOProc(platform::AudioDeviceIOProc proc, void* clientData) {
    // Runs on the IO queue, so no cycle is in flight once this returns.
    ioQueue_->sync([&] {
        auto end = std::remove_if(procs_.begin(), procs_.begin() + static_cast<long>(procCount_),
                                  [&](const IOProcEntry& e) { return e.proc == proc && e.client == clientData; });
        const size_t remaining = static_cast<size_t>(end - procs_.begin());
        if (remaining == procCount_) return;
        std::fill(end, procs_.begin() + static_cast<long>(procCount_), IOProcEntry{});
        procCount_ = remaining;
        if (procCount_ == 0) stopCycles();
    });
    return 0;
}

void EmulatedAudioDevice::startCycles() {
    framesSinceStart_ = 0;
    startHostNs_.store(clock_.now().count(), std::memory_order_relaxed);
    // At a nominal 48000 Hz with an error of +100 ppm the actual rate is 48004.8 Hz, and a frame
    // lasts about 20831.25 ns instead of 20833.33. running_ is stored last, with release, so a
    // thread that sees it true also sees the start time and frame length.
    nsPerFrame_.store(1e9 / actualRate(), std::memory_order_relaxed);
    rateScalar_.store(1.0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    scheduleNextCycle();
}

void EmulatedAudioDevice::stopCycles() {
    running_.store(false, std::memory_order_release);
    if (nextCycle_) nextCycle_->cancel();
    nextCycle_.reset();
}

platform::TimePoint EmulatedAudioDevice::hostTimeForSampleTime(Float64 sampleTime) const {
    const double ns = static_cast<double>(startHostNs_.load(std::memory_order_relaxed)) +
                      sampleTime * nsPerFrame_.load(std::memory_order_relaxed);
    return platform::TimePoint(static_cast<int64_t>(std::llround(ns)));
}

void EmulatedAudioDevice::scheduleNextCycle() {
    // The deadline is counted from the start of the run, not from the previous cycle, so lateness
    // does not add up. At 48000 Hz and 512 frames, cycles fall due about 10.67, 21.33 and 32 ms
    // after the start; one already overdue gets a zero delay.
    const SInt64 position = framesSinceStart_ + bufferFrames_.load(std::memory_order_relaxed);
    const Duration delay = std::max(Duration::zero(), hostTimeForSampleTime(static_cast<Float64>(position)) - clock_.now());
    nextCycle_ = ioQueue_->after(delay, [this] { runCycle(); });
}

void EmulatedAudioDevice::runCycle() {
    if (!isRunning()) return;
    const UInt32 frames = bufferFrames_.load(std::memory_order_relaxed);
    framesSinceStart_ += frames;
    const SInt64 position = framesSinceStart_;
    const platform::TimePoint now = clock_.now();

    // The clock's rate as seen from the host: frames played over the host time they took.
    const double elapsedNs = static_cast<double>(now.count() - startHostNs_.load(std::memory_order_relaxed));
    // On a clock 100 ppm fast, 48000 frames take about 0.9999 s of host time, so the scalar comes
    // to about 1.0001. The check avoids a division by zero when no host time has passed.
    if (elapsedNs > 0)
        rateScalar_.store((static_cast<double>(position) / nominalSampleRate()) / (elapsedNs * 1e-9),
                          std::memory_order_relaxed);

    const auto stamp = [&](Float64 sampleTime) {
        AudioTimeStamp ts;
        ts.mSampleTime = sampleTime;
        ts.mHostTime = static_cast<platform::UInt64>(std::max<int64_t>(0, hostTimeForSampleTime(sampleTime).count()));
        ts.mRateScalar = rateScalar_.load(std::memory_order_relaxed);
        ts.mFlags = platform::kAudioTimeStampSampleHostTimeValid | platform::kAudioTimeStampRateScalarValid;
        return ts;
    };
    const AudioTimeStamp nowStamp = stamp(static_cast<Float64>(position));
    // May be negative early in a run: at position 512 with 512 frames and an offset of 64, the
    // input starts at sample -64.
    const Float64 inputStart = static_cast<Float64>(position - frames - config_.inputSafetyOffset);
    const AudioTimeStamp inputTime = stamp(inputStart);
    const AudioTimeStamp outputTime = stamp(static_cast<Float64>(position + config_.outputSafetyOffset));

    input_.resetSizes();
    output_.resetSizes();
    if (signal_) {
        const auto first = static_cast<SInt64>(inputStart);
        for (UInt32 c = 0; c < config_.inputChannels; ++c) {
            float* samples = input_.channel(c);
            for (UInt32 i = 0; i < frames; ++i) samples[i] = signal_(c, first + i);
        }
    } else {
        platform::silenceBufferList(*input_.list());
    }
    // The procs of a cycle share this one buffer. It is zeroed once, before the first of them, so
    // a later proc finds what the earlier ones wrote.
    platform::silenceBufferList(*output_.list());

    const AudioBufferList* inputList = config_.inputChannels ? input_.list() : nullptr;
    AudioBufferList* outputList = config_.outputChannels ? output_.list() : nullptr;
    // Read once, so that a switch during the cycle cannot leave a measurement with an end but no
    // beginning.
    const bool timed = timesClients_.load(std::memory_order_relaxed);
    const uint64_t before = timed ? threadCpuNanoseconds() : 0;
    for (size_t i = 0; i < procCount_; ++i) {
        procs_[i].proc(config_.deviceID, &nowStamp, inputList, inputList ? &inputTime : nullptr, outputList,
                       outputList ? &outputTime : nullptr, procs_[i].client);
    }
    if (timed) {
        clientNs_.fetch_add(threadCpuNanoseconds() - before, std::memory_order_relaxed);
        timedCycles_.fetch_add(1, std::memory_order_relaxed);
    }
    if (tap_ && outputList) tap_(*outputList, outputTime);
    cycles_.fetch_add(1, std::memory_order_release);
    if (isRunning()) scheduleNextCycle();
}

OSStatus EmulatedAudioDevice::currentTime(AudioTimeStamp& out) const {
    if (!isRunning()) return platform::kAudioHardwareNotRunningError;
    const SInt64 now = clock_.now().count();
    out.mHostTime = static_cast<platform::UInt64>(std::max<SInt64>(0, now));
    // The inverse of hostTimeForSampleTime: 1 ms after the start at an exact 48000 Hz gives 48
    // frames.
    out.mSampleTime = static_cast<double>(now - startHostNs_.load(std::memory_order_relaxed)) /
                      nsPerFrame_.load(std::memory_order_relaxed);
    out.mRateScalar = rateScalar_.load(std::memory_order_relaxed);
    out.mFlags = platform::kAudioTimeStampSampleHostTimeValid | platform::kAudioTimeStampRateScalarValid;
    return 0;
}

}  // namespace zelmar::emulator

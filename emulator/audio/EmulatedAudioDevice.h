#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/AudioDeviceIO.h"
#include "platform/runloop/SerialQueue.h"

namespace zelmar::emulator {

using platform::AudioBufferList;
using platform::AudioObjectID;
using platform::AudioTimeStamp;
using platform::Float64;
using platform::OSStatus;
using platform::SInt64;
using platform::UInt32;

// The facts of one emulated device's IO.
struct EmulatedAudioDeviceConfig {
    AudioObjectID deviceID = 0;
    std::string name;
    UInt32 inputChannels = 0;
    UInt32 outputChannels = 0;
    Float64 nominalSampleRate = 48000;
    UInt32 bufferFrameSize = 512;
    UInt32 inputSafetyOffset = 0;
    UInt32 outputSafetyOffset = 0;
    // How far the device's own clock is off its nominal rate, in parts per million (+: fast).
    double rateErrorPPM = 0;
};

// The input a device captures: the sample of a 0-based channel at a device sample time.
using InputSignal = std::function<float(UInt32 channel, SInt64 sampleTime)>;
// Sees every output buffer the device plays, on the device's IO thread.
using OutputTap = std::function<void(const AudioBufferList& output, const AudioTimeStamp& outputTime)>;

// One emulated audio device's IO: it runs its IO cycle on its own thread, on its own clock. The
// clock runs at the nominal rate off by the configured error against the platform clock, so two
// devices drift against each other as real ones do. Every cycle it captures a buffer of input
// from the chosen signal, calls every started IO proc with that input and a zeroed output
// buffer, and hands the output to the tap.
//
// Timing of cycle k of a run (device sample position P = frames since start, after the cycle's
// buffer): it fires at host time start + P / actual rate; its input covers the sample times
// [P - buffer - input safety offset, ...) and its output the sample times [P + output safety
// offset, ...). The rate scalar of the time stamps is measured from the cycles' host times.
class EmulatedAudioDevice final : public platform::AudioDeviceIO {
public:
    static constexpr UInt32 kMinimumBufferFrames = 16;
    static constexpr UInt32 kMaximumBufferFrames = 4096;
    static constexpr size_t kMaxIOProcs = 8;

    EmulatedAudioDevice(EmulatedAudioDeviceConfig config, platform::Clock& clock);
    ~EmulatedAudioDevice() override;

    const EmulatedAudioDeviceConfig& config() const { return config_; }
    // The chosen input; without one the device captures silence. Not while running.
    void setInputSignal(InputSignal signal);
    void setOutputTap(OutputTap tap);
    // Changes the clock error; answers false (and changes nothing) while running.
    bool setRateErrorPPM(double ppm);
    // A new nominal rate (the device was switched to another rate). A running device restarts its
    // clock at the next cycle, as a real one does after a rate change.
    OSStatus setNominalSampleRate(Float64 rate);

    // Completed IO cycles since the device was created.
    uint64_t cycleCount() const { return cycles_.load(std::memory_order_acquire); }
    // Measures the CPU time the IO procs take in each cycle (on the IO thread's own CPU clock,
    // so time the thread spends preempted does not count): for figures of the render path.
    void setTimesClients(bool on) { timesClients_.store(on, std::memory_order_relaxed); }
    // CPU time the IO procs took, and the cycles it was measured over, since timing was switched on.
    uint64_t clientCpuNanoseconds() const { return clientNs_.load(std::memory_order_relaxed); }
    uint64_t timedCycles() const { return timedCycles_.load(std::memory_order_relaxed); }
    // The host time (platform clock) at which a device sample time of the current run falls.
    platform::TimePoint hostTimeForSampleTime(Float64 sampleTime) const;

    // AudioDeviceIO
    AudioObjectID deviceID() const override { return config_.deviceID; }
    UInt32 channelCount(bool input) const override { return input ? config_.inputChannels : config_.outputChannels; }
    Float64 nominalSampleRate() const override { return nominalRate_.load(std::memory_order_acquire); }
    UInt32 bufferFrameSize() const override { return bufferFrames_.load(std::memory_order_acquire); }
    OSStatus setBufferFrameSize(UInt32 frames) override;
    UInt32 safetyOffset(bool input) const override {
        return input ? config_.inputSafetyOffset : config_.outputSafetyOffset;
    }
    OSStatus startIOProc(platform::AudioDeviceIOProc proc, void* clientData) override;
    OSStatus stopIOProc(platform::AudioDeviceIOProc proc, void* clientData) override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    OSStatus currentTime(AudioTimeStamp& out) const override;

private:
    struct IOProcEntry {
        platform::AudioDeviceIOProc proc = nullptr;
        void* client = nullptr;
    };

    void startCycles();
    void stopCycles();
    void scheduleNextCycle();
    void runCycle();
    void allocateBuffers();
    double actualRate() const { return nominalSampleRate() * (1.0 + config_.rateErrorPPM * 1e-6); }

    EmulatedAudioDeviceConfig config_;
    platform::Clock& clock_;
    std::atomic<UInt32> bufferFrames_;
    std::atomic<Float64> nominalRate_;

    // IO-thread state (changed only on the IO queue).
    std::array<IOProcEntry, kMaxIOProcs> procs_{};
    size_t procCount_ = 0;
    InputSignal signal_;
    OutputTap tap_;
    platform::AudioBufferListStorage input_;
    platform::AudioBufferListStorage output_;
    platform::TimerHandle nextCycle_;
    SInt64 framesSinceStart_ = 0;
    // Host time of the run's sample time 0 and how long a frame lasts on the device's clock: set
    // before the run is marked running, read by any thread while it runs.
    std::atomic<SInt64> startHostNs_{0};
    std::atomic<double> nsPerFrame_{0};
    std::atomic<double> rateScalar_{1.0};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<bool> timesClients_{false};
    std::atomic<uint64_t> clientNs_{0};
    std::atomic<uint64_t> timedCycles_{0};

    // Last, so it stops before the state above goes.
    std::unique_ptr<platform::SerialQueue> ioQueue_;
};

}  // namespace zelmar::emulator

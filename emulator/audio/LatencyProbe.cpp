#include "emulator/audio/LatencyProbe.h"

#include <algorithm>
#include <cmath>

namespace zelmar::emulator {

using platform::toSeconds;

LatencyProbe::LatencyProbe(std::shared_ptr<EmulatedAudioDevice> input, std::shared_ptr<EmulatedAudioDevice> output,
                           UInt32 channel)
    : input_(std::move(input)), output_(std::move(output)), channel_(channel) {}

void LatencyProbe::take(const AudioBufferList& out, const AudioTimeStamp& time) {
    if (channel_ >= out.mNumberBuffers) return;
    const auto* s = static_cast<const float*>(out.mBuffers[channel_].mData);
    const UInt32 frames = out.mBuffers[channel_].mDataByteSize / sizeof(float);
    // The ramp restarts every kPeriod frames of the input clock.
    const double start = toSeconds(input_->hostTimeForSampleTime(0));
    const double secondsPerFrame =
        (toSeconds(input_->hostTimeForSampleTime(kPeriod)) - start) / kPeriod;
    std::lock_guard lock(mutex_);
    for (UInt32 i = 0; i + 1 < frames; i += 32) {
        // Away from silence and from the ramp's wrap (where the resampled ramp rings), the value
        // names the captured frame.
        if (s[i] < 0.01f || s[i] > 0.99f || std::abs(s[i + 1] - s[i]) > 1e-3f) continue;
        const double phase = static_cast<double>(s[i]) * kPeriod;
        const double playedAt = toSeconds(output_->hostTimeForSampleTime(time.mSampleTime + i));
        // The latest capture of that phase before the sample was played.
        const double inputNow = (playedAt - start) / secondsPerFrame;
        const double captureFrame = phase + std::floor((inputNow - phase) / kPeriod) * kPeriod;
        const double delay = playedAt - toSeconds(input_->hostTimeForSampleTime(captureFrame));
        if (delay < 0 || delay > 1.0) continue;
        min_ = count_ ? std::min(min_, delay) : delay;
        max_ = count_ ? std::max(max_, delay) : delay;
        sum_ += delay;
        ++count_;
    }
}

LatencyProbe::Spread LatencyProbe::spread() const {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return {};
    return {min_, sum_ / static_cast<double>(count_), max_, count_};
}

void LatencyProbe::reset() {
    std::lock_guard lock(mutex_);
    min_ = max_ = sum_ = 0;
    count_ = 0;
}

}  // namespace zelmar::emulator

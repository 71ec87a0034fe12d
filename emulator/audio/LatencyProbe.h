#pragma once

#include <memory>
#include <mutex>

#include "emulator/audio/EmulatedAudioDevice.h"

namespace zelmar::emulator {

// Measures capture-to-play latency between two emulated devices. The input device captures
// timeRamp(kPeriod) (see InputSignals.h); the probe reads the played ramp on one output channel,
// tells from each value which captured frame it came from, and keeps the spread of the delay
// between that frame's capture and its playing, in seconds.
class LatencyProbe {
public:
    static constexpr UInt32 kPeriod = 1u << 20;

    LatencyProbe(std::shared_ptr<EmulatedAudioDevice> input, std::shared_ptr<EmulatedAudioDevice> output,
                 UInt32 channel);

    // Takes one played buffer; on the output device's IO thread (its output tap).
    void take(const AudioBufferList& out, const AudioTimeStamp& time);

    struct Spread {
        double min = 0, mean = 0, max = 0;  // seconds
        uint64_t samples = 0;
    };
    // What was measured since the last reset (no samples: nothing heard yet).
    Spread spread() const;
    void reset();

private:
    std::shared_ptr<EmulatedAudioDevice> input_, output_;
    UInt32 channel_;
    mutable std::mutex mutex_;
    double min_ = 0, max_ = 0, sum_ = 0;
    uint64_t count_ = 0;
};

}  // namespace zelmar::emulator

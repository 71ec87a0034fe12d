/*
 * Builds input signals as small functions of channel and sample time that hold no changing state,
 * so the same frame gives the same sample whenever it is asked for.
 */
#include "emulator/audio/InputSignals.h"

#include <cmath>
#include <numbers>

namespace zelmar::emulator {

float channelRampPeak(UInt32 channel) { return static_cast<float>(channel + 1) / 64.0f; }

InputSignal channelRamps(UInt32 periodFrames) {
    const SInt64 period = std::max<UInt32>(periodFrames, 2);
    return [period](UInt32 channel, SInt64 t) {
        SInt64 phase = t % period;
        // The remainder of a negative time is negative or zero: with a period of 480, time -64
        // gives -64, which becomes phase 416.
        if (phase < 0) phase += period;
        const double half = static_cast<double>(period) / 2.0;
        // With a period of 480, phases 120 and 360 both give 0.5, which puts channel 0 at 1/128.
        const double shape = phase < half ? phase / half : (period - phase) / half;
        return static_cast<float>(shape * channelRampPeak(channel));
    };
}

InputSignal channelTones(Float64 sampleRate, Float64 baseHz) {
    return [sampleRate, baseHz](UInt32 channel, SInt64 t) {
        const double f = (channel + 1) * baseHz;
        return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(t) / sampleRate));
    };
}

InputSignal timeRamp(UInt32 periodFrames) {
    const SInt64 period = std::max<UInt32>(periodFrames, 2);
    return [period](UInt32, SInt64 t) {
        SInt64 phase = t % period;
        if (phase < 0) phase += period;
        return static_cast<float>(static_cast<double>(phase) / static_cast<double>(period));
    };
}

}  // namespace zelmar::emulator

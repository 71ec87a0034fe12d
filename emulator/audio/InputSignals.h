#pragma once

#include "emulator/audio/EmulatedAudioDevice.h"

namespace zelmar::emulator {

// Input signals that tests and demos choose, each distinct per channel so that the channel a
// sample came from can be told from its value.

// A ramp up and down (a triangle) of `periodFrames` frames, from 0 to a peak of
// (channel + 1) / 64: channel 0 peaks at 1/64, channel 8 (the ninth) at 9/64.
InputSignal channelRamps(UInt32 periodFrames = 480);
// The peak of channelRamps for a 0-based channel.
float channelRampPeak(UInt32 channel);

// A sine tone per channel: channel c at (c + 1) x `baseHz`, amplitude 0.5.
InputSignal channelTones(Float64 sampleRate, Float64 baseHz = 100);

// A rising ramp that encodes the sample time itself: value = (t mod period) / period, with a
// long period, so a played sample tells which captured frame it came from (latency).
InputSignal timeRamp(UInt32 periodFrames = 1u << 20);

}  // namespace zelmar::emulator

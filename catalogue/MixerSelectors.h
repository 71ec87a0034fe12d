#pragma once

// The plug-in's custom selectors of the mixer inputs and the monitor outputs.

#include <cstdint>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar::catalogue {

using platform::fourCC;

// ---- Mixer and monitor settings --------------------------------------------------------------
inline constexpr uint32_t kMixerFader = fourCC("ZFMl");  // Float64 dB, mixer element
inline constexpr uint32_t kMixerPan = fourCC("ZFMp");    // Float64 -64..64, mixer element
inline constexpr uint32_t kMixerMute = fourCC("ZFMm");   // switch, mixer element
inline constexpr uint32_t kMonitorLevel = fourCC("ZFl3");  // UInt32 attenuation, monitor element
inline constexpr uint32_t kMonitorRange = fourCC("ZFor");  // range (dB)
inline constexpr uint32_t kMonitorMute = fourCC("ZFm1");
inline constexpr uint32_t kMonitorDim = fourCC("ZFm4");
inline constexpr uint32_t kMonitorSum = fourCC("ZFm5");

}  // namespace zelmar::catalogue

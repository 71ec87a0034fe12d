#pragma once

// The plug-in's custom selectors of the input and output channels.

#include <cstdint>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar::catalogue {

using platform::fourCC;

// ---- Channel settings ------------------------------------------------------------------------
inline constexpr uint32_t kChannelType = fourCC("ZFC3");      // 0 digital, 1 analog, 3 playback
inline constexpr uint32_t kChannelName = fourCC("ZMen");      // text
inline constexpr uint32_t kBottomLabel = fourCC("ZFML");      // glob, channel element: text
inline constexpr uint32_t kInputGain = fourCC("ZFmg");        // UInt32 gain units
inline constexpr uint32_t kInputGainRange = fourCC("ZFgr");   // range
inline constexpr uint32_t kPhantomPower = fourCC("ZFph");
inline constexpr uint32_t kPhaseInvert = fourCC("ZFre");
inline constexpr uint32_t kHighPassFilter = fourCC("ZFhf");
inline constexpr uint32_t kInsertEnable = fourCC("ZFir");
inline constexpr uint32_t kGroup = fourCC("ZFgp");
inline constexpr uint32_t kSoftLimit = fourCC("ZFsl");        // triple
inline constexpr uint32_t kSoftLimitIDs = fourCC("ZFsM");
inline constexpr uint32_t kSoftLimitNames = fourCC("ZFsN");
inline constexpr uint32_t kDigitalRefLevel = fourCC("ZFdr");  // triple
inline constexpr uint32_t kDigitalRefLevelIDs = fourCC("ZFdS");
inline constexpr uint32_t kDigitalRefLevelNames = fourCC("ZFdT");
inline constexpr uint32_t kOpticalIsSPDIF = fourCC("ZFof");
inline constexpr uint32_t kIsGuitarChannel = fourCC("ZFC2");
inline constexpr uint32_t kTrim = fourCC("ZFtr");             // Float64 dB
inline constexpr uint32_t kTrimRange = fourCC("ZFtv");        // range
inline constexpr uint32_t kModuleIndex = fourCC("Zmid");
inline constexpr uint32_t kMixerInputEnabled = fourCC("ZFMv");  // glob, channel element
inline constexpr uint32_t kStereoLink = fourCC("ZFMc");       // glob, channel element
inline constexpr uint32_t kSolo = fourCC("ZFMs");             // glob, channel element
inline constexpr uint32_t kSoloSafe = fourCC("ZFs4");         // glob, channel element
inline constexpr uint32_t kUnityGain = fourCC("ZFC1");        // outputs that have the switch

}  // namespace zelmar::catalogue

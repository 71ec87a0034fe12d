#pragma once

// The element rules of the plug-in's properties: unit, mixer, monitor and switch elements, and the
// codes and layouts carried in their values.

#include <cstddef>
#include <cstdint>

namespace zelmar::catalogue {

// ---- Element rules ---------------------------------------------------------------------------
// A unit's setting lies on its parent device, with the unit's top byte in the element.
constexpr uint32_t subDeviceElement(uint32_t unitID, uint32_t element) {
    return (unitID & 0xFF000000u) | (element & 0x00FFFFFFu);
}
constexpr uint32_t unitByte(uint32_t element) { return element & 0xFF000000u; }
constexpr uint32_t localElement(uint32_t element) { return element & 0x00FFFFFFu; }
// One input of one mix: mix 0 is the main mix.
constexpr uint32_t mixerElement(uint32_t mix, uint32_t channel) { return ((mix & 0xFu) << 16) | channel; }
// A whole mix (the pre-fader switch).
constexpr uint32_t mixElement(uint32_t mix) { return (mix << 16) & 0xF0000u; }
// The source of an output pair: outputs 1-2 -> 16, 3-4 -> 17, ...
constexpr uint32_t outputPairElement(uint32_t outputChannel) { return 16 + (outputChannel - 1) / 2; }

inline constexpr uint32_t kMasterInputElement = 0x2000;  // the master input channel
inline constexpr uint32_t kBlankChannelElement = 0;

// Monitor elements ("ZFl3", "ZFor", "ZFm1", "ZFm4", "ZFm5") and destinations ("ZFrO" outp).
enum MonitorElement : uint32_t { kMonitorMain = 1, kMonitorHP1 = 2, kMonitorHP2 = 3 };
enum MonitorDestination : uint32_t { kDestinationMain = 1, kDestinationAlt = 2, kDestinationHP1 = 3, kDestinationHP2 = 4 };

// Elements of "ZFDs".
enum DeviceSwitchElement : uint32_t {
    kSpeakerSetElement = 3,       // on a unit: speaker set mask 1..7
    kTalkBackElement = 6,         // talkback on
    kControlFocusElement = 9,     // knob focus position, kNoControlFocus for none
    kRemoteReferenceElement = 13, // remote reference level (attenuation)
};
inline constexpr uint32_t kNoControlFocus = 0xFFFFFFFFu;

// The main output mode ("ZFog" unit element 1): modes 2 and 3 feed two and three speaker sets (the
// main speakers on outputs 1-2, alternate set 1 on 3-4, alternate set 2 on 5-6); any other mode none.
constexpr uint32_t speakerSetsFed(uint32_t mainOutMode) { return mainOutMode == 2 || mainOutMode == 3 ? mainOutMode : 0; }

// Remote assignments: "ZFrb" elements 0..8; front-panel assignments: "ZFL8" elements 1..4.
inline constexpr uint32_t kRemoteAssignmentCount = 9;
inline constexpr uint32_t kRemoteFunctionCount = 39;
inline constexpr uint32_t kFrontPanelFunctionCount = 23;

// Writing this code to a unit's "Zfln" while the unit is offline makes the system forget it.
inline constexpr uint32_t kOfflineUnitDeleteCode = 0x64656C55;  // "delU"

// "ZFC3" channel type codes.
enum ChannelTypeCode : uint32_t { kChannelDigital = 0, kChannelAnalog = 1, kChannelPlayback = 3 };

// Status of one firmware part during an update ("ZFFU" u(k), first 4 bytes).
enum class ZelmarProgressStatus : uint32_t { Idle = 0, InProgress = 1, Done = 2, Failed = 3, Invalid = 4 };

// Meter block "ZFmD": header of three 16-bit counts and 8 unread bytes, then 16-bit words.
inline constexpr size_t kMeterHeaderSize = 14;
inline constexpr uint16_t kMeterLevelMask = 0x3FFF;
inline constexpr uint16_t kMeterOverBit = 0x8000;

}  // namespace zelmar::catalogue

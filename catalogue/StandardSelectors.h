/*
 * Gives the audio server's own four-character codes short names in this namespace, so that they
 * can be used beside the custom selectors. Selectors, class codes and scopes are all plain
 * uint32_t, so the compiler does not notice when one kind is passed for another.
 */
#pragma once

// The standard selectors, classes and scopes of the audio server that the plug-in answers.

#include <cstdint>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar::catalogue {

using platform::fourCC;

// ---- Standard selectors and classes ----------------------------------------------------------
inline constexpr uint32_t kOwnedObjects = platform::kAudioObjectPropertyOwnedObjects;
inline constexpr uint32_t kClass = fourCC("clas");
inline constexpr uint32_t kModelUID = fourCC("muid");
// The property under which the custom selectors are announced, as opposed to the standard ones
// here.
inline constexpr uint32_t kCustomPropertyInfoList = fourCC("cust");
inline constexpr uint32_t kNominalSampleRate = fourCC("nsrt");
// A '#' in a code marks the list form: this one gives the rates on offer, kNominalSampleRate the
// current one.
inline constexpr uint32_t kAvailableNominalSampleRates = fourCC("nsr#");
// This and the next two form a selection triple and have a row in kSelectionTriples, so tripleFor
// finds them like a custom setting.
inline constexpr uint32_t kClockSource = fourCC("csrc");
inline constexpr uint32_t kClockSources = fourCC("csc#");
inline constexpr uint32_t kClockSourceNameForID = fourCC("lcsn");
inline constexpr uint32_t kObjectName = fourCC("lnam");
inline constexpr uint32_t kManufacturer = fourCC("lmak");
// The trailing space is part of the code, which needs exactly four characters.
inline constexpr uint32_t kDeviceUID = fourCC("uid ");
inline constexpr uint32_t kTransportType = fourCC("tran");
inline constexpr uint32_t kDefaultInputDevice = fourCC("dIn ");
inline constexpr uint32_t kDefaultOutputDevice = fourCC("dOut");
inline constexpr uint32_t kStreamDirection = fourCC("sdir");
inline constexpr uint32_t kStreamTerminalType = fourCC("term");
inline constexpr uint32_t kStreamStartingChannel = fourCC("schn");
inline constexpr uint32_t kStreams = fourCC("stm#");
inline constexpr uint32_t kStreamPhysicalFormat = fourCC("pft ");
inline constexpr uint32_t kStreamVirtualFormat = fourCC("sfmt");
inline constexpr uint32_t kSafetyOffset = fourCC("saft");
inline constexpr uint32_t kBufferFrameSize = platform::kAudioDevicePropertyBufferFrameSize;
inline constexpr uint32_t kStreamConfiguration = fourCC("slay");
// The older C string form of the name; kObjectName gives a CFString, so the two need different
// reading code.
inline constexpr uint32_t kDeviceNameCString = fourCC("name");
// The second standard triple in kSelectionTriples, again in the order value, IDs, names.
inline constexpr uint32_t kNominalLineLevel = fourCC("nlvl");
inline constexpr uint32_t kNominalLineLevels = fourCC("nlv#");
inline constexpr uint32_t kNominalLineLevelNameForID = fourCC("lcnl");

// From here on the codes are values to compare with what kClass returns, not selectors to ask for.
inline constexpr uint32_t kClassSystemObject = fourCC("asys");
inline constexpr uint32_t kClassPlugIn = fourCC("aplg");
inline constexpr uint32_t kClassDevice = fourCC("adev");
inline constexpr uint32_t kClassAggregateDevice = fourCC("aagg");
inline constexpr uint32_t kClassStream = fourCC("astr");

inline constexpr uint32_t kScopeGlobal = platform::kAudioObjectPropertyScopeGlobal;
inline constexpr uint32_t kScopeInput = platform::kAudioObjectPropertyScopeInput;
inline constexpr uint32_t kScopeOutput = platform::kAudioObjectPropertyScopeOutput;

// One-letter names of the scopes, for tables of property addresses: `using namespace
// catalogue::scope_letters;`.
namespace scope_letters {
// Kept in a nested namespace so that such short names appear only where a table asks for them;
// each equals its kScope constant and can be mixed with it freely.
inline constexpr uint32_t G = kScopeGlobal;
inline constexpr uint32_t I = kScopeInput;
inline constexpr uint32_t O = kScopeOutput;
}  // namespace scope_letters

}  // namespace zelmar::catalogue

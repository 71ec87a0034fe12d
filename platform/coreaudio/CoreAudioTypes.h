#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// The scalar types of the audio hardware calls. Every status is a 32-bit number, 0 for success;
// selectors, scopes and class IDs are four-character codes packed big-endian into 32 bits.
using OSStatus = int32_t;
using UInt32 = uint32_t;
using Float64 = double;
using AudioObjectID = uint32_t;
using AudioClassID = uint32_t;
using AudioObjectPropertySelector = uint32_t;
using AudioObjectPropertyScope = uint32_t;
using AudioObjectPropertyElement = uint32_t;

// "glob" -> 0x676C6F62. Exactly four characters.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// The four characters of a code, with non-printable bytes shown as hex escapes.
std::string fourCCString(uint32_t code);
// Parses a four-character code; also accepts "0x..." hex. Answers nothing for anything else.
std::optional<uint32_t> parseFourCC(const std::string& text);

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector = 0;
    AudioObjectPropertyScope mScope = 0;
    AudioObjectPropertyElement mElement = 0;
    bool operator==(const AudioObjectPropertyAddress&) const = default;
    auto operator<=>(const AudioObjectPropertyAddress&) const = default;
};

std::string describeAddress(const AudioObjectPropertyAddress& address);

// Objects, scopes, elements and wildcards.
constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCC("inpt");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeWildcard = fourCC("****");
constexpr AudioObjectPropertySelector kAudioObjectPropertySelectorWildcard = fourCC("****");
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementWildcard = 0xFFFFFFFF;
// The objects an object owns; the system object's list changes when devices come or go.
constexpr AudioObjectPropertySelector kAudioObjectPropertyOwnedObjects = fourCC("ownd");
// Announced on the system object when the audio server started afresh: every object, cached value
// and listener a program held belongs to the server run that ended, even where an ID comes back.
constexpr AudioObjectPropertySelector kAudioHardwarePropertyServiceRestarted = fourCC("srst");

// The one device selector the platform layer reads itself: the IO buffer size in frames, which the
// hardware output unit also answers as a property of its own.
constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSize = fourCC("fsiz");

// Statuses. Callers only tell zero from non-zero, except for "nope" and "who?".
constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareUnsupportedOperationError = static_cast<OSStatus>(fourCC("nope"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCC("!obj"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(fourCC("!siz"));
constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(fourCC("nop!"));
constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(fourCC("what"));
constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(fourCC("stop"));

// A value passed "by reference" (a string, a dictionary, an array, the custom-property envelope)
// travels as a slot holding a shared property-list value. Its data size is always 8, the size of
// a reference, whatever the slot's own size in memory.
using PlistRef = std::shared_ptr<const PlistValue>;
constexpr UInt32 kReferenceDataSize = 8;
inline PlistRef makePlistRef(PlistValue v) { return std::make_shared<const PlistValue>(std::move(v)); }

// A range of two 64-bit floats (16 bytes).
struct AudioValueRange {
    Float64 mMinimum = 0;
    Float64 mMaximum = 0;
    bool operator==(const AudioValueRange&) const = default;
};
static_assert(sizeof(AudioValueRange) == 16);

// A stream format (40 bytes).
struct AudioStreamBasicDescription {
    Float64 mSampleRate = 0;
    UInt32 mFormatID = 0;
    UInt32 mFormatFlags = 0;
    UInt32 mBytesPerPacket = 0;
    UInt32 mFramesPerPacket = 0;
    UInt32 mBytesPerFrame = 0;
    UInt32 mChannelsPerFrame = 0;
    UInt32 mBitsPerChannel = 0;
    UInt32 mReserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);
constexpr UInt32 kAudioFormatLinearPCM = fourCC("lpcm");
constexpr UInt32 kAudioFormatFlagIsFloat = 1;
constexpr UInt32 kAudioFormatFlagIsPacked = 8;

// One entry of an object's custom-property list (12 bytes): the selector and two type fields.
struct AudioServerPlugInCustomPropertyInfo {
    AudioObjectPropertySelector mSelector = 0;
    UInt32 mPropertyDataType = 0;
    UInt32 mQualifierDataType = 0;
};
static_assert(sizeof(AudioServerPlugInCustomPropertyInfo) == 12);
constexpr UInt32 kAudioServerPlugInCustomPropertyDataTypeNone = 0;
constexpr UInt32 kAudioServerPlugInCustomPropertyDataTypeCFString = fourCC("cfst");
constexpr UInt32 kAudioServerPlugInCustomPropertyDataTypeCFPropertyList = fourCC("plst");

// A value-translation record: an input value and an output slot. It is always passed with data
// size 28, whatever its size in memory. For a name-for-ID read the input is a 4-byte ID and the
// output a PlistRef slot holding the name.
struct AudioValueTranslation {
    const void* mInputData = nullptr;
    UInt32 mInputDataSize = 0;
    void* mOutputData = nullptr;
    UInt32 mOutputDataSize = 0;
};
constexpr UInt32 kAudioValueTranslationDataSize = 28;

// The single key of the custom-property envelope.
inline const char* const kCustomPropertyDataKey = "PropertyData";

}  // namespace platform

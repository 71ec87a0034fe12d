#pragma once

#include <cstdint>

#if __has_include("coreaudio/CoreAudioTypes.h")
#include "coreaudio/CoreAudioTypes.h"
#define ZELMAR_AUDIO_HAVE_COREAUDIO_TYPES 1
#endif

namespace platform {

using SInt32 = int32_t;
using UInt64 = uint64_t;
using SInt64 = int64_t;
using Float32 = float;

#ifndef ZELMAR_AUDIO_HAVE_COREAUDIO_TYPES

// The scalar types and the stream format record shared with the hardware property layer.
using OSStatus = int32_t;
using UInt32 = uint32_t;
using Float64 = double;
using AudioObjectID = uint32_t;

// "glob" -> 0x676C6F62. Exactly four characters.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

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
constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(fourCC("stop"));
constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(fourCC("nop!"));
#endif

}  // namespace platform

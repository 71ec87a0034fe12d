#pragma once

#include "platform/audio/AudioTypes.h"
#include "platform/coreaudio/CoreAudioTypes.h"

namespace playthrough {

using platform::AudioObjectID;
using platform::AudioStreamBasicDescription;
using platform::OSStatus;
using platform::UInt32;

// The play-through engine's own record of one device: its ID and the IO facts the engine needs,
// read from the hardware layer in the device's input or output scope, element 0. Kept apart from
// the device model's AudioDevice by its namespace.
struct AudioDevice {
    AudioObjectID deviceID = 0;
    bool isInputDevice = false;
    UInt32 safetyOffset = 0;
    UInt32 bufferSizeFrames = 0;
    AudioStreamBasicDescription streamFormat{};

    // Stores the ID and direction; for a non-zero ID reads the safety offset, the buffer size and
    // the stream format (a fact that cannot be read stays 0).
    void Init(AudioObjectID id, bool isInput);
    // Writes the buffer size, then reads it back; answers the status of the read.
    OSStatus SetBufferSize(UInt32 frames);
    // The channels of all the device's streams in this direction; 0 when they cannot be read.
    UInt32 CountChannels() const;
    // The device's name into `buffer` (at most maxLength bytes, always terminated).
    char* GetName(char* buffer, UInt32 maxLength) const;

    platform::AudioObjectPropertyScope scope() const;
};

}  // namespace playthrough

/*
 * Holds the vocabulary shared by units, graphs and their callers: handles, component descriptions,
 * property and parameter ids, statuses and the render callback. Handles are pointers to classes
 * that are just declared here, so code can pass them around without the class definitions. Ids and
 * scopes are plain integers, so the compiler does not catch one passed in place of another.
 */
#pragma once

#include "platform/audio/AudioTypes.h"

namespace platform {

class AudioUnitInstance;
class AudioComponentEntry;
class AUGraphImpl;

// Handles, as the audio unit interface passes them around.
using AudioUnit = AudioUnitInstance*;
using AudioComponent = const AudioComponentEntry*;
using AUGraph = AUGraphImpl*;
using AUNode = SInt32;

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

// Identifies a kind of unit. The fields start at zero, so a caller fills in just those it needs;
// AudioUnitInstance keeps a description and compares componentType to tell an output unit.
struct AudioComponentDescription {
    UInt32 componentType = 0;
    UInt32 componentSubType = 0;
    UInt32 componentManufacturer = 0;
    UInt32 componentFlags = 0;
    UInt32 componentFlagsMask = 0;
};

// Component types, subtypes and the maker code of the units this layer provides.
constexpr UInt32 kAudioUnitType_Output = fourCC("auou");
constexpr UInt32 kAudioUnitType_FormatConverter = fourCC("aufc");
constexpr UInt32 kAudioUnitSubType_HALOutput = fourCC("ahal");
constexpr UInt32 kAudioUnitSubType_Varispeed = fourCC("vari");
constexpr UInt32 kAudioUnitManufacturer_System = fourCC("appl");

// A scope and an element together pick one stream: input element 0 is {1, 0} and output element 0
// is {2, 0}, and each keeps its own format.
constexpr AudioUnitScope kAudioUnitScope_Global = 0;
constexpr AudioUnitScope kAudioUnitScope_Input = 1;
constexpr AudioUnitScope kAudioUnitScope_Output = 2;

// Properties.
constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
// A UInt32 frame count that starts at 4096 in the base unit.
constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
// From here down the ids are not handled by AudioUnitInstance, which answers
// kAudioUnitErr_InvalidProperty for them; a unit that has them overrides the property calls.
constexpr AudioUnitPropertyID kAudioUnitProperty_RenderQuality = 26;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_CurrentDevice = 2000;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_IsRunning = 2001;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_ChannelMap = 2002;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_EnableIO = 2003;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_SetInputCallback = 2005;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_StartTimestampsAtZero = 2007;
// The device's IO buffer size in frames (kAudioDevicePropertyBufferFrameSize, the device's own
// selector) is read and written through the hardware unit too.

// Parameters.
constexpr AudioUnitParameterID kVarispeedParam_PlaybackRate = 0;

// Render quality (0 lowest .. 127 highest).
constexpr UInt32 kRenderQuality_Max = 127;
// The named levels are 32 apart up to here; the top one is 127 because the range ends there, not
// at 128.
constexpr UInt32 kRenderQuality_High = 96;
constexpr UInt32 kRenderQuality_Medium = 64;
constexpr UInt32 kRenderQuality_Low = 32;
constexpr UInt32 kRenderQuality_Min = 0;

// Statuses.
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
// The base unit also gives this for a scope it does not have, so a caller should not count on
// kAudioUnitErr_InvalidScope there.
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
// Returned by pullInput when an input has neither a connected unit nor a callback.
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
// The base unit's answer when a format, slice size, callback or connection is changed while it
// runs. Stopping the unit first lets the change through.
constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
// For a value of the right size but out of range, such as a slice of 0 frames; a wrong size gives
// kAudio_ParamError instead.
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_NoComponent = -10849;
constexpr OSStatus kAUGraphErr_NodeNotFound = -10860;
constexpr OSStatus kAUGraphErr_InvalidConnection = -10861;
constexpr OSStatus kAUGraphErr_OutputNodeErr = -10862;

// A render callback: fills `ioData` with `inNumberFrames` frames for `inTimeStamp`.
using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

// The value of kAudioUnitProperty_SetRenderCallback. It is copied in byte by byte with memcpy, so
// it must stay trivially copyable.
struct AURenderCallbackStruct {
    // Null means no callback, so setting a default struct clears the input's source.
    AURenderCallback inputProc = nullptr;
    // Handed back as the callback's first argument. Just the pointer is kept, so what it points to
    // must outlive its use by the callback.
    void* inputProcRefCon = nullptr;
};

}  // namespace platform

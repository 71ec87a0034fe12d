/*
 * Declares the C-style calls through which audio code finds components, creates and drives units,
 * and builds and runs graphs. The handles are plain pointers to the C++ classes, so creating and
 * disposing have to be paired by the caller. The usual path is to find a component, make an
 * instance, set its properties, initialise it and then render or start it.
 */
#pragma once

// The audio unit, processing graph and component calls, by the names the audio code uses.
// Every call answers a status: 0 for success.

#include "platform/audio/AUGraph.h"
#include "platform/audio/AudioComponentRegistry.h"
#include "platform/audio/AudioDeviceIO.h"
#include "platform/audio/AudioUnitInstance.h"

namespace platform {

// The exception to the status rule: it answers a component, or null.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
// On success the caller owns the new unit and gives it back with AudioComponentInstanceDispose.
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioUnit* outInstance);
OSStatus AudioComponentInstanceDispose(AudioUnit inInstance);

OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, bool* outWritable);
// ioDataSize goes in as the room in outData. The base unit's own properties refuse too little room
// and set it to the bytes written.
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
// For the base unit's properties inDataSize must match the value's size exactly; a larger buffer
// is refused too.
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
// inBufferOffsetInFrames is accepted but has no effect.
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);
// inScope and inElement do not narrow the reset.
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement);
OSStatus AudioOutputUnitStart(AudioUnit ci);
OSStatus AudioOutputUnitStop(AudioUnit ci);

// The graph made here is owned by the caller until DisposeAUGraph deletes it.
OSStatus NewAUGraph(AUGraph* outGraph);
OSStatus DisposeAUGraph(AUGraph inGraph);
OSStatus AUGraphOpen(AUGraph inGraph);
OSStatus AUGraphClose(AUGraph inGraph);
OSStatus AUGraphAddNode(AUGraph inGraph, const AudioComponentDescription* inDescription, AUNode* outNode);
OSStatus AUGraphNodeInfo(AUGraph inGraph, AUNode inNode, AudioComponentDescription* outDescription,
                         AudioUnit* outAudioUnit);
OSStatus AUGraphConnectNodeInput(AUGraph inGraph, AUNode inSourceNode, UInt32 inSourceOutputNumber, AUNode inDestNode,
                                 UInt32 inDestInputNumber);
OSStatus AUGraphInitialize(AUGraph inGraph);
OSStatus AUGraphUninitialize(AUGraph inGraph);
OSStatus AUGraphStart(AUGraph inGraph);
OSStatus AUGraphStop(AUGraph inGraph);
OSStatus AUGraphIsRunning(AUGraph inGraph, bool* outIsRunning);

}  // namespace platform

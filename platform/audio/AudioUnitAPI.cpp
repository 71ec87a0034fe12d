/*
 * Puts free functions in front of the C++ objects behind the handles: the component registry, the
 * unit instances and the graphs. A null handle is answered here with kAudio_ParamError, except by
 * the two dispose calls, and the object's own status is otherwise passed back. A unit lives from
 * AudioComponentInstanceNew to AudioComponentInstanceDispose, a graph from NewAUGraph to
 * DisposeAUGraph, and the caller owns the raw pointer in between. No state is kept at this level.
 */
#include "platform/audio/AudioUnitAPI.h"

namespace platform {

AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    // There is no status to return here, so a missing description gives the same answer as no
    // match. inComponent goes on to the registry unchecked, null included.
    if (inDesc == nullptr) return nullptr;
    return AudioComponentRegistry::shared().findNext(inComponent, *inDesc);
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioUnit* outInstance) {
    // Both pointers are checked before anything is created, so on this error *outInstance is left
    // as it was.
    if (inComponent == nullptr || outInstance == nullptr) return kAudio_ParamError;
    *outInstance = inComponent->instantiate().release();
    // release() has handed ownership to the caller. If nothing was created, *outInstance is now
    // null and the status says so.
    return *outInstance ? 0 : kAudioUnitErr_NoComponent;
}

OSStatus AudioComponentInstanceDispose(AudioUnit inInstance) {
    // Deleting through the base pointer reaches the subclass because AudioUnitInstance has a
    // virtual destructor. A null unit is a no-op that still answers 0.
    delete inInstance;
    return 0;
}

OSStatus AudioUnitInitialize(AudioUnit inUnit) { return inUnit ? inUnit->initialize() : kAudio_ParamError; }

OSStatus AudioUnitUninitialize(AudioUnit inUnit) { return inUnit ? inUnit->uninitialize() : kAudio_ParamError; }

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, bool* outWritable) {
    if (inUnit == nullptr) return kAudio_ParamError;
    return inUnit->getPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    if (inUnit == nullptr) return kAudio_ParamError;
    return inUnit->getProperty(inID, inScope, inElement, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    if (inUnit == nullptr) return kAudio_ParamError;
    return inUnit->setProperty(inID, inScope, inElement, inData, inDataSize);
}

// The last argument, a frame offset in the header, is dropped: the unit gets the value with no
// position inside the buffer.
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32) {
    if (inUnit == nullptr) return kAudio_ParamError;
    return inUnit->setParameter(inID, inScope, inElement, inValue);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    if (inUnit == nullptr) return kAudio_ParamError;
    return inUnit->getParameter(inID, inScope, inElement, outValue);
}

OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    // The unit and the time stamp are checked here. Null flags or a null buffer list go through to
    // the unit's own render.
    if (inUnit == nullptr || inTimeStamp == nullptr) return kAudio_ParamError;
    return inUnit->render(ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData);
}

// Scope and element are ignored, so a request for one element resets the whole unit.
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope, AudioUnitElement) {
    if (inUnit == nullptr) return kAudio_ParamError;
    inUnit->reset();
    return 0;
}

// A unit that does not override start() answers kAudioUnitErr_InvalidProperty from the base class.
OSStatus AudioOutputUnitStart(AudioUnit ci) { return ci ? ci->start() : kAudio_ParamError; }

OSStatus AudioOutputUnitStop(AudioUnit ci) { return ci ? ci->stop() : kAudio_ParamError; }

OSStatus NewAUGraph(AUGraph* outGraph) {
    if (outGraph == nullptr) return kAudio_ParamError;
    *outGraph = new AUGraphImpl();
    return 0;
}

// As with units, a null graph is accepted and answers 0.
OSStatus DisposeAUGraph(AUGraph inGraph) {
    delete inGraph;
    return 0;
}

OSStatus AUGraphOpen(AUGraph inGraph) { return inGraph ? inGraph->open() : kAudio_ParamError; }

OSStatus AUGraphClose(AUGraph inGraph) { return inGraph ? inGraph->close() : kAudio_ParamError; }

OSStatus AUGraphAddNode(AUGraph inGraph, const AudioComponentDescription* inDescription, AUNode* outNode) {
    // outNode is not checked here but handed to addNode as it came.
    if (inGraph == nullptr || inDescription == nullptr) return kAudio_ParamError;
    return inGraph->addNode(*inDescription, outNode);
}

OSStatus AUGraphNodeInfo(AUGraph inGraph, AUNode inNode, AudioComponentDescription* outDescription,
                         AudioUnit* outAudioUnit) {
    if (inGraph == nullptr) return kAudio_ParamError;
    return inGraph->nodeInfo(inNode, outDescription, outAudioUnit);
}

OSStatus AUGraphConnectNodeInput(AUGraph inGraph, AUNode inSourceNode, UInt32 inSourceOutputNumber, AUNode inDestNode,
                                 UInt32 inDestInputNumber) {
    if (inGraph == nullptr) return kAudio_ParamError;
    return inGraph->connect(inSourceNode, inSourceOutputNumber, inDestNode, inDestInputNumber);
}

OSStatus AUGraphInitialize(AUGraph inGraph) { return inGraph ? inGraph->initialize() : kAudio_ParamError; }

OSStatus AUGraphUninitialize(AUGraph inGraph) { return inGraph ? inGraph->uninitialize() : kAudio_ParamError; }

OSStatus AUGraphStart(AUGraph inGraph) { return inGraph ? inGraph->start() : kAudio_ParamError; }

OSStatus AUGraphStop(AUGraph inGraph) { return inGraph ? inGraph->stop() : kAudio_ParamError; }

OSStatus AUGraphIsRunning(AUGraph inGraph, bool* outIsRunning) {
    // The answer travels through the pointer because the return value is taken by the status, so
    // false and failure stay distinct.
    if (inGraph == nullptr || outIsRunning == nullptr) return kAudio_ParamError;
    *outIsRunning = inGraph->isRunning();
    return 0;
}

}  // namespace platform

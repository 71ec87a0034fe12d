/*
 * Implements what units share: the initialised state, formats kept per scope and element, and the
 * source of audio for an input. A property write is checked for element, size, running state and
 * value before anything is stored, and a format or slice size change goes through
 * changeWhileStopped. Audio is pulled: a unit asks pullInput for frames, which calls either the
 * connected unit's render or a render callback. Subclasses plug in through the virtual hooks for
 * elements, formats and initialisation.
 */
#include "platform/audio/AudioUnitInstance.h"

#include <cstring>

namespace platform {

AudioUnitInstance::AudioUnitInstance(const AudioComponentDescription& description) : description_(description) {}

OSStatus AudioUnitInstance::initialize() {
    // A repeated call succeeds without running doInitialize again, so a subclass's set-up is not
    // done twice.
    if (initialized_) return 0;
    const OSStatus status = doInitialize();
    // A failed doInitialize leaves the flag false, so a later call tries again.
    if (status == 0) initialized_ = true;
    return status;
}

// Runs the change at once, between the two steps, so callers may capture their locals by
// reference. A unit that was not initialised just takes the change and answers 0. If initialising
// again fails, the new value stays, the unit is left uninitialised and that status is returned.
OSStatus AudioUnitInstance::changeWhileStopped(const std::function<void()>& change) {
    const bool wasInitialized = initialized_;
    if (wasInitialized) uninitialize();
    change();
    return wasInitialized ? initialize() : 0;
}

OSStatus AudioUnitInstance::uninitialize() {
    if (!initialized_) return 0;
    doUninitialize();
    initialized_ = false;
    return 0;
}

AudioStreamBasicDescription AudioUnitInstance::format(AudioUnitScope scope, AudioUnitElement element) const {
    // find() rather than operator[], which would insert an entry and cannot be used in a const
    // method. An element with no stored format gives a default description.
    auto it = formats_.find({scope, element});
    return it == formats_.end() ? AudioStreamBasicDescription{} : it->second;
}

void AudioUnitInstance::storeFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription& format) {
    formats_[{scope, element}] = format;
}

// The default rule, the same for every scope and element: canonical formats only. A subclass
// overrides it to accept others or to be stricter.
OSStatus AudioUnitInstance::validateFormat(AudioUnitScope, AudioUnitElement,
                                           const AudioStreamBasicDescription& format) const {
    return isCanonicalFormat(format) ? 0 : kAudioUnitErr_FormatNotSupported;
}

OSStatus AudioUnitInstance::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                            UInt32* outSize, bool* outWritable) {
    // Collected in locals so that an error return leaves both outputs untouched.
    UInt32 size = 0;
    bool writable = false;
    switch (id) {
    case kAudioUnitProperty_StreamFormat:
        if (!hasElement(scope, element)) return kAudioUnitErr_InvalidElement;
        size = sizeof(AudioStreamBasicDescription);
        writable = true;
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        size = sizeof(UInt32);
        writable = true;
        break;
    case kAudioUnitProperty_SetRenderCallback:
        // A wrong scope is reported as an invalid element too, as hasElement covers both.
        if (scope != kAudioUnitScope_Input || !hasElement(scope, element)) return kAudioUnitErr_InvalidElement;
        size = sizeof(AURenderCallbackStruct);
        writable = true;
        break;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    // Either output may be null when the caller wants just the other.
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return 0;
}

OSStatus AudioUnitInstance::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        void* outData, UInt32* ioSize) {
    switch (id) {
    case kAudioUnitProperty_StreamFormat:
        if (!hasElement(scope, element)) return kAudioUnitErr_InvalidElement;
        return writeValue(outData, ioSize, format(scope, element));
    case kAudioUnitProperty_MaximumFramesPerSlice:
        // Scope and element are not looked at, since one slice size serves the whole unit.
        return writeValue(outData, ioSize, maxFramesPerSlice_);
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AudioUnitInstance::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        const void* data, UInt32 size) {
    switch (id) {
    case kAudioUnitProperty_StreamFormat: {
        if (!hasElement(scope, element)) return kAudioUnitErr_InvalidElement;
        AudioStreamBasicDescription f;
        if (OSStatus s = readValue(data, size, f)) return s;
        // A running unit is refused before the format is judged, so even a valid format gets this
        // status while it runs.
        if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
        if (OSStatus s = validateFormat(scope, element, f)) return s;
        return changeWhileStopped([&] { storeFormat(scope, element, f); });
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        UInt32 frames = 0;
        if (OSStatus s = readValue(data, size, frames)) return s;
        if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
        // The accepted range is 1 to 65536 inclusive: 65536 is stored, 65537 is refused and the
        // old value stays.
        if (frames == 0 || frames > 65536) return kAudioUnitErr_InvalidPropertyValue;
        return changeWhileStopped([&] { maxFramesPerSlice_ = frames; });
    }
    case kAudioUnitProperty_SetRenderCallback: {
        if (scope != kAudioUnitScope_Input || !hasElement(scope, element)) return kAudioUnitErr_InvalidElement;
        AURenderCallbackStruct cb;
        if (OSStatus s = readValue(data, size, cb)) return s;
        if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
        InputSource& in = inputs_[element];
        in.callback = cb;
        // pullInput prefers a unit to a callback, so an old connection has to go for the new
        // callback to be heard. The unit is not initialised again for this.
        in.unit = nullptr;
        return 0;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// The base has no parameters; a subclass overrides this pair and can fall back on it for unknown
// ids.
OSStatus AudioUnitInstance::setParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                         AudioUnitParameterValue) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AudioUnitInstance::getParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                         AudioUnitParameterValue*) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AudioUnitInstance::setInputConnection(AudioUnitElement element, AudioUnitInstance* source, UInt32 sourceBus) {
    if (!hasElement(kAudioUnitScope_Input, element)) return kAudioUnitErr_InvalidElement;
    // The source's output is checked now, so a bad bus fails when the connection is made rather
    // than at render. A null source skips this and disconnects the input.
    if (source != nullptr && !source->hasElement(kAudioUnitScope_Output, sourceBus)) return kAudioUnitErr_InvalidElement;
    if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
    InputSource& in = inputs_[element];
    in.unit = source;
    in.bus = sourceBus;
    // A connection replaces the callback for good: connecting and then disconnecting leaves the
    // input with no source. Passing null on an input that has just a callback keeps that callback.
    if (source != nullptr) in.callback = {};
    return 0;
}

bool AudioUnitInstance::hasInputSource(AudioUnitElement element) const {
    auto it = inputs_.find(element);
    // An entry may exist with neither source, for instance after a disconnect, so finding it is
    // not enough.
    return it != inputs_.end() && (it->second.unit != nullptr || it->second.callback.inputProc != nullptr);
}

OSStatus AudioUnitInstance::pullInput(AudioUnitElement element, AudioUnitRenderActionFlags* flags,
                                      const AudioTimeStamp* timeStamp, UInt32 frames, AudioBufferList* ioData) {
    auto it = inputs_.find(element);
    if (it == inputs_.end()) return kAudioUnitErr_NoConnection;
    const InputSource& in = it->second;
    // The source renders its own output bus, while a callback is given this unit's element. With
    // input 0 connected to output 1, the source sees bus 1; a callback on input 0 sees bus 0.
    if (in.unit != nullptr) return in.unit->render(flags, timeStamp, in.bus, frames, ioData);
    if (in.callback.inputProc != nullptr)
        return in.callback.inputProc(in.callback.inputProcRefCon, flags, timeStamp, element, frames, ioData);
    return kAudioUnitErr_NoConnection;
}

}  // namespace platform

/*
 * Ties a device's IO cycle to a client. start registers ioProc with the device; each cycle then
 * offers the device's input to the client's callback and after that pulls the client's output for
 * the device. Input is not handed over directly: runInput parks the device's buffers in
 * currentInput_, and the client calls render on bus 1 from inside the callback to copy them out
 * through the channel map. The device, the map, the callback and the enable flags are read by the
 * cycle, so changes to them are refused while the unit runs. Choosing a device resets the map and
 * all four formats.
 */
#include "platform/audio/HALOutputUnit.h"

#include <algorithm>
#include <cstring>

#include "platform/coreaudio/AudioHardware.h"

namespace platform {

HALOutputUnit::HALOutputUnit(const AudioComponentDescription& description) : AudioUnitInstance(description) {}

// The device holds a bare pointer to this unit as the proc's client data, so the proc has to come
// off before the members are destroyed.
HALOutputUnit::~HALOutputUnit() { stop(); }

bool HALOutputUnit::hasElement(AudioUnitScope scope, AudioUnitElement element) const {
    switch (scope) {
    case kAudioUnitScope_Global: return element == 0;
    case kAudioUnitScope_Input:
    case kAudioUnitScope_Output: return element <= 1;
    default: return false;
    }
}

OSStatus HALOutputUnit::validateFormat(AudioUnitScope scope, AudioUnitElement element,
                                       const AudioStreamBasicDescription& format) const {
    // The device side follows the device; the client side must be canonical at the device's rate
    // (this unit converts channels, not rates).
    if (deviceSide(scope, element)) return kAudioUnitErr_PropertyNotWritable;
    if (!isCanonicalFormat(format) || format.mChannelsPerFrame > kMaxChannels) return kAudioUnitErr_FormatNotSupported;
    // Without a device there is no rate to compare with, so any canonical rate passes;
    // setCurrentDevice later replaces the stored formats with ones at the device's rate.
    if (device_ && format.mSampleRate != device_->nominalSampleRate()) return kAudioUnitErr_FormatNotSupported;
    return 0;
}

// Both sides of an element get the same format, so a client that sets nothing exchanges the
// device's channels one to one. Without a device the formats have rate 0 and no channels.
void HALOutputUnit::resetFormatsFromDevice() {
    const Float64 rate = device_ ? device_->nominalSampleRate() : 0;
    const auto in = makeCanonicalFormat(rate, device_ ? device_->channelCount(true) : 0);
    const auto out = makeCanonicalFormat(rate, device_ ? device_->channelCount(false) : 0);
    storeFormat(kAudioUnitScope_Input, 1, in);
    storeFormat(kAudioUnitScope_Output, 1, in);
    storeFormat(kAudioUnitScope_Output, 0, out);
    storeFormat(kAudioUnitScope_Input, 0, out);
}

OSStatus HALOutputUnit::setCurrentDevice(AudioObjectID id) {
    // The proc is registered with the present device, and stop must reach that same one, so the
    // device cannot be swapped under a running unit.
    if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
    auto device = AudioDeviceIORegistry::shared().get(id);
    if (!device) return kAudioHardwareBadDeviceError;
    return changeWhileStopped([&] {
        device_ = std::move(device);
        deviceID_ = id;
        // The map's entries number the channels of the previous device, so they do not carry over.
        channelMap_.clear();
        resetFormatsFromDevice();
    });
}

OSStatus HALOutputUnit::doInitialize() {
    const UInt32 channels = format(kAudioUnitScope_Input, 0).mChannelsPerFrame;
    // The scratch has the client's channel count, not the device's; runOutput bridges the
    // difference. It is sized for the longest slice: with a maximum of 512 frames each channel
    // gets 2048 bytes, and runOutput turns longer cycles away.
    outputScratch_ = AudioBufferListStorage(channels, maximumFramesPerSlice() * sizeof(float));
    return 0;
}

void HALOutputUnit::doUninitialize() {
    // The stop comes first because a cycle in flight may still be writing to the scratch.
    stop();
    outputScratch_ = AudioBufferListStorage();
}

OSStatus HALOutputUnit::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        UInt32* outSize, bool* outWritable) {
    // These defaults describe a writable UInt32; the cases below change only what differs.
    UInt32 size = sizeof(UInt32);
    bool writable = true;
    switch (id) {
    case kAudioOutputUnitProperty_CurrentDevice:
    case kAudioOutputUnitProperty_StartTimestampsAtZero:
    case kAudioDevicePropertyBufferFrameSize:
        break;
    case kAudioOutputUnitProperty_IsRunning:
        writable = false;
        break;
    case kAudioOutputUnitProperty_EnableIO:
        if (!deviceSide(scope, element)) return kAudioUnitErr_InvalidElement;
        break;
    case kAudioOutputUnitProperty_SetInputCallback:
        size = sizeof(AURenderCallbackStruct);
        break;
    case kAudioOutputUnitProperty_ChannelMap:
        if (scope != kAudioUnitScope_Output || element != 1) return kAudioUnitErr_InvalidScope;
        // Without a map the size follows the client's channel count: 2 channels give 8 bytes.
        size = channelMap_.byteSize(format(kAudioUnitScope_Output, 1).mChannelsPerFrame);
        break;
    default:
        return AudioUnitInstance::getPropertyInfo(id, scope, element, outSize, outWritable);
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return 0;
}

OSStatus HALOutputUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* outData, UInt32* ioSize) {
    switch (id) {
    case kAudioOutputUnitProperty_CurrentDevice:
        return writeValue(outData, ioSize, deviceID_);
    case kAudioOutputUnitProperty_IsRunning:
        return writeValue(outData, ioSize, static_cast<UInt32>(isRunning() ? 1 : 0));
    case kAudioOutputUnitProperty_StartTimestampsAtZero:
        return writeValue(outData, ioSize, static_cast<UInt32>(startAtZero_ ? 1 : 0));
    case kAudioOutputUnitProperty_EnableIO:
        if (!deviceSide(scope, element)) return kAudioUnitErr_InvalidElement;
        // deviceSide has let through only input scope of element 1 and output scope of element 0,
        // so the element alone tells the two flags apart.
        return writeValue(outData, ioSize, static_cast<UInt32>((element == 1 ? inputEnabled_ : outputEnabled_) ? 1 : 0));
    case kAudioOutputUnitProperty_SetInputCallback:
        return writeValue(outData, ioSize, inputCallback_);
    case kAudioDevicePropertyBufferFrameSize:
        if (!device_) return kAudioHardwareBadDeviceError;
        return writeValue(outData, ioSize, device_->bufferFrameSize());
    case kAudioOutputUnitProperty_ChannelMap: {
        if (scope != kAudioUnitScope_Output || element != 1) return kAudioUnitErr_InvalidScope;
        return channelMap_.write(format(kAudioUnitScope_Output, 1).mChannelsPerFrame, outData, ioSize);
    }
    default:
        return AudioUnitInstance::getProperty(id, scope, element, outData, ioSize);
    }
}

OSStatus HALOutputUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* data, UInt32 size) {
    switch (id) {
    case kAudioOutputUnitProperty_CurrentDevice: {
        AudioObjectID device = 0;
        if (OSStatus s = readValue(data, size, device)) return s;
        return setCurrentDevice(device);
    }
    case kAudioOutputUnitProperty_IsRunning:
        return kAudioUnitErr_PropertyNotWritable;
    case kAudioOutputUnitProperty_StartTimestampsAtZero: {
        UInt32 v = 0;
        if (OSStatus s = readValue(data, size, v)) return s;
        startAtZero_ = v != 0;
        return 0;
    }
    case kAudioOutputUnitProperty_EnableIO: {
        if (!deviceSide(scope, element)) return kAudioUnitErr_InvalidElement;
        UInt32 v = 0;
        if (OSStatus s = readValue(data, size, v)) return s;
        // The flags are plain bools that the IO thread reads without a lock, so they may change
        // only while the unit is not running.
        if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
        (element == 1 ? inputEnabled_ : outputEnabled_) = v != 0;
        return 0;
    }
    case kAudioOutputUnitProperty_SetInputCallback: {
        AURenderCallbackStruct cb;
        if (OSStatus s = readValue(data, size, cb)) return s;
        if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
        inputCallback_ = cb;
        return 0;
    }
    case kAudioDevicePropertyBufferFrameSize: {
        UInt32 frames = 0;
        if (OSStatus s = readValue(data, size, frames)) return s;
        if (!device_) return kAudioHardwareBadDeviceError;
        // The buffer size is the device's: it is changed through the hardware layer, which
        // passes it on to the device's IO.
        const AudioObjectPropertyAddress address{kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain};
        // Unlike the settings above that test isRunning, this one is passed on while running too.
        // It leaves the unit's maximum slice as it is, and runOutput supplies nothing for a cycle
        // longer than that.
        return AudioObjectSetPropertyData(deviceID_, &address, 0, nullptr, sizeof(frames), &frames);
    }
    case kAudioOutputUnitProperty_ChannelMap: {
        if (scope != kAudioUnitScope_Output || element != 1) return kAudioUnitErr_InvalidScope;
        ChannelMap map;
        // The value is parsed before the running state is tested, so a malformed map reports its
        // own error even on a running unit.
        if (OSStatus s = ChannelMap::parse(data, size, map)) return s;
        if (isRunning()) return kAudioUnitErr_CannotDoInCurrentContext;
        channelMap_ = map;
        return 0;
    }
    default:
        return AudioUnitInstance::setProperty(id, scope, element, data, size);
    }
}

OSStatus HALOutputUnit::start() {
    if (!isInitialized()) return kAudioUnitErr_Uninitialized;
    if (!device_) return kAudioHardwareBadDeviceError;
    // A second start succeeds without effect, so the proc is not registered twice and the time
    // origins of the current run survive.
    if (isRunning()) return 0;
    inputOriginSet_ = outputOriginSet_ = false;
    // The flag goes up before the proc is registered, because ioProc does nothing while it is down
    // and a cycle that came before startIOProc returned would be lost. The release store also
    // makes the cleared origin flags visible to the IO thread, whose isRunning loads with acquire.
    // A failed start takes the flag back.
    running_.store(true, std::memory_order_release);
    const OSStatus status = device_->startIOProc(&HALOutputUnit::ioProc, this);
    if (status != 0) running_.store(false, std::memory_order_release);
    return status;
}

OSStatus HALOutputUnit::stop() {
    if (!isRunning()) return 0;
    // Once the device has stopped the proc, no cycle of it is in flight.
    const OSStatus status = device_->stopIOProc(&HALOutputUnit::ioProc, this);
    // Cleared only after stopIOProc has returned, so that the setters that test isRunning keep
    // refusing while a cycle may still read the settings.
    running_.store(false, std::memory_order_release);
    return status;
}

// Shifts the sample time by the first one seen in the run: device times 48000 and 48512 reach the
// client as 0 and 512. The other fields pass unchanged. Input and output have origins of their
// own, so each stream begins at 0 even when their device times differ.
AudioTimeStamp HALOutputUnit::clientTime(const AudioTimeStamp& deviceTime, Float64& origin, bool& originSet) const {
    AudioTimeStamp ts = deviceTime;
    if (startAtZero_) {
        if (!originSet) {
            origin = deviceTime.mSampleTime;
            originSet = true;
        }
        ts.mSampleTime -= origin;
    }
    return ts;
}

// The device calls this as a plain function, so the unit comes back through clientData. Input runs
// before output, which lets a client play in a cycle what it captured in the same one. Either half
// is skipped when its data or time stamp is null, and errors inside them are not reported to the
// device.
OSStatus HALOutputUnit::ioProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* inputData,
                               const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                               const AudioTimeStamp* outputTime, void* clientData) {
    auto* unit = static_cast<HALOutputUnit*>(clientData);
    if (!unit->isRunning()) return 0;
    if (inputData != nullptr && inputTime != nullptr) unit->runInput(inputData, inputTime);
    if (outputData != nullptr && outputTime != nullptr) unit->runOutput(outputData, outputTime);
    return 0;
}

void HALOutputUnit::runInput(const AudioBufferList* inputData, const AudioTimeStamp* inputTime) {
    if (!inputEnabled_ || inputCallback_.inputProc == nullptr || inputData->mNumberBuffers == 0) return;
    currentInput_ = inputData;
    // Each buffer holds one channel of floats, so the first one's byte count gives the cycle's
    // length: 2048 bytes are 512 frames. render accepts only this count.
    currentInputFrames_ = inputData->mBuffers[0].mDataByteSize / sizeof(float);
    const AudioTimeStamp ts = clientTime(*inputTime, inputOrigin_, inputOriginSet_);
    AudioUnitRenderActionFlags flags = 0;
    // No buffer list is passed: the client brings its own and calls render for bus 1 to have it
    // filled.
    inputCallback_.inputProc(inputCallback_.inputProcRefCon, &flags, &ts, 1, currentInputFrames_, nullptr);
    // From here on render refuses, since the device's buffers are lent only for this cycle.
    currentInput_ = nullptr;
}

void HALOutputUnit::runOutput(AudioBufferList* outputData, const AudioTimeStamp* outputTime) {
    // The early returns here and below write nothing, so the device's buffers keep what they held
    // on entry.
    if (!outputEnabled_ || outputData->mNumberBuffers == 0 || outputScratch_.empty() || !hasInputSource(0)) return;
    const UInt32 frames = outputData->mBuffers[0].mDataByteSize / sizeof(float);
    if (frames == 0 || frames > maximumFramesPerSlice()) return;
    outputScratch_.setFrames(frames);
    // The origin comes from the first cycle that gets this far, so cycles skipped by the checks
    // above do not use up time zero.
    const AudioTimeStamp ts = clientTime(*outputTime, outputOrigin_, outputOriginSet_);
    AudioUnitRenderActionFlags flags = 0;
    // The pull goes to the scratch because the client's channel count may differ from the
    // device's, and so that a failed pull leaves no partial audio in the device's buffers.
    if (pullInput(0, &flags, &ts, frames, outputScratch_.list()) != 0) return;  // the device plays silence
    // With 2 client and 6 device channels, the first 2 are copied and the other 4 stay untouched;
    // surplus client channels are dropped.
    const UInt32 channels = std::min(outputData->mNumberBuffers, outputScratch_.list()->mNumberBuffers);
    for (UInt32 c = 0; c < channels; ++c) {
        AudioBuffer& dst = outputData->mBuffers[c];
        const UInt32 bytes = std::min(dst.mDataByteSize, outputScratch_.list()->mBuffers[c].mDataByteSize);
        if (dst.mData != nullptr) std::memcpy(dst.mData, outputScratch_.channel(c), bytes);
    }
}

OSStatus HALOutputUnit::render(AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus, UInt32 frames,
                               AudioBufferList* ioData) {
    if (bus != 1) return kAudioUnitErr_InvalidElement;
    if (!inputEnabled_ || currentInput_ == nullptr) return kAudioUnitErr_CannotDoInCurrentContext;
    // A cycle's input cannot be fetched in parts: the client has to ask for exactly the frames the
    // callback announced.
    if (frames != currentInputFrames_) return kAudioUnitErr_TooManyFramesToProcess;
    if (ioData == nullptr) return kAudio_ParamError;
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    // All buffers are checked before the first is written, so a refused call leaves the list
    // unchanged.
    for (UInt32 k = 0; k < ioData->mNumberBuffers; ++k)
        if (ioData->mBuffers[k].mData == nullptr || ioData->mBuffers[k].mDataByteSize < bytes) return kAudio_ParamError;

    const UInt32 deviceChannels = currentInput_->mNumberBuffers;
    const UInt32 clientChannels = format(kAudioUnitScope_Output, 1).mChannelsPerFrame;
    for (UInt32 k = 0; k < ioData->mNumberBuffers; ++k) {
        SInt32 source = -1;
        // Buffers past the client format's channels stay silent even without a map, where
        // source(k) would give k. With the map {1, -1}, buffer 0 takes device channel 1 and buffer
        // 1 is silent.
        if (k < clientChannels) source = channelMap_.source(k);
        void* dst = ioData->mBuffers[k].mData;
        // A map may name a channel the device does not have, since parse checks only the lower
        // bound; such an entry plays as silence.
        if (source >= 0 && static_cast<UInt32>(source) < deviceChannels &&
            currentInput_->mBuffers[source].mDataByteSize >= bytes) {
            std::memcpy(dst, currentInput_->mBuffers[source].mData, bytes);
        } else {
            std::memset(dst, 0, bytes);
        }
        // A buffer larger than needed comes back with its size cut to the bytes written.
        ioData->mBuffers[k].mDataByteSize = static_cast<UInt32>(bytes);
    }
    return 0;
}

}  // namespace platform

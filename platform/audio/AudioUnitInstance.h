#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "platform/audio/AudioUnitTypes.h"

namespace platform {

// The base of every audio unit of this layer: its component description, initialisation, stream
// formats per scope and element, and how an input element gets its audio (a render callback or a
// connection to another unit's output, made by a graph). Subclasses add their own properties,
// parameters and the render itself.
class AudioUnitInstance {
public:
    explicit AudioUnitInstance(const AudioComponentDescription& description);
    virtual ~AudioUnitInstance() = default;
    AudioUnitInstance(const AudioUnitInstance&) = delete;
    AudioUnitInstance& operator=(const AudioUnitInstance&) = delete;

    const AudioComponentDescription& description() const { return description_; }
    bool isInitialized() const { return initialized_; }
    bool isOutputUnit() const { return description_.componentType == kAudioUnitType_Output; }

    OSStatus initialize();
    OSStatus uninitialize();

    virtual OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* outSize, bool* outWritable);
    virtual OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData, UInt32* ioSize);
    virtual OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, UInt32 size);
    virtual OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value);
    virtual OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue* outValue);
    virtual OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                            UInt32 frames, AudioBufferList* ioData) = 0;
    // Clears what the unit keeps between renders.
    virtual void reset() {}

    // Output units only.
    virtual OSStatus start() { return kAudioUnitErr_InvalidProperty; }
    virtual OSStatus stop() { return kAudioUnitErr_InvalidProperty; }
    virtual bool isRunning() const { return false; }

    // Made by a graph: input `element` of this unit renders `source`'s output `sourceBus`.
    OSStatus setInputConnection(AudioUnitElement element, AudioUnitInstance* source, UInt32 sourceBus);

    UInt32 maximumFramesPerSlice() const { return maxFramesPerSlice_; }

protected:
    // The elements a scope has: answers false for a scope or element the unit does not have.
    virtual bool hasElement(AudioUnitScope scope, AudioUnitElement element) const = 0;
    // Whether the unit accepts this format on that scope and element (already known to exist).
    virtual OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription& format) const;
    virtual OSStatus doInitialize() { return 0; }
    virtual void doUninitialize() {}

    // Applies a change of configuration; an initialised unit is initialised again around it.
    OSStatus changeWhileStopped(const std::function<void()>& change);

    AudioStreamBasicDescription format(AudioUnitScope scope, AudioUnitElement element) const;
    void storeFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);

    // Renders input `element` of this unit (its connection, or else its render callback).
    OSStatus pullInput(AudioUnitElement element, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                       UInt32 frames, AudioBufferList* ioData);
    bool hasInputSource(AudioUnitElement element) const;

    template <typename T>
    static OSStatus readValue(const void* data, UInt32 size, T& out) {
        if (data == nullptr || size != sizeof(T)) return kAudio_ParamError;
        std::memcpy(&out, data, sizeof(T));
        return 0;
    }
    template <typename T>
    static OSStatus writeValue(void* outData, UInt32* ioSize, const T& value) {
        if (outData == nullptr || ioSize == nullptr || *ioSize < sizeof(T)) return kAudio_ParamError;
        std::memcpy(outData, &value, sizeof(T));
        *ioSize = sizeof(T);
        return 0;
    }

private:
    struct InputSource {
        AURenderCallbackStruct callback;
        AudioUnitInstance* unit = nullptr;
        UInt32 bus = 0;
    };

    AudioComponentDescription description_;
    bool initialized_ = false;
    UInt32 maxFramesPerSlice_ = 4096;
    std::map<std::pair<AudioUnitScope, AudioUnitElement>, AudioStreamBasicDescription> formats_;
    std::map<AudioUnitElement, InputSource> inputs_;
};

}  // namespace platform

#pragma once

#include <atomic>
#include <memory>

#include "platform/audio/AudioDeviceIO.h"
#include "platform/audio/AudioUnitInstance.h"
#include "platform/audio/ChannelMap.h"

namespace platform {

// The hardware unit: moves audio between one device and its client. Element 1 is the input side
// (input scope: the device's input channels; output scope: what the client renders), element 0 the
// output side (input scope: what the client supplies; output scope: the device's output channels).
// Input is off and output on until EnableIO says otherwise. When running, each IO cycle of the
// device calls the input callback, in which the client renders element 1, and then pulls element 0
// for the device's output. The channel map of element 1's output scope picks, for each client
// channel, a device input channel or silence (-1).
class HALOutputUnit final : public AudioUnitInstance {
public:
    static constexpr size_t kMaxChannels = ChannelMap::kMaxChannels;

    explicit HALOutputUnit(const AudioComponentDescription& description);
    ~HALOutputUnit() override;

    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* outSize,
                             bool* outWritable) override;
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData,
                         UInt32* ioSize) override;
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override;
    OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                    AudioBufferList* ioData) override;

    OSStatus start() override;
    OSStatus stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

protected:
    bool hasElement(AudioUnitScope scope, AudioUnitElement element) const override;
    OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                            const AudioStreamBasicDescription& format) const override;
    OSStatus doInitialize() override;
    void doUninitialize() override;

private:
    static OSStatus ioProc(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* inputData,
                           const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                           const AudioTimeStamp* outputTime, void* clientData);
    void runInput(const AudioBufferList* inputData, const AudioTimeStamp* inputTime);
    void runOutput(AudioBufferList* outputData, const AudioTimeStamp* outputTime);
    OSStatus setCurrentDevice(AudioObjectID id);
    void resetFormatsFromDevice();
    AudioTimeStamp clientTime(const AudioTimeStamp& deviceTime, Float64& origin, bool& originSet) const;
    bool deviceSide(AudioUnitScope scope, AudioUnitElement element) const {
        return (scope == kAudioUnitScope_Input && element == 1) || (scope == kAudioUnitScope_Output && element == 0);
    }

    bool inputEnabled_ = false;
    bool outputEnabled_ = true;
    bool startAtZero_ = true;
    AudioObjectID deviceID_ = 0;
    std::shared_ptr<AudioDeviceIO> device_;
    AURenderCallbackStruct inputCallback_;
    ChannelMap channelMap_;
    std::atomic<bool> running_{false};

    // Set on the IO thread for the length of the input callback.
    const AudioBufferList* currentInput_ = nullptr;
    UInt32 currentInputFrames_ = 0;
    // The device sample times of the first cycle of a run, when time stamps start at zero.
    Float64 inputOrigin_ = 0, outputOrigin_ = 0;
    bool inputOriginSet_ = false, outputOriginSet_ = false;
    AudioBufferListStorage outputScratch_;
};

}  // namespace platform

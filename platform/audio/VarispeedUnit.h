#pragma once

#include <atomic>
#include <vector>

#include "platform/audio/AudioUnitInstance.h"
#include "platform/audio/ChannelMap.h"

struct SRC_STATE_tag;

namespace platform {

// The varispeed: resamples its input (element 0, at the input format's rate) to its output
// (element 0, at the output format's rate) and plays it faster or slower by the playback rate, so
// that each output frame consumes rate x input rate / output rate input frames. The conversion
// runs on libsamplerate: the unit pulls its input in slices, each only once the converter has
// used up what it holds, with the sample time that follows the previous slice (the first slice
// after initialising takes the time of the first output render) and the host time at which the
// output that needs it is played. The playback rate can change between renders; the converter
// glides to it.
//
// The channel map (kAudioOutputUnitProperty_ChannelMap, output scope, element 0) gives, for each
// output channel, the input channel it plays or -1 for silence; without one, output channel k
// plays input channel k. Only the input channels the map names go through the converter, so
// channels the map silences cost nothing. Every channel the converter carries comes out exactly as
// it would if all of them were carried.
class VarispeedUnit final : public AudioUnitInstance {
public:
    static constexpr Float32 kMinimumRate = 0.25f;
    static constexpr Float32 kMaximumRate = 4.0f;

    explicit VarispeedUnit(const AudioComponentDescription& description);
    ~VarispeedUnit() override;

    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* outSize,
                             bool* outWritable) override;
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData,
                         UInt32* ioSize) override;
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value) override;
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* outValue) override;
    OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                    AudioBufferList* ioData) override;
    void reset() override;

protected:
    bool hasElement(AudioUnitScope scope, AudioUnitElement element) const override;
    OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                            const AudioStreamBasicDescription& format) const override;
    OSStatus doInitialize() override;
    void doUninitialize() override;

private:
    int converterType() const;
    // Pulls the next input slice, `framesDone` output frames into the render at `renderTime`.
    void pullSlice(const AudioTimeStamp& renderTime, UInt32 framesDone);
    // The input channels the converter carries and where each output channel takes its audio.
    void planChannels();

    std::atomic<Float32> playbackRate_{1.0f};
    UInt32 renderQuality_ = kRenderQuality_Medium;
    ChannelMap channelMap_;
    SRC_STATE_tag* converter_ = nullptr;
    UInt32 channels_ = 0;
    Float64 inputRate_ = 0, outputRate_ = 0;
    std::vector<UInt32> carried_;       // input channels through the converter, in order
    std::vector<SInt32> outputSource_;  // per output channel: its index in carried_, or -1

    // Render state, touched only by the rendering thread.
    bool inputTimeSet_ = false;
    Float64 inputSampleTime_ = 0;
    UInt32 pullFrames_ = 0;
    OSStatus pullStatus_ = 0;
    UInt32 sliceFrames_ = 0;     // input frames of the last slice not yet taken by the converter
    UInt32 sliceConsumed_ = 0;   // of the last slice, frames the converter has taken
    AudioBufferListStorage pullBuffer_;
    std::vector<float> interleavedIn_;
    std::vector<float> interleavedOut_;
};

}  // namespace platform

#pragma once

#include <atomic>
#include <vector>

#include "platform/audio/AudioUnitInstance.h"

struct SRC_STATE_tag;

namespace platform {

// The varispeed: resamples its input (element 0, at the input format's rate) to its output
// (element 0, at the output format's rate) and plays it faster or slower by the playback rate, so
// that each output frame consumes rate x input rate / output rate input frames. The conversion
// runs on libsamplerate in callback mode: it pulls its input in slices, each with the sample time
// that follows the previous slice (the first slice after initialising takes the time of the first
// output render). The playback rate can change between renders; the converter glides to it.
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
    static long pullCallback(void* self, float** data);
    long pull(float** data);
    int converterType() const;

    std::atomic<Float32> playbackRate_{1.0f};
    UInt32 renderQuality_ = kRenderQuality_Medium;
    SRC_STATE_tag* converter_ = nullptr;
    UInt32 channels_ = 0;
    Float64 inputRate_ = 0, outputRate_ = 0;

    // Render state, touched only by the rendering thread.
    bool inputTimeSet_ = false;
    Float64 inputSampleTime_ = 0;
    UInt32 pullFrames_ = 0;
    OSStatus pullStatus_ = 0;
    const AudioTimeStamp* renderTime_ = nullptr;
    AudioBufferListStorage pullBuffer_;
    std::vector<float> interleavedIn_;
    std::vector<float> interleavedOut_;
};

}  // namespace platform

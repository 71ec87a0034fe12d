#include "platform/audio/VarispeedUnit.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

VarispeedUnit::VarispeedUnit(const AudioComponentDescription& description) : AudioUnitInstance(description) {
    const auto f = makeCanonicalFormat(44100, 2);
    storeFormat(kAudioUnitScope_Input, 0, f);
    storeFormat(kAudioUnitScope_Output, 0, f);
}

VarispeedUnit::~VarispeedUnit() { uninitialize(); }

bool VarispeedUnit::hasElement(AudioUnitScope scope, AudioUnitElement element) const {
    return element == 0 && scope <= kAudioUnitScope_Output;
}

OSStatus VarispeedUnit::validateFormat(AudioUnitScope scope, AudioUnitElement element,
                                       const AudioStreamBasicDescription& format) const {
    if (scope == kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    return AudioUnitInstance::validateFormat(scope, element, format);
}

int VarispeedUnit::converterType() const {
    if (renderQuality_ >= kRenderQuality_Max) return SRC_SINC_BEST_QUALITY;
    if (renderQuality_ >= kRenderQuality_High) return SRC_SINC_MEDIUM_QUALITY;
    if (renderQuality_ >= kRenderQuality_Medium) return SRC_SINC_FASTEST;
    return SRC_LINEAR;
}

OSStatus VarispeedUnit::doInitialize() {
    const auto in = format(kAudioUnitScope_Input, 0);
    const auto out = format(kAudioUnitScope_Output, 0);
    if (in.mChannelsPerFrame != out.mChannelsPerFrame) return kAudioUnitErr_FormatNotSupported;
    channels_ = in.mChannelsPerFrame;
    inputRate_ = in.mSampleRate;
    outputRate_ = out.mSampleRate;
    int error = 0;
    converter_ = src_callback_new(&VarispeedUnit::pullCallback, converterType(), static_cast<int>(channels_), &error, this);
    if (converter_ == nullptr) return kAudioUnitErr_FormatNotSupported;
    const UInt32 maxFrames = maximumFramesPerSlice();
    pullBuffer_ = AudioBufferListStorage(channels_, maxFrames * sizeof(float));
    interleavedIn_.assign(static_cast<size_t>(maxFrames) * channels_, 0.0f);
    interleavedOut_.assign(static_cast<size_t>(maxFrames) * channels_, 0.0f);
    inputTimeSet_ = false;
    return 0;
}

void VarispeedUnit::doUninitialize() {
    if (converter_ != nullptr) src_delete(converter_);
    converter_ = nullptr;
    pullBuffer_ = AudioBufferListStorage();
    interleavedIn_.clear();
    interleavedOut_.clear();
}

void VarispeedUnit::reset() {
    if (converter_ != nullptr) src_reset(converter_);
    inputTimeSet_ = false;
}

OSStatus VarispeedUnit::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        UInt32* outSize, bool* outWritable) {
    if (id == kAudioUnitProperty_RenderQuality) {
        if (outSize) *outSize = sizeof(UInt32);
        if (outWritable) *outWritable = true;
        return 0;
    }
    return AudioUnitInstance::getPropertyInfo(id, scope, element, outSize, outWritable);
}

OSStatus VarispeedUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* outData, UInt32* ioSize) {
    if (id == kAudioUnitProperty_RenderQuality) return writeValue(outData, ioSize, renderQuality_);
    return AudioUnitInstance::getProperty(id, scope, element, outData, ioSize);
}

OSStatus VarispeedUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* data, UInt32 size) {
    if (id == kAudioUnitProperty_RenderQuality) {
        UInt32 quality = 0;
        if (OSStatus s = readValue(data, size, quality)) return s;
        if (quality > kRenderQuality_Max) return kAudioUnitErr_InvalidPropertyValue;
        return changeWhileStopped([&] { renderQuality_ = quality; });
    }
    return AudioUnitInstance::setProperty(id, scope, element, data, size);
}

OSStatus VarispeedUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                     AudioUnitParameterValue value) {
    if (id != kVarispeedParam_PlaybackRate) return kAudioUnitErr_InvalidParameter;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (!std::isfinite(value) || value < kMinimumRate || value > kMaximumRate) return kAudioUnitErr_InvalidParameter;
    playbackRate_.store(value, std::memory_order_relaxed);
    return 0;
}

OSStatus VarispeedUnit::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                     AudioUnitParameterValue* outValue) {
    if (id != kVarispeedParam_PlaybackRate) return kAudioUnitErr_InvalidParameter;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (outValue == nullptr) return kAudio_ParamError;
    *outValue = playbackRate_.load(std::memory_order_relaxed);
    return 0;
}

long VarispeedUnit::pullCallback(void* self, float** data) { return static_cast<VarispeedUnit*>(self)->pull(data); }

long VarispeedUnit::pull(float** data) {
    const UInt32 frames = pullFrames_;
    pullBuffer_.setFrames(frames);
    AudioTimeStamp ts;
    ts.mSampleTime = inputSampleTime_;
    ts.mHostTime = renderTime_ ? renderTime_->mHostTime : 0;
    ts.mRateScalar = 1.0;
    ts.mFlags = kAudioTimeStampSampleTimeValid | (renderTime_ ? (renderTime_->mFlags & kAudioTimeStampHostTimeValid) : 0);
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = pullInput(0, &flags, &ts, frames, pullBuffer_.list());
    if (status != 0) {
        // The slice plays as silence; the render reports the status.
        pullStatus_ = status;
        silenceBufferList(*pullBuffer_.list());
    }
    float* out = interleavedIn_.data();
    for (UInt32 c = 0; c < channels_; ++c) {
        const float* src = pullBuffer_.channel(c);
        for (UInt32 i = 0; i < frames; ++i) out[static_cast<size_t>(i) * channels_ + c] = src[i];
    }
    inputSampleTime_ += frames;
    *data = out;
    return static_cast<long>(frames);
}

OSStatus VarispeedUnit::render(AudioUnitRenderActionFlags*, const AudioTimeStamp* timeStamp, UInt32 bus,
                               UInt32 frames, AudioBufferList* ioData) {
    if (bus != 0) return kAudioUnitErr_InvalidElement;
    if (!isInitialized() || converter_ == nullptr) return kAudioUnitErr_Uninitialized;
    if (frames > maximumFramesPerSlice()) return kAudioUnitErr_TooManyFramesToProcess;
    if (ioData == nullptr || ioData->mNumberBuffers < channels_ || timeStamp == nullptr) return kAudio_ParamError;
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c)
        if (ioData->mBuffers[c].mData == nullptr || ioData->mBuffers[c].mDataByteSize < bytes) return kAudio_ParamError;
    if (frames == 0) return 0;

    if (!inputTimeSet_) {
        inputSampleTime_ = timeStamp->mSampleTime;
        inputTimeSet_ = true;
    }
    const double rate = playbackRate_.load(std::memory_order_relaxed);
    // Output frames per input frame.
    const double ratio = outputRate_ / (inputRate_ * rate);
    pullFrames_ = static_cast<UInt32>(std::clamp<double>(std::ceil(frames / ratio), 1.0, maximumFramesPerSlice()));
    pullStatus_ = 0;
    renderTime_ = timeStamp;
    long made = src_callback_read(converter_, ratio, frames, interleavedOut_.data());
    renderTime_ = nullptr;
    if (made < 0) made = 0;

    for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
        auto* dst = static_cast<float*>(ioData->mBuffers[c].mData);
        if (c < channels_) {
            for (long i = 0; i < made; ++i) dst[i] = interleavedOut_[static_cast<size_t>(i) * channels_ + c];
            std::fill(dst + made, dst + frames, 0.0f);
        } else {
            std::fill(dst, dst + frames, 0.0f);
        }
        ioData->mBuffers[c].mDataByteSize = static_cast<UInt32>(bytes);
    }
    if (made < static_cast<long>(frames) && pullStatus_ == 0) {
        // The converter ran dry (it only does so after an error): start it afresh next time.
        src_reset(converter_);
    }
    return pullStatus_;
}

}  // namespace platform

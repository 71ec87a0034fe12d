/*
 * Resamples pulled audio with libsamplerate at a playback rate that may change from one render to
 * the next. render lets the converter play from the slice in interleavedIn_ and calls pullSlice
 * when it runs dry; the unused rest of a slice waits for the next render, so pulls and renders do
 * not pair up one to one. Only source channels that the channel map uses pass through the
 * converter: planChannels picks them at initialization, and outputSource_ leads each output
 * channel back to its place in the interleaved result.
 */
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

// The converter is a raw libsamplerate handle, and once the base destructor runs, this class's
// doUninitialize can no longer be reached to free it.
VarispeedUnit::~VarispeedUnit() { uninitialize(); }

bool VarispeedUnit::hasElement(AudioUnitScope scope, AudioUnitElement element) const {
    // The global, input and output scopes are numbered 0, 1 and 2, so one comparison admits all
    // three.
    return element == 0 && scope <= kAudioUnitScope_Output;
}

OSStatus VarispeedUnit::validateFormat(AudioUnitScope scope, AudioUnitElement element,
                                       const AudioStreamBasicDescription& format) const {
    if (scope == kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    return AudioUnitInstance::validateFormat(scope, element, format);
}

// Each level is a floor: a quality between medium and high gets the medium level's converter. The
// type is fixed when src_new is called, so a new quality counts from the next doInitialize.
int VarispeedUnit::converterType() const {
    if (renderQuality_ >= kRenderQuality_Max) return SRC_SINC_BEST_QUALITY;
    if (renderQuality_ >= kRenderQuality_High) return SRC_SINC_MEDIUM_QUALITY;
    if (renderQuality_ >= kRenderQuality_Medium) return SRC_SINC_FASTEST;
    return SRC_LINEAR;
}

// Builds carried_, the sorted source channels in use without duplicates, and outputSource_, each
// output's position in that list. With 4 channels and the map {3, 1, 3, -1}, carried_ is {1, 3}
// and outputSource_ is {1, 0, 1, -1}, so the converter works on 2 channels instead of 4.
void VarispeedUnit::planChannels() {
    // An entry that names a channel the input does not have counts as silence, like -1.
    const auto sourceOf = [&](UInt32 k) -> SInt32 {
        const SInt32 source = channelMap_.source(k);
        return source >= 0 && static_cast<UInt32>(source) < channels_ ? source : -1;
    };
    const auto carry = [&](UInt32 c) {
        auto at = std::lower_bound(carried_.begin(), carried_.end(), c);
        if (at == carried_.end() || *at != c) carried_.insert(at, c);
    };
    carried_.clear();
    for (UInt32 k = 0; k < channels_; ++k)
        if (sourceOf(k) >= 0) carry(static_cast<UInt32>(sourceOf(k)));
    // With every channel silenced the converter still carries one, so that the input keeps being
    // pulled at its pace.
    if (carried_.empty() && channels_ > 0) carry(0);
    // Positions are looked up in a second pass because they shift while carried_ fills: in the
    // example, channel 3 sits at 0 until channel 1 is inserted before it.
    outputSource_.assign(channels_, -1);
    for (UInt32 k = 0; k < channels_; ++k)
        if (const SInt32 source = sourceOf(k); source >= 0)
            outputSource_[k] = static_cast<SInt32>(
                std::lower_bound(carried_.begin(), carried_.end(), static_cast<UInt32>(source)) - carried_.begin());
}

OSStatus VarispeedUnit::doInitialize() {
    const auto in = format(kAudioUnitScope_Input, 0);
    const auto out = format(kAudioUnitScope_Output, 0);
    // channels_ stands for both sides, so the counts must agree; the map reorders or silences
    // channels but does not change their number.
    if (in.mChannelsPerFrame != out.mChannelsPerFrame) return kAudioUnitErr_FormatNotSupported;
    channels_ = in.mChannelsPerFrame;
    inputRate_ = in.mSampleRate;
    outputRate_ = out.mSampleRate;
    // Needs channels_, which bounds the map's entries, and must come before src_new, which takes
    // the number of carried channels.
    planChannels();
    int error = 0;
    // planChannels keeps at least one channel whenever there are any, so this is empty only for a
    // format without channels.
    if (carried_.empty()) return kAudioUnitErr_FormatNotSupported;
    const auto carried = static_cast<int>(carried_.size());
    converter_ = src_new(converterType(), carried, &error);
    if (converter_ == nullptr) return kAudioUnitErr_FormatNotSupported;
    const UInt32 maxFrames = maximumFramesPerSlice();
    // The pull buffer has every input channel, as the source fills them all; the interleaved
    // buffers have only the carried ones. A maximum of 512 frames with 2 carried channels makes
    // 1024 floats in each.
    pullBuffer_ = AudioBufferListStorage(channels_, maxFrames * sizeof(float));
    interleavedIn_.assign(static_cast<size_t>(maxFrames) * static_cast<size_t>(carried), 0.0f);
    interleavedOut_.assign(static_cast<size_t>(maxFrames) * static_cast<size_t>(carried), 0.0f);
    inputTimeSet_ = false;
    sliceFrames_ = sliceConsumed_ = 0;
    return 0;
}

void VarispeedUnit::doUninitialize() {
    if (converter_ != nullptr) src_delete(converter_);
    // Back to null, so that a second call does not free the converter again and render refuses to
    // run.
    converter_ = nullptr;
    pullBuffer_ = AudioBufferListStorage();
    interleavedIn_.clear();
    interleavedOut_.clear();
}

// The rest of the slice goes together with the converter's own history, or old audio would sound
// after the reset. The next render sets the input's time anew.
void VarispeedUnit::reset() {
    if (converter_ != nullptr) src_reset(converter_);
    inputTimeSet_ = false;
    sliceFrames_ = sliceConsumed_ = 0;
}

OSStatus VarispeedUnit::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        UInt32* outSize, bool* outWritable) {
    if (id == kAudioUnitProperty_RenderQuality) {
        if (outSize) *outSize = sizeof(UInt32);
        if (outWritable) *outWritable = true;
        return 0;
    }
    if (id == kAudioOutputUnitProperty_ChannelMap) {
        if (scope != kAudioUnitScope_Output || element != 0) return kAudioUnitErr_InvalidScope;
        if (outSize) *outSize = channelMap_.byteSize(format(kAudioUnitScope_Output, 0).mChannelsPerFrame);
        if (outWritable) *outWritable = true;
        return 0;
    }
    return AudioUnitInstance::getPropertyInfo(id, scope, element, outSize, outWritable);
}

OSStatus VarispeedUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* outData, UInt32* ioSize) {
    if (id == kAudioUnitProperty_RenderQuality) return writeValue(outData, ioSize, renderQuality_);
    if (id == kAudioOutputUnitProperty_ChannelMap) {
        if (scope != kAudioUnitScope_Output || element != 0) return kAudioUnitErr_InvalidScope;
        return channelMap_.write(format(kAudioUnitScope_Output, 0).mChannelsPerFrame, outData, ioSize);
    }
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
    if (id == kAudioOutputUnitProperty_ChannelMap) {
        if (scope != kAudioUnitScope_Output || element != 0) return kAudioUnitErr_InvalidScope;
        ChannelMap map;
        if (OSStatus s = ChannelMap::parse(data, size, map)) return s;
        // The converter's channel count and the routing are derived from the map in doInitialize;
        // render itself reads only the derived tables.
        return changeWhileStopped([&] { channelMap_ = map; });
    }
    return AudioUnitInstance::setProperty(id, scope, element, data, size);
}

OSStatus VarispeedUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                     AudioUnitParameterValue value) {
    if (id != kVarispeedParam_PlaybackRate) return kAudioUnitErr_InvalidParameter;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    // The finite test is needed for NaN, which fails both range comparisons and would otherwise be
    // accepted.
    if (!std::isfinite(value) || value < kMinimumRate || value > kMaximumRate) return kAudioUnitErr_InvalidParameter;
    // Relaxed order is enough because the rate guards no other data. render loads it once per
    // call, so a change takes effect at the next render and not in the middle of one.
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

// Replaces the held slice with the next pullFrames_ frames of the source, so it may be called only
// when the old slice is used up. framesDone is the number of output frames this render has already
// made.
void VarispeedUnit::pullSlice(const AudioTimeStamp& renderTime, UInt32 framesDone) {
    const UInt32 frames = pullFrames_;
    pullBuffer_.setFrames(frames);
    AudioTimeStamp ts;
    // Input time counts pulled frames, not output frames: at rate 2 with equal sample rates it
    // advances by about 1024 for every 512 frames rendered.
    ts.mSampleTime = inputSampleTime_;
    ts.mRateScalar = 1.0;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    if (renderTime.mFlags & kAudioTimeStampHostTimeValid) {
        // Due when the first output frame that needs it is played.
        const double scalar = (renderTime.mFlags & kAudioTimeStampRateScalarValid) && renderTime.mRateScalar > 0
                                  ? renderTime.mRateScalar
                                  : 1.0;
        // Host time is taken in nanoseconds: 240 frames already made at 48000 Hz with scalar 1 put
        // this slice 5,000,000 ns after the render's own host time.
        const double ns = framesDone * 1e9 / (outputRate_ * scalar);
        ts.mHostTime = renderTime.mHostTime + static_cast<UInt64>(std::llround(ns));
        ts.mFlags |= kAudioTimeStampHostTimeValid;
    }
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = pullInput(0, &flags, &ts, frames, pullBuffer_.list());
    if (status != 0) {
        // The slice plays as silence; the render reports the status.
        pullStatus_ = status;
        silenceBufferList(*pullBuffer_.list());
    }
    // Frame i of the carried channel k goes to i * carried + k, the interleaved layout that
    // libsamplerate reads.
    const size_t carried = carried_.size();
    float* out = interleavedIn_.data();
    for (size_t k = 0; k < carried; ++k) {
        const float* src = pullBuffer_.channel(carried_[k]);
        for (UInt32 i = 0; i < frames; ++i) out[static_cast<size_t>(i) * carried + k] = src[i];
    }
    // Time moves on after a failed pull too, because the silent slice takes up its place in the
    // stream.
    inputSampleTime_ += frames;
    sliceFrames_ = frames;
    sliceConsumed_ = 0;
}

OSStatus VarispeedUnit::render(AudioUnitRenderActionFlags*, const AudioTimeStamp* timeStamp, UInt32 bus,
                               UInt32 frames, AudioBufferList* ioData) {
    if (bus != 0) return kAudioUnitErr_InvalidElement;
    if (!isInitialized() || converter_ == nullptr) return kAudioUnitErr_Uninitialized;
    if (frames > maximumFramesPerSlice()) return kAudioUnitErr_TooManyFramesToProcess;
    // Extra buffers are allowed and come back silent; fewer buffers than channels are refused.
    if (ioData == nullptr || ioData->mNumberBuffers < channels_ || timeStamp == nullptr) return kAudio_ParamError;
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c)
        if (ioData->mBuffers[c].mData == nullptr || ioData->mBuffers[c].mDataByteSize < bytes) return kAudio_ParamError;
    if (frames == 0) return 0;

    // Only the first render after initialization or a reset ties input time to output time; after
    // that pullSlice counts on by itself.
    if (!inputTimeSet_) {
        inputSampleTime_ = timeStamp->mSampleTime;
        inputTimeSet_ = true;
    }
    const double rate = playbackRate_.load(std::memory_order_relaxed);
    // Output frames per input frame.
    const double ratio = outputRate_ / (inputRate_ * rate);
    // From 44100 to 48000 Hz at rate 1, 512 output frames need 470.4 input frames, so 471 are
    // pulled. The clamp keeps a slice within the buffers sized in doInitialize; when more input is
    // needed, the loop below pulls several slices.
    pullFrames_ = static_cast<UInt32>(std::clamp<double>(std::ceil(frames / ratio), 1.0, maximumFramesPerSlice()));
    pullStatus_ = 0;

    // The converter plays from what it holds and from the rest of the last slice; only when it
    // runs dry does it pull the next slice, so every slice is pulled when its audio is needed.
    const size_t carried = carried_.size();
    long made = 0;
    bool failed = false;
    // Starts false in each render, so with no slice left the converter is first run without input
    // to give out what it still holds. Once true it stays so, and later slices are pulled as soon
    // as the last is used up.
    bool dry = false;
    while (made < static_cast<long>(frames)) {
        if (sliceFrames_ == 0 && dry) pullSlice(*timeStamp, static_cast<UInt32>(made));
        // Zeroed fields leave end_of_input at 0, which tells the converter that more input will
        // follow.
        SRC_DATA data{};
        // With the slice used up, the end of the input buffer may be where the output buffer
        // begins, which the converter would refuse as overlapping: point it at the buffer's start.
        data.data_in = interleavedIn_.data() + (sliceFrames_ ? static_cast<size_t>(sliceConsumed_) * carried : 0);
        data.input_frames = sliceFrames_;
        data.data_out = interleavedOut_.data() + static_cast<size_t>(made) * carried;
        data.output_frames = static_cast<long>(frames) - made;
        data.src_ratio = ratio;
        if (src_process(converter_, &data) != 0) {
            failed = true;
            break;
        }
        const bool progress = data.input_frames_used > 0 || data.output_frames_gen > 0;
        sliceConsumed_ += static_cast<UInt32>(data.input_frames_used);
        // Used and remaining frames always add up to the slice's length, which keeps data_in on
        // the first unused frame.
        sliceFrames_ -= static_cast<UInt32>(data.input_frames_used);
        made += data.output_frames_gen;
        if (made >= static_cast<long>(frames)) break;
        // No progress is normal with an empty slice, as the converter just needs input. With input
        // at hand it would repeat forever, so that case ends the loop.
        if (sliceFrames_ == 0) {
            dry = true;  // it has played all it could: the next slice is due
        } else if (!progress) {
            failed = true;  // it takes nothing more: it cannot go on
            break;
        }
    }

    for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
        auto* dst = static_cast<float*>(ioData->mBuffers[c].mData);
        const SInt32 slot = c < channels_ ? outputSource_[c] : -1;
        if (slot >= 0 && !failed) {
            // The slot is the channel's offset within each interleaved frame; several outputs may
            // read the same one.
            const float* src = interleavedOut_.data() + slot;
            for (long i = 0; i < made; ++i) dst[i] = src[static_cast<size_t>(i) * carried];
            std::fill(dst + made, dst + frames, 0.0f);
        } else {
            std::fill(dst, dst + frames, 0.0f);
        }
        ioData->mBuffers[c].mDataByteSize = static_cast<UInt32>(bytes);
    }
    if (failed) {
        // The converter could not go on: the render says so, and the converter starts afresh.
        src_reset(converter_);
        // inputTimeSet_ is left alone, so input time continues from the frames pulled so far
        // instead of jumping to the next render's time.
        sliceFrames_ = sliceConsumed_ = 0;
        // The status of a failed pull takes precedence over this general one.
        if (pullStatus_ == 0) return kAudioUnitErr_CannotDoInCurrentContext;
    }
    // A failed pull alone does not void the render: the buffers are filled, silent where the slice
    // was missing, and the status is returned with them.
    return pullStatus_;
}

}  // namespace platform

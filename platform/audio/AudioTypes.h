#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/audio/AudioBaseTypes.h"

namespace platform {

// A bad argument (null pointer, wrong size).
constexpr OSStatus kAudio_ParamError = -50;

constexpr UInt32 kAudioFormatFlagIsNonInterleaved = 1u << 5;
constexpr UInt32 kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;

// The working format of every unit of this layer: 32-bit float samples, one buffer per channel.
AudioStreamBasicDescription makeCanonicalFormat(Float64 sampleRate, UInt32 channels);
// Whether a format is one that the units accept (32-bit float, packed, one buffer per channel).
bool isCanonicalFormat(const AudioStreamBasicDescription& format);

// One buffer of samples: for the canonical format, one channel of 32-bit floats.
struct AudioBuffer {
    UInt32 mNumberChannels = 0;
    UInt32 mDataByteSize = 0;
    void* mData = nullptr;
};

// A list of buffers that a render fills or a store reads. The list does not own the buffers.
struct AudioBufferList {
    UInt32 mNumberBuffers = 0;
    AudioBuffer* mBuffers = nullptr;
};

// Zeroes every buffer of the list over its byte size.
void silenceBufferList(AudioBufferList& list);

// An owned buffer list: `buffers` buffers of one channel and `bytesPerBuffer` bytes each,
// allocated once and zeroed. What a renderer gets is list(); it can shrink mDataByteSize of the
// buffers for a short render and resetSizes() restores them.
class AudioBufferListStorage {
public:
    AudioBufferListStorage() = default;
    AudioBufferListStorage(UInt32 buffers, UInt32 bytesPerBuffer);
    AudioBufferListStorage(AudioBufferListStorage&&) noexcept;
    AudioBufferListStorage& operator=(AudioBufferListStorage&&) noexcept;
    AudioBufferListStorage(const AudioBufferListStorage&) = delete;
    AudioBufferListStorage& operator=(const AudioBufferListStorage&) = delete;

    AudioBufferList* list() { return &list_; }
    const AudioBufferList* list() const { return &list_; }
    UInt32 bytesPerBuffer() const { return bytesPerBuffer_; }
    bool empty() const { return list_.mNumberBuffers == 0; }
    float* channel(UInt32 index) { return static_cast<float*>(list_.mBuffers[index].mData); }
    const float* channel(UInt32 index) const { return static_cast<const float*>(list_.mBuffers[index].mData); }
    // Sets every buffer's byte size to `frames` samples (at most the allocated size).
    void setFrames(UInt32 frames);
    void resetSizes() { setFrames(bytesPerBuffer_ / sizeof(float)); }

private:
    void relink();

    UInt32 bytesPerBuffer_ = 0;
    std::vector<std::unique_ptr<float[]>> memory_;
    std::vector<AudioBuffer> buffers_;
    AudioBufferList list_;
};

// When a piece of audio is: the sample time on the device's own clock, the host time (platform
// clock, nanoseconds) and the ratio of the device's actual to its nominal sample rate.
constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0;
constexpr UInt32 kAudioTimeStampHostTimeValid = 1u << 1;
constexpr UInt32 kAudioTimeStampRateScalarValid = 1u << 2;
constexpr UInt32 kAudioTimeStampSampleHostTimeValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;

struct AudioTimeStamp {
    Float64 mSampleTime = 0;
    UInt64 mHostTime = 0;
    Float64 mRateScalar = 0;
    UInt32 mFlags = 0;
};

}  // namespace platform

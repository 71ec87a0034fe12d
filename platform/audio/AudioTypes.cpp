/*
 * Builds and checks the canonical sample format, and manages buffer lists that own their memory.
 * The storage keeps three layers in step: sample arrays, the AudioBuffer records pointing at them,
 * and the list pointing at the records. relink() rebuilds those pointers after construction and
 * after each move.
 */
#include "platform/audio/AudioTypes.h"

#include <algorithm>
#include <cstring>

namespace platform {

AudioStreamBasicDescription makeCanonicalFormat(Float64 sampleRate, UInt32 channels) {
    AudioStreamBasicDescription f;
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = sizeof(float);
    f.mFramesPerPacket = 1;
    // Without interleaving, a frame's size counts one channel: stereo has 2 channels but still 4
    // bytes per frame, not 8.
    f.mBytesPerFrame = sizeof(float);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool isCanonicalFormat(const AudioStreamBasicDescription& f) {
    const UInt32 wanted = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // The mask lets further flags pass, as long as all the wanted ones are set.
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & wanted) == wanted &&
           f.mBitsPerChannel == 32 && f.mBytesPerFrame == sizeof(float) && f.mFramesPerPacket == 1 &&
           f.mChannelsPerFrame > 0 && f.mSampleRate > 0;
}

void silenceBufferList(AudioBufferList& list) {
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        AudioBuffer& b = list.mBuffers[i];
        // Only the current byte size is cleared, so samples beyond a size shortened by setFrames()
        // keep their values.
        if (b.mData != nullptr) std::memset(b.mData, 0, b.mDataByteSize);
    }
}

// The size is rounded down to whole samples: 10 bytes become 8, room for 2 floats.
AudioBufferListStorage::AudioBufferListStorage(UInt32 buffers, UInt32 bytesPerBuffer)
    : bytesPerBuffer_(bytesPerBuffer / sizeof(float) * sizeof(float)) {
    const size_t samples = bytesPerBuffer_ / sizeof(float);
    memory_.reserve(buffers);
    buffers_.resize(buffers);
    for (UInt32 i = 0; i < buffers; ++i) memory_.push_back(std::make_unique<float[]>(samples));
    relink();
}

AudioBufferListStorage::AudioBufferListStorage(AudioBufferListStorage&& other) noexcept
    : bytesPerBuffer_(other.bytesPerBuffer_), memory_(std::move(other.memory_)), buffers_(std::move(other.buffers_)) {
    relink();
    other.bytesPerBuffer_ = 0;
    // The old list would still point at records that now belong here, so it is emptied.
    other.list_ = {};
}

AudioBufferListStorage& AudioBufferListStorage::operator=(AudioBufferListStorage&& other) noexcept {
    if (this != &other) {
        bytesPerBuffer_ = other.bytesPerBuffer_;
        memory_ = std::move(other.memory_);
        buffers_ = std::move(other.buffers_);
        relink();
        other.bytesPerBuffer_ = 0;
        other.list_ = {};
    }
    return *this;
}

// Needs memory_ and buffers_ to be of equal length. It also restores full byte sizes, so a
// shortened list comes out of a move at full size.
void AudioBufferListStorage::relink() {
    for (size_t i = 0; i < buffers_.size(); ++i) {
        buffers_[i].mNumberChannels = 1;
        buffers_[i].mDataByteSize = bytesPerBuffer_;
        buffers_[i].mData = memory_[i].get();
    }
    list_.mNumberBuffers = static_cast<UInt32>(buffers_.size());
    list_.mBuffers = buffers_.empty() ? nullptr : buffers_.data();
}

void AudioBufferListStorage::setFrames(UInt32 frames) {
    // With 2048 bytes allocated, 100 frames give 400 bytes, while 1000 frames would need 4000 and
    // are held to 2048.
    const UInt32 bytes = std::min<UInt32>(frames * sizeof(float), bytesPerBuffer_);
    for (AudioBuffer& b : buffers_) b.mDataByteSize = bytes;
}

}  // namespace platform

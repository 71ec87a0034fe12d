#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/AudioTypes.h"

namespace platform {

using CARingBufferError = SInt32;
constexpr CARingBufferError kCARingBufferError_OK = 0;
// The request is longer than the ring holds.
constexpr CARingBufferError kCARingBufferError_TooMuch = 3;
// The reader could not get a consistent view of the held range (the writer kept changing it).
constexpr CARingBufferError kCARingBufferError_CPUOverload = 4;
// The buffer list does not match the ring (buffer count, or a buffer too small or missing).
constexpr CARingBufferError kCARingBufferError_BadBufferList = 5;

// A ring of audio addressed by sample time, for one writer thread and one reader thread at once,
// without locks. The writer stores each render at its sample time; the reader fetches any range by
// sample time and gets silence for every part that the ring does not hold.
// Store and Fetch neither allocate nor block.
class CARingBuffer {
public:
    using SampleTime = SInt64;

    CARingBuffer() = default;
    ~CARingBuffer() = default;
    CARingBuffer(const CARingBuffer&) = delete;
    CARingBuffer& operator=(const CARingBuffer&) = delete;

    // Sizes the ring: `channels` buffers of `bytesPerFrame` bytes per frame, holding at least
    // `capacityFrames` frames (rounded up to a power of two). Not to be called while in use.
    void Allocate(UInt32 channels, UInt32 bytesPerFrame, UInt32 capacityFrames);
    void Deallocate();

    // Writes `frames` frames of `list` at `startTime`. A store that does not continue the held
    // range (it goes back, or leaves a gap of a whole ring) starts the ring afresh; a smaller gap
    // is filled with silence.
    CARingBufferError Store(const AudioBufferList* list, UInt32 frames, SampleTime startTime);

    // Fills `list` with `frames` frames from `startTime`; parts outside the held range are silent.
    CARingBufferError Fetch(AudioBufferList* list, UInt32 frames, SampleTime startTime) const;

    // The held range [start, end).
    CARingBufferError GetTimeBounds(SampleTime& startTime, SampleTime& endTime) const;

    UInt32 capacityFrames() const { return capacityFrames_; }
    UInt32 channels() const { return channels_; }

private:
    bool readBounds(SampleTime& start, SampleTime& end) const;
    void publishBounds(SampleTime start, SampleTime end);
    // Copies between a buffer and the ring for times [start, end), wrapping as needed.
    void writeFrames(const AudioBufferList* list, UInt32 listOffsetFrames, SampleTime start, SampleTime end);
    void zeroFrames(SampleTime start, SampleTime end);
    void readFrames(AudioBufferList* list, UInt32 listOffsetFrames, SampleTime start, SampleTime end) const;
    void zeroList(AudioBufferList* list, UInt32 fromFrame, UInt32 toFrame) const;
    size_t byteOffset(SampleTime t) const {
        return static_cast<size_t>(t & static_cast<SampleTime>(capacityMask_)) * bytesPerFrame_;
    }

    UInt32 channels_ = 0;
    UInt32 bytesPerFrame_ = 0;
    UInt32 capacityFrames_ = 0;
    UInt32 capacityMask_ = 0;
    size_t capacityBytes_ = 0;
    std::unique_ptr<uint8_t[]> data_;

    // The held range, published through a small queue of entries: the writer fills the next
    // entry and then makes it current, so a reader always finds a complete current entry even
    // while the writer is in the middle of publishing (or was preempted there). Each entry
    // carries the index it was written for; a reader accepts it only when that index is the same
    // before and after reading it.
    static constexpr size_t kBoundsEntries = 32;
    struct Bounds {
        std::atomic<uint64_t> index{0};
        std::atomic<SampleTime> start{0};
        std::atomic<SampleTime> end{0};
    };
    std::array<Bounds, kBoundsEntries> bounds_;
    std::atomic<uint64_t> currentBounds_{0};
};

}  // namespace platform

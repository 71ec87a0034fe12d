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
//
// What a reader gets: each frame of a fetch is either whole and exactly as it was stored at that
// time, or silent; never a mix of an old and a new render, whatever the writer does meanwhile
// (laps the reader, leaves a gap, starts afresh). The writer first publishes the range it gives
// up, then overwrites it, then publishes the new range; the reader copies the frames and then
// reads the range again: frames given up while it copied them are silenced. The samples are kept
// as relaxed atomic words, ordered by a release fence before the writer's overwrite and an acquire
// fence before the reader's second look at the range (a sequence lock), so this holds in the C++
// memory model, not only on one processor; a word costs a plain move.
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
    // On kCARingBufferError_CPUOverload the list is silent.
    CARingBufferError Fetch(AudioBufferList* list, UInt32 frames, SampleTime startTime) const;

    // The held range [start, end).
    CARingBufferError GetTimeBounds(SampleTime& startTime, SampleTime& endTime) const;

    UInt32 capacityFrames() const { return capacityFrames_; }
    UInt32 channels() const { return channels_; }

private:
    using Word = std::atomic<uint32_t>;
    // A published range. `epoch` counts the fresh starts: frames read in one epoch are worthless
    // in the next, where the same times may hold other audio.
    struct Range {
        SampleTime start = 0;
        SampleTime end = 0;
        uint64_t epoch = 0;
    };

    bool readBounds(Range& range) const;
    void publishBounds(const Range& range);
    // Calls copy(channel, ring words, frame offset from start, bytes) for each stretch of the ring
    // that times [start, end) cover: two at most a channel (the wrap), or one a frame when frames
    // do not fill whole words.
    template <typename Copy>
    void forEachStretch(SampleTime start, SampleTime end, Copy copy) const;
    // Copies between a buffer and the ring for times [start, end), wrapping as needed.
    void writeFrames(const AudioBufferList* list, SampleTime start, SampleTime end);
    void zeroFrames(SampleTime start, SampleTime end);
    void readFrames(AudioBufferList* list, UInt32 listOffsetFrames, SampleTime start, SampleTime end) const;
    void zeroList(AudioBufferList* list, UInt32 fromFrame, UInt32 toFrame) const;
    // The ring's words of channel `c` from frame index `frame`.
    Word* words(UInt32 c, size_t frame) const { return data_.get() + c * channelWords_ + frame * frameWords_; }
    size_t frameIndex(SampleTime t) const { return static_cast<size_t>(t & static_cast<SampleTime>(capacityMask_)); }

    UInt32 channels_ = 0;
    UInt32 bytesPerFrame_ = 0;
    UInt32 capacityFrames_ = 0;
    UInt32 capacityMask_ = 0;
    size_t frameWords_ = 0;    // words per frame (a frame's last word may be part padding)
    size_t channelWords_ = 0;  // words per channel
    std::unique_ptr<Word[]> data_;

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
        std::atomic<uint64_t> epoch{0};
    };
    std::array<Bounds, kBoundsEntries> bounds_;
    std::atomic<uint64_t> currentBounds_{0};
};

}  // namespace platform

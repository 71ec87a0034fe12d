#include "platform/audio/CARingBuffer.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

UInt32 nextPowerOfTwo(UInt32 v) {
    UInt32 p = 1;
    while (p < v && p < (1u << 31)) p <<= 1;
    return p;
}

constexpr int kBoundsReadAttempts = 8;
constexpr size_t kWordBytes = sizeof(uint32_t);

// Copies `bytes` bytes of plain memory into ring words; the last word may be a partial one.
// The words are relaxed: what orders them is a fence on each side (see Store and Fetch), as in a
// sequence lock, so a word costs a plain move and no synchronisation of its own.
void storeWords(std::atomic<uint32_t>* dst, const uint8_t* src, size_t bytes) {
    const size_t whole = bytes / kWordBytes;
    for (size_t i = 0; i < whole; ++i) {
        uint32_t w;
        std::memcpy(&w, src + i * kWordBytes, kWordBytes);
        dst[i].store(w, std::memory_order_relaxed);
    }
    if (const size_t rest = bytes % kWordBytes) {
        uint32_t w = 0;
        std::memcpy(&w, src + whole * kWordBytes, rest);
        dst[whole].store(w, std::memory_order_relaxed);
    }
}

void zeroWords(std::atomic<uint32_t>* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i].store(0, std::memory_order_relaxed);
}

void loadWords(const std::atomic<uint32_t>* src, uint8_t* dst, size_t bytes) {
    const size_t whole = bytes / kWordBytes;
    for (size_t i = 0; i < whole; ++i) {
        const uint32_t w = src[i].load(std::memory_order_relaxed);
        std::memcpy(dst + i * kWordBytes, &w, kWordBytes);
    }
    if (const size_t rest = bytes % kWordBytes) {
        const uint32_t w = src[whole].load(std::memory_order_relaxed);
        std::memcpy(dst + whole * kWordBytes, &w, rest);
    }
}

}  // namespace

void CARingBuffer::Allocate(UInt32 channels, UInt32 bytesPerFrame, UInt32 capacityFrames) {
    Deallocate();
    if (channels == 0 || bytesPerFrame == 0 || capacityFrames == 0) return;
    channels_ = channels;
    bytesPerFrame_ = bytesPerFrame;
    capacityFrames_ = nextPowerOfTwo(capacityFrames);
    capacityMask_ = capacityFrames_ - 1;
    frameWords_ = (bytesPerFrame_ + kWordBytes - 1) / kWordBytes;
    channelWords_ = frameWords_ * capacityFrames_;
    data_ = std::make_unique<Word[]>(channelWords_ * channels_);  // zeroed
    for (Bounds& b : bounds_) {
        b.index.store(0, std::memory_order_relaxed);
        b.start.store(0, std::memory_order_relaxed);
        b.end.store(0, std::memory_order_relaxed);
        b.epoch.store(0, std::memory_order_relaxed);
    }
    currentBounds_.store(0, std::memory_order_release);
}

void CARingBuffer::Deallocate() {
    data_.reset();
    channels_ = bytesPerFrame_ = capacityFrames_ = capacityMask_ = 0;
    frameWords_ = channelWords_ = 0;
}

void CARingBuffer::publishBounds(const Range& range) {
    const uint64_t next = currentBounds_.load(std::memory_order_relaxed) + 1;
    Bounds& b = bounds_[next % kBoundsEntries];
    // A reader that sees any of the new values also sees the entry marked as being written.
    b.index.store(0, std::memory_order_relaxed);
    b.start.store(range.start, std::memory_order_release);
    b.end.store(range.end, std::memory_order_release);
    b.epoch.store(range.epoch, std::memory_order_release);
    b.index.store(next, std::memory_order_release);
    currentBounds_.store(next, std::memory_order_release);
}

bool CARingBuffer::readBounds(Range& range) const {
    for (int attempt = 0; attempt < kBoundsReadAttempts; ++attempt) {
        const uint64_t current = currentBounds_.load(std::memory_order_acquire);
        const Bounds& b = bounds_[current % kBoundsEntries];
        if (b.index.load(std::memory_order_acquire) != current) continue;
        range.start = b.start.load(std::memory_order_acquire);
        range.end = b.end.load(std::memory_order_acquire);
        range.epoch = b.epoch.load(std::memory_order_acquire);
        // The writer came round to this entry again while it was read: read afresh.
        if (b.index.load(std::memory_order_relaxed) == current) return true;
    }
    return false;
}

CARingBufferError CARingBuffer::GetTimeBounds(SampleTime& startTime, SampleTime& endTime) const {
    Range range;
    if (!readBounds(range)) return kCARingBufferError_CPUOverload;
    startTime = range.start;
    endTime = range.end;
    return kCARingBufferError_OK;
}

template <typename Copy>
void CARingBuffer::forEachStretch(SampleTime start, SampleTime end, Copy copy) const {
    if (end <= start) return;
    const size_t frames = static_cast<size_t>(end - start);
    const size_t first = std::min(frames, capacityFrames_ - frameIndex(start));
    for (UInt32 c = 0; c < channels_; ++c) {
        if (bytesPerFrame_ % kWordBytes == 0) {
            copy(c, words(c, frameIndex(start)), 0, first * bytesPerFrame_);
            copy(c, words(c, 0), first, (frames - first) * bytesPerFrame_);
        } else {
            for (size_t i = 0; i < frames; ++i)
                copy(c, words(c, frameIndex(start + static_cast<SampleTime>(i))), i, bytesPerFrame_);
        }
    }
}

void CARingBuffer::writeFrames(const AudioBufferList* list, SampleTime start, SampleTime end) {
    forEachStretch(start, end, [&](UInt32 c, Word* ring, size_t frame, size_t bytes) {
        storeWords(ring, static_cast<const uint8_t*>(list->mBuffers[c].mData) + frame * bytesPerFrame_, bytes);
    });
}

void CARingBuffer::zeroFrames(SampleTime start, SampleTime end) {
    if (end <= start) return;
    const size_t frames = std::min(static_cast<size_t>(end - start), static_cast<size_t>(capacityFrames_));
    const size_t first = std::min(frames, capacityFrames_ - frameIndex(start));
    for (UInt32 c = 0; c < channels_; ++c) {
        zeroWords(words(c, frameIndex(start)), first * frameWords_);
        zeroWords(words(c, 0), (frames - first) * frameWords_);
    }
}

void CARingBuffer::readFrames(AudioBufferList* list, UInt32 listOffsetFrames, SampleTime start,
                              SampleTime end) const {
    forEachStretch(start, end, [&](UInt32 c, const Word* ring, size_t frame, size_t bytes) {
        loadWords(ring, static_cast<uint8_t*>(list->mBuffers[c].mData) + (listOffsetFrames + frame) * bytesPerFrame_, bytes);
    });
}

void CARingBuffer::zeroList(AudioBufferList* list, UInt32 fromFrame, UInt32 toFrame) const {
    if (toFrame <= fromFrame) return;
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
        auto* dst = static_cast<uint8_t*>(list->mBuffers[c].mData);
        if (dst == nullptr) continue;
        std::memset(dst + static_cast<size_t>(fromFrame) * bytesPerFrame_, 0,
                    static_cast<size_t>(toFrame - fromFrame) * bytesPerFrame_);
    }
}

CARingBufferError CARingBuffer::Store(const AudioBufferList* list, UInt32 frames, SampleTime startTime) {
    if (frames == 0) return kCARingBufferError_OK;
    if (frames > capacityFrames_) return kCARingBufferError_TooMuch;
    if (list == nullptr || list->mNumberBuffers < channels_) return kCARingBufferError_BadBufferList;
    const size_t bytes = static_cast<size_t>(frames) * bytesPerFrame_;
    for (UInt32 c = 0; c < channels_; ++c) {
        if (list->mBuffers[c].mData == nullptr || list->mBuffers[c].mDataByteSize < bytes)
            return kCARingBufferError_BadBufferList;
    }

    const SampleTime endTime = startTime + frames;
    const SampleTime capacity = static_cast<SampleTime>(capacityFrames_);
    // Only this thread writes the bounds, so the current entry is complete.
    const Bounds& current = bounds_[currentBounds_.load(std::memory_order_relaxed) % kBoundsEntries];
    Range held{current.start.load(std::memory_order_relaxed), current.end.load(std::memory_order_relaxed),
               current.epoch.load(std::memory_order_relaxed)};

    if (startTime < held.end || startTime - held.end >= capacity || held.end == held.start) {
        // Not a continuation: drop what is held and start a new epoch at this render.
        held = {startTime, startTime, held.epoch + 1};
        publishBounds(held);
    } else {
        // Give up the frames that this store will overwrite before writing over them, so that a
        // reader never takes them as held.
        const SampleTime keptStart = std::min(std::max(held.start, endTime - capacity), held.end);
        if (keptStart != held.start) {
            held.start = keptStart;
            publishBounds(held);
        }
    }
    // What was published above is seen by any reader that sees one of the writes below and then
    // passes its acquire fence.
    std::atomic_thread_fence(std::memory_order_release);
    if (held.end < startTime) zeroFrames(held.end, startTime);
    writeFrames(list, startTime, endTime);
    publishBounds({std::max(held.start, endTime - capacity), endTime, held.epoch});
    return kCARingBufferError_OK;
}

CARingBufferError CARingBuffer::Fetch(AudioBufferList* list, UInt32 frames, SampleTime startTime) const {
    if (frames == 0) return kCARingBufferError_OK;
    if (frames > capacityFrames_) return kCARingBufferError_TooMuch;
    if (list == nullptr || list->mNumberBuffers < channels_) return kCARingBufferError_BadBufferList;
    const size_t bytes = static_cast<size_t>(frames) * bytesPerFrame_;
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
        if (list->mBuffers[c].mData == nullptr || list->mBuffers[c].mDataByteSize < bytes)
            return kCARingBufferError_BadBufferList;
    }

    Range before;
    if (!readBounds(before)) {
        zeroList(list, 0, frames);
        return kCARingBufferError_CPUOverload;
    }

    const SampleTime endTime = startTime + frames;
    const SampleTime from = std::clamp(startTime, before.start, std::max(before.start, before.end));
    const SampleTime to = std::clamp(endTime, from, std::max(from, before.end));
    const auto toFrame = [&](SampleTime t) { return static_cast<UInt32>(std::clamp<SampleTime>(t - startTime, 0, frames)); };

    // Any channels of the list beyond the ring's are silent.
    for (UInt32 c = channels_; c < list->mNumberBuffers; ++c) std::memset(list->mBuffers[c].mData, 0, bytes);
    if (to <= from || to <= startTime || from >= endTime) {
        zeroList(list, 0, frames);
        return kCARingBufferError_OK;
    }
    zeroList(list, 0, toFrame(from));
    readFrames(list, toFrame(from), from, to);
    zeroList(list, toFrame(to), frames);

    // A writer's give-up that preceded any overwrite these reads saw is visible after this fence.
    std::atomic_thread_fence(std::memory_order_acquire);
    Range after;
    if (!readBounds(after)) {
        zeroList(list, 0, frames);
        return kCARingBufferError_CPUOverload;
    }
    // Frames the ring gave up while they were copied may be torn: silence them. After a fresh
    // start every frame read may belong to the old audio or the new.
    if (after.epoch != before.epoch) zeroList(list, toFrame(from), toFrame(to));
    else if (after.start > from) zeroList(list, toFrame(from), toFrame(std::min(after.start, to)));
    return kCARingBufferError_OK;
}

}  // namespace platform

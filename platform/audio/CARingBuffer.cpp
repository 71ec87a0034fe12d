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

}  // namespace

void CARingBuffer::Allocate(UInt32 channels, UInt32 bytesPerFrame, UInt32 capacityFrames) {
    Deallocate();
    if (channels == 0 || bytesPerFrame == 0 || capacityFrames == 0) return;
    channels_ = channels;
    bytesPerFrame_ = bytesPerFrame;
    capacityFrames_ = nextPowerOfTwo(capacityFrames);
    capacityMask_ = capacityFrames_ - 1;
    capacityBytes_ = static_cast<size_t>(capacityFrames_) * bytesPerFrame_;
    data_ = std::make_unique<uint8_t[]>(capacityBytes_ * channels_);
    std::memset(data_.get(), 0, capacityBytes_ * channels_);
    for (Bounds& b : bounds_) {
        b.index.store(0, std::memory_order_relaxed);
        b.start.store(0, std::memory_order_relaxed);
        b.end.store(0, std::memory_order_relaxed);
    }
    currentBounds_.store(0, std::memory_order_release);
}

void CARingBuffer::Deallocate() {
    data_.reset();
    channels_ = bytesPerFrame_ = capacityFrames_ = capacityMask_ = 0;
    capacityBytes_ = 0;
}

void CARingBuffer::publishBounds(SampleTime start, SampleTime end) {
    const uint64_t next = currentBounds_.load(std::memory_order_relaxed) + 1;
    Bounds& b = bounds_[next % kBoundsEntries];
    b.index.store(0, std::memory_order_relaxed);  // being written
    std::atomic_thread_fence(std::memory_order_release);
    b.start.store(start, std::memory_order_relaxed);
    b.end.store(end, std::memory_order_relaxed);
    b.index.store(next, std::memory_order_release);
    currentBounds_.store(next, std::memory_order_release);
}

bool CARingBuffer::readBounds(SampleTime& start, SampleTime& end) const {
    for (int attempt = 0; attempt < kBoundsReadAttempts; ++attempt) {
        const uint64_t current = currentBounds_.load(std::memory_order_acquire);
        const Bounds& b = bounds_[current % kBoundsEntries];
        if (b.index.load(std::memory_order_acquire) != current) continue;
        start = b.start.load(std::memory_order_relaxed);
        end = b.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // The writer came round to this entry again while it was read: read afresh.
        if (b.index.load(std::memory_order_relaxed) == current) return true;
    }
    return false;
}

CARingBufferError CARingBuffer::GetTimeBounds(SampleTime& startTime, SampleTime& endTime) const {
    return readBounds(startTime, endTime) ? kCARingBufferError_OK : kCARingBufferError_CPUOverload;
}

void CARingBuffer::writeFrames(const AudioBufferList* list, UInt32 listOffsetFrames, SampleTime start,
                               SampleTime end) {
    if (end <= start) return;
    const size_t total = static_cast<size_t>(end - start) * bytesPerFrame_;
    const size_t offset = byteOffset(start);
    const size_t first = std::min(total, capacityBytes_ - offset);
    const size_t srcOffset = static_cast<size_t>(listOffsetFrames) * bytesPerFrame_;
    for (UInt32 c = 0; c < channels_; ++c) {
        uint8_t* ring = data_.get() + c * capacityBytes_;
        const auto* src = static_cast<const uint8_t*>(list->mBuffers[c].mData) + srcOffset;
        std::memcpy(ring + offset, src, first);
        if (first < total) std::memcpy(ring, src + first, total - first);
    }
}

void CARingBuffer::zeroFrames(SampleTime start, SampleTime end) {
    if (end <= start) return;
    const size_t total = std::min(static_cast<size_t>(end - start) * bytesPerFrame_, capacityBytes_);
    const size_t offset = byteOffset(start);
    const size_t first = std::min(total, capacityBytes_ - offset);
    for (UInt32 c = 0; c < channels_; ++c) {
        uint8_t* ring = data_.get() + c * capacityBytes_;
        std::memset(ring + offset, 0, first);
        if (first < total) std::memset(ring, 0, total - first);
    }
}

void CARingBuffer::readFrames(AudioBufferList* list, UInt32 listOffsetFrames, SampleTime start,
                              SampleTime end) const {
    if (end <= start) return;
    const size_t total = static_cast<size_t>(end - start) * bytesPerFrame_;
    const size_t offset = byteOffset(start);
    const size_t first = std::min(total, capacityBytes_ - offset);
    const size_t dstOffset = static_cast<size_t>(listOffsetFrames) * bytesPerFrame_;
    for (UInt32 c = 0; c < channels_; ++c) {
        const uint8_t* ring = data_.get() + c * capacityBytes_;
        auto* dst = static_cast<uint8_t*>(list->mBuffers[c].mData) + dstOffset;
        std::memcpy(dst, ring + offset, first);
        if (first < total) std::memcpy(dst + first, ring, total - first);
    }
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
    // Only this thread writes the bounds, so the current entry is complete.
    const Bounds& held = bounds_[currentBounds_.load(std::memory_order_relaxed) % kBoundsEntries];
    SampleTime heldStart = held.start.load(std::memory_order_relaxed);
    const SampleTime heldEnd = held.end.load(std::memory_order_relaxed);

    if (startTime < heldEnd || startTime - heldEnd >= static_cast<SampleTime>(capacityFrames_) ||
        heldEnd == heldStart) {
        // Not a continuation: drop what is held and start over at this render.
        publishBounds(startTime, startTime);
        heldStart = startTime;
    } else {
        // Give up the frames that this store will overwrite before writing over them, so that a
        // reader never takes them as held; then silence any gap.
        const SampleTime keptStart = std::max(heldStart, endTime - static_cast<SampleTime>(capacityFrames_));
        if (keptStart != heldStart) publishBounds(std::min(keptStart, heldEnd), heldEnd);
        heldStart = std::min(keptStart, heldEnd);
        zeroFrames(heldEnd, startTime);
    }
    writeFrames(list, 0, startTime, endTime);
    publishBounds(std::max(heldStart, endTime - static_cast<SampleTime>(capacityFrames_)), endTime);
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

    SampleTime heldStart = 0, heldEnd = 0;
    if (!readBounds(heldStart, heldEnd)) return kCARingBufferError_CPUOverload;

    const SampleTime endTime = startTime + frames;
    const SampleTime from = std::clamp(startTime, heldStart, std::max(heldStart, heldEnd));
    const SampleTime to = std::clamp(endTime, from, std::max(from, heldEnd));
    const auto toFrame = [&](SampleTime t) { return static_cast<UInt32>(std::clamp<SampleTime>(t - startTime, 0, frames)); };

    if (to <= from || to <= startTime || from >= endTime) {
        zeroList(list, 0, frames);
        return kCARingBufferError_OK;
    }
    zeroList(list, 0, toFrame(from));
    readFrames(list, toFrame(from), from, to);
    zeroList(list, toFrame(to), frames);
    // Frames the ring has given up while they were copied may be torn: silence them.
    SampleTime afterStart = 0, afterEnd = 0;
    if (!readBounds(afterStart, afterEnd)) return kCARingBufferError_CPUOverload;
    if (afterStart > from) zeroList(list, toFrame(from), toFrame(std::min(afterStart, to)));
    // Any channels of the list beyond the ring's are silent.
    for (UInt32 c = channels_; c < list->mNumberBuffers; ++c)
        std::memset(list->mBuffers[c].mData, 0, bytes);
    return kCARingBufferError_OK;
}

}  // namespace platform

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/audio/CARingBuffer.h"

using namespace platform;

namespace {

// Sample value that encodes channel and time, never zero.
float encode(UInt32 channel, SInt64 t) { return static_cast<float>(channel * 1000000 + (t % 500000) + 1); }

struct Buffers {
    Buffers(UInt32 channels, UInt32 frames) : storage(channels, frames * sizeof(float)) {}
    void fill(SInt64 start, UInt32 frames) {
        storage.setFrames(frames);
        for (UInt32 c = 0; c < storage.list()->mNumberBuffers; ++c)
            for (UInt32 i = 0; i < frames; ++i) storage.channel(c)[i] = encode(c, start + i);
    }
    AudioBufferListStorage storage;
};

}  // namespace

TEST(CARingBuffer, CapacityRoundsUpToPowerOfTwo) {
    CARingBuffer ring;
    ring.Allocate(2, sizeof(float), 512 * 20);
    EXPECT_EQ(ring.capacityFrames(), 16384u);
}

TEST(CARingBuffer, StoresAndFetchesAcrossTheWrap) {
    CARingBuffer ring;
    ring.Allocate(3, sizeof(float), 1024);
    Buffers in(3, 300), out(3, 300);
    // Start at a large, unaligned time so the ring wraps mid-store.
    SInt64 t = 1'000'000'123;
    for (int k = 0; k < 20; ++k, t += 300) {
        in.fill(t, 300);
        ASSERT_EQ(ring.Store(in.storage.list(), 300, t), kCARingBufferError_OK);
    }
    SInt64 start = 0, end = 0;
    ASSERT_EQ(ring.GetTimeBounds(start, end), kCARingBufferError_OK);
    EXPECT_EQ(end, t);
    EXPECT_EQ(end - start, 1024);

    const SInt64 from = end - 700;
    out.storage.setFrames(300);
    ASSERT_EQ(ring.Fetch(out.storage.list(), 300, from), kCARingBufferError_OK);
    for (UInt32 c = 0; c < 3; ++c)
        for (UInt32 i = 0; i < 300; ++i) ASSERT_EQ(out.storage.channel(c)[i], encode(c, from + i)) << c << " " << i;
}

// Frames that do not fill whole words (three bytes, as packed 24-bit samples) come back as
// stored, across the wrap too.
TEST(CARingBuffer, OddFrameSizesComeBackAsStored) {
    CARingBuffer ring;
    ring.Allocate(2, 3, 16);
    AudioBufferListStorage in(2, 32), out(2, 32);
    const auto bytes = [](AudioBufferListStorage& s, UInt32 c) { return static_cast<uint8_t*>(s.list()->mBuffers[c].mData); };
    for (SInt64 t : {0, 10}) {
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 i = 0; i < 30; ++i) bytes(in, c)[i] = static_cast<uint8_t>(c * 100 + t * 3 + i + 1);
        ASSERT_EQ(ring.Store(in.list(), 10, t), kCARingBufferError_OK);
    }
    ASSERT_EQ(ring.Fetch(out.list(), 10, 10), kCARingBufferError_OK);
    for (UInt32 c = 0; c < 2; ++c)
        for (UInt32 i = 0; i < 30; ++i) ASSERT_EQ(bytes(out, c)[i], c * 100 + 30 + i + 1) << c << " " << i;
}

TEST(CARingBuffer, FetchOutsideTheHeldRangeIsSilentThere) {
    CARingBuffer ring;
    ring.Allocate(1, sizeof(float), 256);
    Buffers in(1, 100), out(1, 100);
    in.fill(1000, 100);
    ring.Store(in.storage.list(), 100, 1000);

    struct Case { SInt64 from; UInt32 heldFirst; UInt32 heldCount; };
    for (Case c : {Case{950, 50, 50}, Case{1050, 0, 50}, Case{2000, 0, 0}, Case{800, 0, 0}, Case{1000, 0, 100}}) {
        out.storage.setFrames(100);
        ASSERT_EQ(ring.Fetch(out.storage.list(), 100, c.from), kCARingBufferError_OK);
        for (UInt32 i = 0; i < 100; ++i) {
            const bool held = i >= c.heldFirst && i < c.heldFirst + c.heldCount;
            EXPECT_EQ(out.storage.channel(0)[i], held ? encode(0, c.from + i) : 0.0f) << c.from << " " << i;
        }
    }
}

TEST(CARingBuffer, RefusesMoreThanItHoldsAndBadLists) {
    CARingBuffer ring;
    ring.Allocate(2, sizeof(float), 64);
    Buffers big(2, 65), one(1, 10);
    EXPECT_EQ(ring.Store(big.storage.list(), 65, 0), kCARingBufferError_TooMuch);
    EXPECT_EQ(ring.Fetch(big.storage.list(), 65, 0), kCARingBufferError_TooMuch);
    EXPECT_EQ(ring.Store(one.storage.list(), 10, 0), kCARingBufferError_BadBufferList);
    Buffers small(2, 4);
    EXPECT_EQ(ring.Store(small.storage.list(), 10, 0), kCARingBufferError_BadBufferList);
}

TEST(CARingBuffer, DiscontinuitiesRestartAndSmallGapsAreSilent) {
    CARingBuffer ring;
    ring.Allocate(1, sizeof(float), 1024);
    Buffers in(1, 100), out(1, 300);
    in.fill(0, 100);
    ring.Store(in.storage.list(), 100, 0);
    // A gap of 50 frames: held range grows, the gap reads as silence.
    in.fill(150, 100);
    ring.Store(in.storage.list(), 100, 150);
    SInt64 s = 0, e = 0;
    ring.GetTimeBounds(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 250);
    out.storage.setFrames(250);
    ring.Fetch(out.storage.list(), 250, 0);
    EXPECT_EQ(out.storage.channel(0)[99], encode(0, 99));
    EXPECT_EQ(out.storage.channel(0)[100], 0.0f);
    EXPECT_EQ(out.storage.channel(0)[149], 0.0f);
    EXPECT_EQ(out.storage.channel(0)[150], encode(0, 150));

    // Going back in time starts over.
    in.fill(40, 100);
    ring.Store(in.storage.list(), 100, 40);
    ring.GetTimeBounds(s, e);
    EXPECT_EQ(s, 40);
    EXPECT_EQ(e, 140);
    // A jump of more than the ring starts over too.
    in.fill(10'000, 100);
    ring.Store(in.storage.list(), 100, 10'000);
    ring.GetTimeBounds(s, e);
    EXPECT_EQ(s, 10'000);
    EXPECT_EQ(e, 10'100);
}

// One writer and one reader at once: every frame the reader gets is either silence or exactly
// what was stored at that time, never a torn or stale value. The writer goes on until the reader
// has been served enough frames, however the two threads are scheduled.
TEST(CARingBuffer, ConcurrentWriterAndReaderSeeOnlyConsistentFrames) {
    CARingBuffer ring;
    ring.Allocate(2, sizeof(float), 512);
    constexpr UInt32 kFrames = 64;
    constexpr size_t kServed = 50'000;
    std::atomic<SInt64> written{0};
    std::atomic<bool> enough{false};
    std::thread writer([&] {
        Buffers in(2, kFrames);
        for (SInt64 t = 0; !enough.load(std::memory_order_relaxed); t += kFrames) {
            in.fill(t, kFrames);
            ring.Store(in.storage.list(), kFrames, t);
            written.store(t + kFrames, std::memory_order_release);
        }
    });
    Buffers out(2, kFrames);
    size_t mismatches = 0, served = 0;
    while (served < kServed) {
        const SInt64 latest = written.load(std::memory_order_acquire);
        if (latest == 0) continue;  // the writer has not begun
        const SInt64 from = latest - 3 * kFrames + 7;
        out.storage.setFrames(kFrames);
        if (ring.Fetch(out.storage.list(), kFrames, from) != kCARingBufferError_OK) continue;
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 i = 0; i < kFrames; ++i) {
                const float v = out.storage.channel(c)[i];
                if (v == 0.0f) continue;
                ++served;
                if (v != encode(c, from + i)) ++mismatches;
            }
    }
    enough.store(true);
    writer.join();
    EXPECT_EQ(mismatches, 0u);
}

// The shape of the torn-frame fault: a writer that laps the reader while it copies. The reader
// always asks for the oldest frames held, the ones the writer overwrites next, in long fetches;
// the writer stores without pause and now and then starts afresh further back in time with other
// audio (another pass). Every frame fetched must be silent in every channel, or be one stored
// frame in every channel: same time, same pass.
TEST(CARingBuffer, ReaderLappedByTheWriterGetsWholeFramesOrSilence) {
    constexpr UInt32 kChannels = 2, kCapacity = 256, kStore = 96, kFetch = 200;
    constexpr int kPasses = 9;
    constexpr size_t kWhole = 50'000;
    constexpr SInt64 kPassLength = 40'000;
    // channel, pass and time in one exactly representable float, never zero
    const auto value = [](UInt32 c, int pass, SInt64 t) {
        return static_cast<float>(c * 1'000'000 + pass * 100'000 + (t % 100'000) + 1);
    };
    CARingBuffer ring;
    ring.Allocate(kChannels, sizeof(float), kCapacity);
    std::atomic<bool> enough{false};
    std::thread writer([&] {
        AudioBufferListStorage in(kChannels, kStore * sizeof(float));
        for (int pass = 0; !enough.load(std::memory_order_relaxed); pass = (pass + 1) % kPasses) {
            // Each pass starts 1,000 frames before the previous one ended (a fresh start), and
            // the first pass again after the last.
            const SInt64 begin = pass * (kPassLength - 1'000);
            for (SInt64 t = begin; t < begin + kPassLength && !enough.load(std::memory_order_relaxed); t += kStore) {
                for (UInt32 c = 0; c < kChannels; ++c)
                    for (UInt32 i = 0; i < kStore; ++i) in.channel(c)[i] = value(c, pass, t + i);
                ring.Store(in.list(), kStore, t);
            }
        }
    });
    AudioBufferListStorage out(kChannels, kFetch * sizeof(float));
    size_t whole = 0, torn = 0;
    while (whole < kWhole) {
        SInt64 start = 0, end = 0;
        if (ring.GetTimeBounds(start, end) != kCARingBufferError_OK || start == end) continue;
        if (ring.Fetch(out.list(), kFetch, start) != kCARingBufferError_OK) continue;
        for (UInt32 i = 0; i < kFetch; ++i) {
            const float first = out.channel(0)[i];
            if (first == 0.0f) {
                if (out.channel(1)[i] != 0.0f) ++torn;
                continue;
            }
            const int pass = static_cast<int>((first - 1) / 100'000);
            bool ok = pass >= 0 && pass < kPasses;
            for (UInt32 c = 0; ok && c < kChannels; ++c) ok = out.channel(c)[i] == value(c, pass, start + i);
            ++(ok ? whole : torn);
        }
    }
    enough.store(true);
    writer.join();
    EXPECT_EQ(torn, 0u);
}

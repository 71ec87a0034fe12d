/*
 * Tests the shared AudioHardware object through the AudioObject calls a program would make, then
 * the four-character codes and the envelope coding. A small in-memory backend holds one number.
 * Setting it reports a change, which AudioHardware turns into listener blocks queued on the main
 * run loop or on a given serial queue. Nothing is delivered until that queue runs, so the tests
 * fire a change, drain the loop or queue, and only then check counts. The hardware object is
 * shared by the whole process, so the fixture installs a backend before each test and clears
 * listeners and backend after it.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/SerialQueue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

// A backend that answers one UInt32 property and counts calls.
class OneValueBackend : public AudioHardwareBackend {
public:
    // Starts at 7, so a test that writes another number can tell a fresh read from the initial
    // one.
    uint32_t value = 7;
    int calls = 0;
    OSStatus getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32* out) override {
        ++calls;
        *out = 4;
        return 0;
    }
    OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32* io,
                             void* out) override {
        ++calls;
        // A larger buffer is accepted: four bytes are written and the size is set back to 4. A
        // smaller one is refused before anything is copied.
        if (*io < 4) return kAudioHardwareBadPropertySizeError;
        std::memcpy(out, &value, 4);
        *io = 4;
        return 0;
    }
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32, const void*, UInt32 size,
                             const void* data) override {
        ++calls;
        // Unlike a read, a write must be exactly four bytes; a refused write leaves the value
        // alone and announces nothing.
        if (size != 4) return kAudioHardwareBadPropertySizeError;
        std::memcpy(&value, data, 4);
        // The value is stored before the notice goes out, so a listener that reads it back gets
        // the new number.
        AudioHardware::shared().propertiesChanged(object, {a});
        return 0;
    }
    OSStatus isPropertySettable(AudioObjectID, const AudioObjectPropertyAddress&, bool* out) override {
        *out = true;
        return 0;
    }
    bool hasProperty(AudioObjectID, const AudioObjectPropertyAddress&) override { return true; }
};

class AudioHardwareTest : public ::testing::Test {
protected:
    void SetUp() override { AudioHardware::shared().setBackend(backend); }
    // Blocks capture locals of the test body by reference, so no registration may outlive the
    // test.
    void TearDown() override {
        AudioHardware::shared().removeAllListeners();
        AudioHardware::shared().setBackend(nullptr);
    }
    VirtualClock clock;
    // Declared after the clock it is built on, so it is also destroyed before it.
    ScopedMainRunLoop loop{clock};
    std::shared_ptr<OneValueBackend> backend = std::make_shared<OneValueBackend>();
    // Element 3 is an ordinary element, which lets the tests set it against element 4 and the
    // wildcard.
    AudioObjectPropertyAddress address{fourCC("ZFmg"), kAudioObjectPropertyScopeInput, 3};
};

TEST_F(AudioHardwareTest, ListenerRunsOnceOnItsQueueAfterTheChange) {
    int runs = 0;
    uint32_t seen = 0;
    auto block = makeListenerBlock([&](UInt32 n, const AudioObjectPropertyAddress* a) {
        ++runs;
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(a[0], address);
        // Reading back through the public call, inside the block, shows that a listener may call
        // into the hardware and sees the value already changed: 40, not the initial 7.
        UInt32 size = 4;
        AudioObjectGetPropertyData(5, &address, 0, nullptr, &size, &seen);
    });
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(5, &address, nullptr, block), 0);
    const uint32_t v = 40;
    ASSERT_EQ(AudioObjectSetPropertyData(5, &address, 0, nullptr, 4, &v), 0);
    EXPECT_EQ(runs, 0) << "listeners run on their queue, not inside the call";
    loop.loop().runUntilIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, 40u);
}

TEST_F(AudioHardwareTest, RemoveFindsTheAddedBlockAndDropsQueuedNotices) {
    int runs = 0;
    auto block = makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++runs; });
    // Same body as the first block but a separate object: removal goes by the block's identity,
    // not by what it does.
    auto twin = makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++runs; });
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(5, &address, nullptr, block), 0);
    EXPECT_NE(AudioObjectRemovePropertyListenerBlock(5, &address, nullptr, twin), 0) << "another block is not removed";
    const uint32_t v = 1;
    // Queues a notice while the block is still registered. The loop has not run when the removal
    // follows, so the block must be skipped at delivery.
    AudioObjectSetPropertyData(5, &address, 0, nullptr, 4, &v);
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(5, &address, nullptr, block), 0);
    loop.loop().runUntilIdle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(AudioHardware::shared().listenerCount(), 0u);
}

// One block listening at several addresses, among others: a removal takes the one registration
// named by block, address and queue, and the rest are still called in the order they were added.
TEST_F(AudioHardwareTest, ARemovalTakesOneRegistrationAndTheRestKeepTheirOrder) {
    // No listener is added with this queue; it only serves to make a removal whose queue doesn't
    // match.
    SerialQueue queue("listener", clock);
    std::vector<int> calls;
    auto shared = makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { calls.push_back(0); });
    AudioObjectPropertyAddress anyElement = address;
    anyElement.mElement = kAudioObjectPropertyElementWildcard;
    std::vector<AudioObjectPropertyListenerBlock> own;
    // Registrations end up in the order 1, 2, 3, shared at the exact address, shared at any
    // element, 4, 5, 6: eight in all.
    for (int i = 1; i <= 6; ++i) {
        own.push_back(makeListenerBlock([&calls, i](UInt32, const AudioObjectPropertyAddress*) { calls.push_back(i); }));
        ASSERT_EQ(AudioObjectAddPropertyListenerBlock(5, &address, nullptr, own.back()), 0);
        if (i == 3) {
            ASSERT_EQ(AudioObjectAddPropertyListenerBlock(5, &address, nullptr, shared), 0);
            ASSERT_EQ(AudioObjectAddPropertyListenerBlock(5, &anyElement, nullptr, shared), 0);
        }
    }
    EXPECT_NE(AudioObjectRemovePropertyListenerBlock(5, &address, &queue, shared), 0) << "not added with that queue";
    EXPECT_NE(AudioObjectRemovePropertyListenerBlock(6, &address, nullptr, shared), 0) << "not added on that object";
    // Here 0 stands for the shared block and the other numbers for own[i - 1]. Taking out 5, 0 and
    // 2 leaves five of the eight registrations.
    for (int i : {5, 0, 2})  // out of order
        ASSERT_EQ(AudioObjectRemovePropertyListenerBlock(5, &address, nullptr, i ? own[i - 1] : shared), 0);
    // The shared block is still registered at the wildcard element, yet this fails: a removal
    // compares the address literally, while only delivery treats the wildcard as matching.
    EXPECT_NE(AudioObjectRemovePropertyListenerBlock(5, &address, nullptr, shared), 0) << "removed once already";
    EXPECT_EQ(AudioHardware::shared().listenerCount(), 5u);
    AudioHardware::shared().propertiesChanged(5, {address});
    loop.loop().runUntilIdle();
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 0, 4, 6})) << "the shared block still listens at any element";
    for (int i : {1, 3, 4, 6}) ASSERT_EQ(AudioObjectRemovePropertyListenerBlock(5, &address, nullptr, own[i - 1]), 0);
    ASSERT_EQ(AudioObjectRemovePropertyListenerBlock(5, &anyElement, nullptr, shared), 0);
    EXPECT_EQ(AudioHardware::shared().listenerCount(), 0u);
    EXPECT_NE(AudioObjectRemovePropertyListenerBlock(5, &address, nullptr, own[0]), 0) << "the object has none left";
}

TEST_F(AudioHardwareTest, AddressesMatchExactlyOrByWildcard) {
    int exact = 0, other = 0, wildcard = 0;
    AudioObjectPropertyAddress otherElement = address;
    otherElement.mElement = 4;
    AudioObjectPropertyAddress anyElement = address;
    anyElement.mElement = kAudioObjectPropertyElementWildcard;
    AudioObjectAddPropertyListenerBlock(5, &address, nullptr, makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++exact; }));
    AudioObjectAddPropertyListenerBlock(5, &otherElement, nullptr, makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++other; }));
    AudioObjectAddPropertyListenerBlock(5, &anyElement, nullptr, makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++wildcard; }));
    AudioHardware::shared().propertiesChanged(5, {address});
    // Nobody listens on object 6, so the counts below stay at 1 even though the address is the
    // same.
    AudioHardware::shared().propertiesChanged(6, {address});
    loop.loop().runUntilIdle();
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(wildcard, 1);
}

TEST_F(AudioHardwareTest, ListenerRunsOnTheQueueItWasAddedWith) {
    SerialQueue queue("listener", clock);
    std::atomic<bool> onQueue{false};
    AudioObjectAddPropertyListenerBlock(5, &address, &queue, makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) {
        onQueue = queue.isCurrent();
    }));
    AudioHardware::shared().propertiesChanged(5, {address});
    // The main loop is not run in this test; waiting for the queue alone is enough for the block
    // to have finished.
    queue.waitUntilIdle();
    EXPECT_TRUE(onQueue);
}

// Notices fired from another thread while a listener's queue comes and goes: once the listener
// is removed and the notices on their way are handed over, the queue can be released.
TEST_F(AudioHardwareTest, QueueOfARemovedListenerCanGoOnceTheNoticesAreHandedOver) {
    std::atomic<bool> done{false};
    std::thread notifier([&] {
        while (!done.load()) AudioHardware::shared().propertiesChanged(5, {address});
    });
    // Lives outside the loop because blocks of every round count into it, from queues that come
    // and go.
    std::atomic<int> runs{0};
    // At least 300 rounds, and on until some notice has reached a queue (a loaded machine may
    // leave the notifier no turn inside the first ones).
    for (int i = 0; i < 300 || (runs.load() == 0 && i < 30000); ++i) {
        auto queue = std::make_unique<SerialQueue>("listener");
        auto block = makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++runs; });
        ASSERT_EQ(AudioObjectAddPropertyListenerBlock(5, &address, queue.get(), block), 0);
        // Gives the notifier a chance to pick up the listener while it is registered, which is the
        // overlap under test.
        std::this_thread::yield();
        ASSERT_EQ(AudioObjectRemovePropertyListenerBlock(5, &address, queue.get(), block), 0);
        // The notifier may have picked this listener just before its removal and still be about to
        // post to the queue. Destroying the queue without this wait could leave it posting to a
        // dead object.
        AudioHardware::shared().waitUntilDispatched();
        queue.reset();
    }
    // Must come before the join, since the notifier loops until it sees the flag.
    done = true;
    notifier.join();
    EXPECT_GT(runs.load(), 0) << "the notices reached the queues";
}

TEST_F(AudioHardwareTest, WithoutBackendEveryCallFails) {
    AudioHardware::shared().setBackend(nullptr);
    UInt32 size = 4;
    uint32_t v = 0;
    // Size and buffer are valid, so the failure can only come from the absent backend.
    EXPECT_NE(AudioObjectGetPropertyData(5, &address, 0, nullptr, &size, &v), 0);
    EXPECT_NE(AudioObjectGetPropertyDataSize(5, &address, 0, nullptr, &size), 0);
    EXPECT_NE(AudioObjectAddPropertyListenerBlock(5, &address, nullptr,
                                                  makeListenerBlock([](UInt32, const AudioObjectPropertyAddress*) {})), 0);
}

// A backend still installed when the process leaves, whose teardown removes the listener it
// added (as the emulator's audio IO does). Whether the process returns from main or calls exit(),
// the backend goes first, while the listener list still exists: it ends with status 0 and no
// sanitizer report.
TEST(AudioHardwareTeardown, BackendInstalledAtExitIsReleasedWhileTheListenersLive) {
    // The destructor body runs before the block member is destroyed, so the block can still name
    // its registration there. Object, address and null queue must equal those used when adding it.
    struct ListeningBackend : OneValueBackend {
        AudioObjectPropertyListenerBlock block = makeListenerBlock([](UInt32, const AudioObjectPropertyAddress*) {});
        ~ListeningBackend() override {
            const AudioObjectPropertyAddress address{fourCC("ZFmg"), kAudioObjectPropertyScopeGlobal, 0};
            const bool removed = AudioObjectRemovePropertyListenerBlock(1, &address, nullptr, block) == 0;
            std::fprintf(stderr, removed ? "backend released\n" : "listener lost\n");
        }
    };
    const auto installAndLeave = [] {
        auto backend = std::make_shared<ListeningBackend>();
        AudioHardware::shared().setBackend(backend);
        const AudioObjectPropertyAddress address{fourCC("ZFmg"), kAudioObjectPropertyScopeGlobal, 0};
        // Leaves at once without running exit handlers, so a failed add shows as status 3 and
        // prints no release message.
        if (AudioObjectAddPropertyListenerBlock(1, &address, nullptr, backend->block) != 0) std::_Exit(3);
        // std::exit does not destroy locals of active functions. Kept, this reference would hold
        // the backend alive and its destructor would never run.
        backend.reset();
        std::exit(0);
    };
    // Runs in a child process, so the exit doesn't end the test program. Both the status and the
    // text on stderr must match; "listener lost" would fail it.
    EXPECT_EXIT(installAndLeave(), testing::ExitedWithCode(0), "backend released");
}

TEST(CoreAudioTypes, FourCharacterCodes) {
    // The first character takes the highest byte: n, o, p, e are 6E, 6F, 70, 65.
    EXPECT_EQ(fourCC("nope"), 0x6E6F7065u);
    EXPECT_EQ(static_cast<uint32_t>(kAudioHardwareUnknownPropertyError), 0x77686F3Fu);
    // The trailing space is part of the code and survives the round trip.
    EXPECT_EQ(fourCCString(fourCC("uid ")), "uid ");
    EXPECT_EQ(parseFourCC("ZFmg"), fourCC("ZFmg"));
    // Besides four characters, a 0x prefix followed by hex digits is read as a number.
    EXPECT_EQ(parseFourCC("0x2000"), 0x2000u);
    // Three characters are too few for a code, and G below is no hex digit; both give nothing
    // rather than a partial value.
    EXPECT_FALSE(parseFourCC("ZFm"));
    EXPECT_FALSE(parseFourCC("0x12G"));
}

TEST(EnvelopeCoding, OpensOnlyTheEnvelope) {
    auto env = makeEnvelope(PlistValue(toBytes<uint32_t>(28)));
    // Asserted rather than expected, because the next line dereferences the payload.
    ASSERT_NE(envelopePayload(env), nullptr);
    EXPECT_EQ(fromBytes<uint32_t>(*envelopePayload(env)->data()), 28u);
    EXPECT_EQ(envelopePayload(PlistValue(PlistDictionary{{"Other", 1}})), nullptr);
    // Three bytes cannot fill a four-byte integer, so the result is empty.
    EXPECT_FALSE(fromBytes<uint32_t>(Bytes{1, 2, 3}));
}

}  // namespace

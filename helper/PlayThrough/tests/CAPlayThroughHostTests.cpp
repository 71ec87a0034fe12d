// The play-through host and controller: parameter changes, the wish to run, and rebuilds when a
// device's stream format changes, which run on the main loop whatever thread reports the change.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "emulator/audio/InputSignals.h"
#include "helper/PlayThrough/CAPlayThroughController.h"
#include "helper/PlayThrough/tests/PlayThroughFixture.h"

namespace playthrough::test {
namespace {

class CAPlayThroughHostTest : public PlayThroughFixture {
protected:
    void SetUp() override {
        PlayThroughFixture::SetUp();
        input = addDevice("In", 4, 0);
        // The system device has an output stream to watch (the other maker's devices have none).
        output = emulator->addSystem({cat::ZelmarModel::FacetC});
        io(input)->setInputSignal([](UInt32, SInt64) { return 0.5f; });
        io(output);
        baseListeners = AudioHardware::shared().listenerCount();
    }
    // Whether audio reached the output since the last call: the engine really runs.
    bool playedSince(CAPlayThroughController& c) {
        const uint64_t before = c.host().engine()->monitor().fetches.load();
        clock.advance(0.2);
        return c.host().engine()->monitor().fetches.load() > before;
    }

    AudioObjectID input = 0, output = 0;
    size_t baseListeners = 0;  // the listeners of everything but the play-through
};

// A setter with the stored value changes nothing; a new value builds a new engine with it and
// keeps the wish to run. start and stop are idempotent.
TEST_F(CAPlayThroughHostTest, SettersRebuildOnChangeAndKeepTheWishToRun) {
    CAPlayThroughController c(input, 1, output, 0);
    CAPlayThroughHost& host = c.host();
    ASSERT_TRUE(host.PlayThroughExists());
    EXPECT_TRUE(host.engine()->isBuilt());
    EXPECT_FALSE(host.IsRunning()) << "built, not started";
    EXPECT_EQ(host.listenedStreamCount(), 2u) << "the input's input stream and the output's output stream";

    c.stop();
    EXPECT_FALSE(host.runFlag());
    EXPECT_EQ(host.buildCount(), 1u);
    c.start();
    c.start();
    EXPECT_TRUE(host.IsRunning());
    EXPECT_TRUE(playedSince(c));
    EXPECT_EQ(host.buildCount(), 1u);

    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        if (!running) c.stop();
        const uint64_t builds = host.buildCount();
        c.setInput(input);
        c.setInputElement(1);
        c.setOutput(output);
        c.setDestination(0);
        EXPECT_EQ(host.buildCount(), builds) << "the stored values";

        c.setDestination(4);
        c.setInputElement(3);
        EXPECT_EQ(host.buildCount(), builds + 2);
        EXPECT_EQ(host.engine()->GetDestinationChannel(), 4u);
        EXPECT_EQ(host.engine()->GetInputElement(), 3u);
        EXPECT_EQ(host.runFlag(), running);
        EXPECT_EQ(host.IsRunning(), running);
        EXPECT_EQ(host.listenedStreamCount(), 2u) << "the old listeners went with the old engine";
        c.setDestination(0);
        c.setInputElement(1);
    }
}

// A change of the nominal rate of either device announces a new physical format of its streams:
// the engine is built again on the main loop, and started again only when it was running.
TEST_F(CAPlayThroughHostTest, FormatChangeRebuildsOnTheMainLoop) {
    struct Case {
        bool inputDevice, running;
    };
    for (Case k : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << (k.inputDevice ? "input" : "output") << (k.running ? " running" : " stopped"));
        CAPlayThroughController c(input, 1, output, 2);
        if (k.running) c.start();
        const AudioObjectID device = k.inputDevice ? input : output;
        ASSERT_EQ(setNominalRate(device, 44100), 0);
        ASSERT_TRUE(runMainUntil([&] { return c.host().buildCount() == 2; }));
        CAPlayThrough* engine = c.host().engine();
        ASSERT_TRUE(engine->isBuilt());
        EXPECT_EQ(engine->GetDestinationChannel(), 2u);
        EXPECT_EQ(c.host().IsRunning(), k.running);
        if (k.running) {
            EXPECT_TRUE(playedSince(c));
        }
        // The rebuild read the new rate: a change back builds once more.
        ASSERT_EQ(setNominalRate(device, 48000), 0);
        ASSERT_TRUE(runMainUntil([&] { return c.host().buildCount() == 3; }));
        EXPECT_EQ(c.host().IsRunning(), k.running);
    }
}

// A device whose stream list cannot be read gets no format listener, and the engine still plays.
TEST_F(CAPlayThroughHostTest, UnreadableStreamListLeavesTheDeviceUnwatched) {
    emulator->failReads(input, {cat::kStreams, cat::kScopeInput, 0});
    testing::internal::CaptureStderr();
    CAPlayThroughController c(input, 1, output, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("returned from AudioObjectGetPropertyDataSize\n"), std::string::npos) << err;
    EXPECT_EQ(c.host().listenedStreamCount(), 1u);
    c.start();
    EXPECT_TRUE(playedSince(c));

    ASSERT_EQ(setNominalRate(input, 44100), 0);
    ASSERT_EQ(setNominalRate(output, 44100), 0);
    ASSERT_TRUE(runMainUntil([&] { return c.host().buildCount() == 2; }));
    EXPECT_TRUE(c.host().IsRunning());
}

// A rebuild on its way to the main loop when the controller goes finds nothing to do.
TEST_F(CAPlayThroughHostTest, RebuildArrivingAfterTheControllerWentDoesNothing) {
    for (int i = 0; i < 20; ++i) {
        auto c = std::make_unique<CAPlayThroughController>(input, 1, output, 0);
        c->start();
        ASSERT_EQ(setNominalRate(output, i % 2 ? 48000 : 44100), 0);
        if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        c.reset();
        EXPECT_EQ(AudioHardware::shared().listenerCount(), baseListeners);
        loop->loop().runUntilIdle();
    }
}

// Format changes reported from another thread while the main thread moves the destination: every
// rebuild runs on the main loop between the controller's calls, and the engine ends running with
// the last parameters.
TEST_F(CAPlayThroughHostTest, FormatChangesFromAnotherThreadWhileTheDestinationMoves) {
    CAPlayThroughController c(input, 1, output, 0);
    c.start();
    // A build that meets a device between its new rate and its IO taking it fails and says so.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread changer([&] {
        for (int i = 0; i < 150 && !done.load(); ++i) {
            setNominalRate(i % 2 ? output : input, i % 4 < 2 ? 44100 : 48000);
            changes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const UInt32 destinations[] = {2, 4, 6, 0};
    for (int step = 0; step < 40; ++step) {
        c.setDestination(destinations[step % 4]);
        loop->loop().runUntilIdle();
        if (step % 10 == 0) clock.advance(0.05);
    }
    c.setDestination(6);
    done = true;
    changer.join();
    EXPECT_GT(changes.load(), 0);
    // The last notices are still on their way: wait until no rebuild has come for a while.
    uint64_t builds = 0;
    for (int quiet = 0; quiet < 50;) {
        loop->loop().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        quiet = c.host().buildCount() == builds ? quiet + 1 : 0;
        builds = c.host().buildCount();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(c.host().engine());
    EXPECT_TRUE(c.host().engine()->isBuilt());
    EXPECT_EQ(c.host().engine()->GetDestinationChannel(), 6u);
    EXPECT_EQ(c.host().engine()->GetInputDeviceID(), input);
    EXPECT_TRUE(c.host().IsRunning());
    EXPECT_EQ(c.host().listenedStreamCount(), 2u);
    EXPECT_TRUE(playedSince(c));
}

}  // namespace
}  // namespace playthrough::test

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/SerialQueue.h"

using namespace platform;

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread) {
    SerialQueue queue("test.queue");
    std::vector<int> seen;
    std::atomic<bool> onWorker{true};
    for (int i = 0; i < 50; ++i) queue.async([&, i] {
        seen.push_back(i);
        if (!queue.isCurrent()) onWorker = false;
    });
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(queue.label(), "test.queue");
}

TEST(SerialQueue, AfterAndSleepRunInVirtualTime) {
    VirtualClock clock;
    RunLoop main(clock);
    SerialQueue queue("update", clock);
    std::vector<std::string> events;
    std::mutex m;
    auto log = [&](std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e) + "@" + std::to_string(int(clock.nowSeconds() * 1000)));
    };
    queue.async([&] {
        // An update loop pacing packets 11 ms apart, then reporting to the main loop.
        for (int i = 0; i < 3; ++i) {
            log("packet");
            clock.sleepFor(milliseconds(11));
        }
        main.post([&] { log("done"); });
    });
    queue.after(seconds(1), [&] { log("poll"); });
    clock.advance(2.0);
    EXPECT_EQ(events, (std::vector<std::string>{"packet@0", "packet@11", "packet@22", "done@33", "poll@1000"}));
}

TEST(SerialQueue, RealTimeAfterFires) {
    SerialQueue queue("real");
    std::atomic<bool> fired{false};
    queue.after(milliseconds(10), [&] { fired = true; });
    for (int i = 0; i < 500 && !fired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(fired);
}

// A task that holds the queue's last owner (a worker that outlives the object that made it):
// the queue is destroyed on its own worker when the task lets go. What was queued behind it still
// runs, and the worker ends without touching the destroyed queue (the sanitizers watch).
TEST(SerialQueue, DestroyedByItsOwnTaskRunsTheRestAndEnds) {
    auto queue = std::make_shared<SerialQueue>("com.zelmarworks.test.self");
    std::promise<void> released;
    std::promise<void> restRan;
    queue->async([owner = queue, released = released.get_future().share()]() mutable {
        released.wait();
        owner.reset();  // the last owner: the queue goes now, from inside its own task
    });
    queue->async([&] { restRan.set_value(); });
    queue.reset();
    released.set_value();
    EXPECT_EQ(restRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Queues made and destroyed by the main loop's work while the virtual clock advances: a queue
// gone is never driven again (the sanitizers watch), and one made on the way runs its timers.
TEST(SerialQueue, QueuesComeAndGoWhileTheVirtualClockAdvances) {
    VirtualClock clock;
    RunLoop main(clock);
    std::vector<std::string> events;
    std::mutex m;
    auto log = [&](std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e) + "@" + std::to_string(int(clock.nowSeconds() * 1000)));
    };
    // Destroyed by a posted task, then by a timer of the main loop (attached after the loop, so
    // the clock reaches them after the loop's own work in the same round).
    auto byTask = std::make_unique<SerialQueue>("task", clock);
    auto byTimer = std::make_unique<SerialQueue>("timer", clock);
    std::unique_ptr<SerialQueue> made;
    byTask->after(milliseconds(50), [&] { log("never"); });
    byTimer->after(milliseconds(50), [&] { log("never"); });
    main.post([&] {
        byTask.reset();
        made = std::make_unique<SerialQueue>("made", clock);
        made->after(milliseconds(20), [&] { log("made"); });
    });
    main.after(milliseconds(10), [&] { byTimer.reset(); });
    clock.advance(0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"made@20"}));

    // A queue destroyed on another thread while the clock drives it.
    for (int round = 0; round < 20; ++round) {
        auto doomed = std::make_unique<SerialQueue>("doomed", clock);
        doomed->async([&clock] { clock.sleepFor(milliseconds(1)); });
        std::atomic<bool> gone{false};
        std::thread destroyer([&] {
            doomed.reset();
            gone = true;
        });
        // The destructor waits for the sleeping task, which waits for time.
        while (!gone) clock.advance(0.001);
        destroyer.join();
    }
}

// A queue on a virtual clock whose task holds its last owner: it is destroyed on its own worker
// while the clock is driving it (waiting for it to be idle). Neither side waits for the other.
TEST(SerialQueue, DestroyedByItsOwnTaskWhileTheVirtualClockDrivesIt) {
    VirtualClock clock;
    for (int round = 0; round < 20; ++round) {
        auto queue = std::make_shared<SerialQueue>("self", clock);
        std::atomic<bool> restRan{false};
        queue->async([owner = queue] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        queue->async([&] { restRan = true; });
        queue.reset();
        clock.drainAll();
        // The rest runs inside the destructor on the worker, after the clock let go of the queue.
        for (int i = 0; i < 5000 && !restRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(restRan);
    }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/RunLoop.h"

using namespace platform;

TEST(VirtualClockTimers, MeterTimerAndOneShotFireOnTheirDeadlines) {
    VirtualClock clock;
    RunLoop loop(clock);
    int ticks = 0, shots = 0;
    auto meter = loop.addTimer(seconds(0.05), true, [&] { ++ticks; }, TimerModes::Common);
    auto group = loop.addTimer(seconds(1.0), false, [&] { ++shots; });

    clock.advance(0.2);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(shots, 0);

    clock.advance(0.8);
    EXPECT_EQ(ticks, 20);
    EXPECT_EQ(shots, 1);
    EXPECT_FALSE(group->isValid());

    clock.advance(5.0);
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(ticks, 120);
}

TEST(VirtualClockTimers, CancelledTimerNeverFiresEvenWithinTheSameBatch) {
    VirtualClock clock;
    RunLoop loop(clock);
    int fired = 0;
    TimerHandle second;
    auto first = loop.addTimer(seconds(1), false, [&] { second->cancel(); });
    second = loop.addTimer(seconds(1), false, [&] { ++fired; });
    auto third = loop.addTimer(seconds(0.5), true, [&] { ++fired; });
    third->cancel();
    clock.advance(3.0);
    EXPECT_EQ(fired, 0);
}

TEST(VirtualClockTimers, FireInDueOrderAndTasksPostedFromTimersRun) {
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<std::string> order;
    loop.addTimer(seconds(0.3), false, [&] { order.push_back("c"); });
    loop.addTimer(seconds(0.1), false, [&] {
        order.push_back("a");
        loop.post([&] { order.push_back("a-task"); });
        loop.after(seconds(0.1), [&] { order.push_back("a-after"); });
    });
    loop.addTimer(seconds(0.1), false, [&] { order.push_back("b"); });
    clock.advance(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a-task", "a-after", "c"}));
    EXPECT_DOUBLE_EQ(clock.nowSeconds(), 1.0);
}

// Timers due within one another's leeway share one wake-up, at the last of their fire times the
// leeways allow; a timer without leeway, or alone, fires on time.
TEST(VirtualClockTimers, TimersWithLeewayShareOneWakeUp) {
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<std::pair<char, double>> fired;
    auto at = [&](char which) { fired.emplace_back(which, clock.nowSeconds()); };
    auto a = loop.addTimer(seconds(0.10), false, [&] { at('a'); }, TimerModes::Common, seconds(0.05));
    auto b = loop.addTimer(seconds(0.13), false, [&] { at('b'); }, TimerModes::Common, seconds(0.05));
    auto c = loop.addTimer(seconds(0.20), false, [&] { at('c'); }, TimerModes::Common, seconds(0.05));
    auto d = loop.addTimer(seconds(0.30), false, [&] { at('d'); });
    auto e = loop.addTimer(seconds(0.31), false, [&] { at('e'); }, TimerModes::Common, seconds(0.05));
    const double start = clock.nowSeconds();
    clock.advance(1.0);
    ASSERT_EQ(fired.size(), 5u);
    const double expected[] = {0.13, 0.13, 0.20, 0.30, 0.31};
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_EQ(fired[i].first, "abcde"[i]);
        EXPECT_NEAR(fired[i].second - start, expected[i], 1e-6) << fired[i].first;
    }
}

// Many timers at scattered times, some at the same time, some repeating, some cancelled before
// they fire: each fires at its own times, and those due at one instant in the order they were made.
TEST(VirtualClockTimers, ManyTimersFireInTimeThenCreationOrder) {
    VirtualClock clock;
    RunLoop loop(clock);
    struct Made {
        int ms;
        bool repeats, cancelled;
        TimerHandle timer;
    };
    std::vector<Made> made;
    std::vector<std::pair<int, int>> fired;  // (ms since start, index)
    const TimePoint start = clock.now();
    uint32_t r = 12345;
    for (int i = 0; i < 700; ++i) {
        r = r * 1103515245u + 12345u;
        const int ms = 1 + static_cast<int>((r >> 8) % 97);
        const bool repeats = (r >> 20) % 7 == 0, cancelled = (r >> 24) % 5 == 0;
        made.push_back({ms, repeats, cancelled, loop.addTimer(milliseconds(ms), repeats, [&, i] {
            fired.emplace_back(static_cast<int>(std::chrono::round<std::chrono::milliseconds>(clock.now() - start).count()), i);
        }, i % 3 ? TimerModes::Default : TimerModes::Common)});
    }
    for (auto& m : made)
        if (m.cancelled) m.timer->cancel();
    clock.advance(0.25);
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < static_cast<int>(made.size()); ++i) {
        if (made[i].cancelled) continue;
        for (int at = made[i].ms; at <= 250; at += made[i].ms) {
            expected.emplace_back(at, i);
            if (!made[i].repeats) break;
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fired, expected);
}

TEST(VirtualClockTimers, AdvanceUntilStopsAtTheConditionOrTheLimit) {
    VirtualClock clock;
    RunLoop loop(clock);
    bool done = false;
    loop.after(seconds(5.5), [&] { done = true; });
    EXPECT_TRUE(clock.advanceUntil([&] { return done; }, seconds(10)));
    EXPECT_DOUBLE_EQ(clock.nowSeconds(), 5.5);
    EXPECT_FALSE(clock.advanceUntil([] { return false; }, seconds(2)));
    EXPECT_DOUBLE_EQ(clock.nowSeconds(), 7.5);
}

// Near the end of the clock's range a wait or a timer past it ends at its last instant instead of
// wrapping around: the waits stop there, a repeating timer whose next fire lies beyond ends, and
// time never runs backwards.
TEST(VirtualClockTimers, DeadlinesPastTheEndOfTheRangeStopAtItsLastInstant) {
    const TimePoint nearEnd = TimePoint::max() - seconds(10);
    VirtualClock clock(nearEnd);
    RunLoop loop(clock);
    int ticks = 0, late = 0;
    auto meter = loop.addTimer(seconds(4), true, [&] { ++ticks; });
    loop.after(seconds(7 * 86400.0), [&] { ++late; });
    EXPECT_FALSE(clock.advanceUntil([] { return false; }, seconds(7 * 86400.0)));
    EXPECT_EQ(clock.now(), TimePoint::max());
    EXPECT_EQ(ticks, 2) << "at 4 and 8 s; the next one would lie beyond the end";
    EXPECT_FALSE(meter->isValid());
    EXPECT_EQ(late, 1);
    clock.advance(seconds(3600));
    clock.sleepFor(seconds(3600));
    EXPECT_TRUE(clock.advanceUntil([&] { return late == 1; }, seconds(1e12)));
    EXPECT_EQ(clock.now(), TimePoint::max());
    EXPECT_EQ(ticks, 2);
}

TEST(RunLoopTasks, TasksPostedFromAnotherThreadRunOnTheLoopInOrder) {
    RunLoop loop;
    std::vector<int> seen;
    std::thread::id ranOn;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) loop.post([&, i] {
            seen.push_back(i);
            ranOn = std::this_thread::get_id();
        });
    });
    producer.join();
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 100; }, std::chrono::seconds(5)));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(RunLoopTasks, StopFromAnotherThreadEndsRun) {
    RunLoop loop;
    std::promise<void> running;
    loop.post([&] { running.set_value(); });
    // Once the loop runs, another thread stops it directly; a watchdog timer ends a run that the
    // stop did not reach.
    std::thread stopper([&] {
        running.get_future().wait();
        loop.stop();
    });
    bool watchdog = false;
    auto timer = loop.after(seconds(10), [&] {
        watchdog = true;
        loop.stop();
    });
    loop.run();
    stopper.join();
    EXPECT_FALSE(watchdog);
}

TEST(RunLoopTasks, RealClockTimerWakesTheLoop) {
    RunLoop loop;
    bool fired = false;
    const auto start = std::chrono::steady_clock::now();
    loop.after(milliseconds(30), [&] { fired = true; });
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

TEST(RunLoopModes, ModalModeRunsOnlyCommonModeWork) {
    VirtualClock clock;
    RunLoop loop(clock);
    int defaultTicks = 0, commonTicks = 0, defaultTasks = 0, commonTasks = 0;
    loop.addTimer(seconds(0.1), true, [&] { ++defaultTicks; }, TimerModes::Default);
    loop.addTimer(seconds(0.1), true, [&] { ++commonTicks; }, TimerModes::Common);
    {
        RunLoop::ModeScope modal(loop, RunLoopMode::ModalPanel);
        loop.post([&] { ++defaultTasks; }, TimerModes::Default);
        loop.post([&] { ++commonTasks; });
        clock.advance(0.5);
        EXPECT_EQ(defaultTicks, 0);
        EXPECT_EQ(commonTicks, 5);
        EXPECT_EQ(defaultTasks, 0);
        EXPECT_EQ(commonTasks, 1);
    }
    clock.advance(0.0);
    EXPECT_EQ(defaultTasks, 1);
    // The waiting default-mode timer fires once for the missed stretch, then keeps its rhythm.
    EXPECT_EQ(defaultTicks, 1);
    clock.advance(0.1);
    EXPECT_EQ(defaultTicks, 2);
}

// Default-mode and common-mode timers are kept apart but fire as one list: at the same time in
// the order they were made, and in a modal stretch a default-mode timer neither fires nor holds
// back, through its leeway, the wake-up of the common ones.
TEST(RunLoopModes, TimersOfBothModesFireInOneOrderAndAModalStretchLooksAtCommonOnes) {
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<std::pair<std::string, double>> fired;
    auto at = [&](const char* which) { return [&, which] { fired.emplace_back(which, clock.nowSeconds()); }; };
    const double start = clock.nowSeconds();
    auto a = loop.addTimer(seconds(0.1), false, at("a"), TimerModes::Default);
    auto b = loop.addTimer(seconds(0.1), false, at("b"), TimerModes::Common);
    auto c = loop.addTimer(seconds(0.1), false, at("c"), TimerModes::Default);
    clock.advance(0.1);
    auto d = loop.addTimer(seconds(0.1), false, at("d"), TimerModes::Default, seconds(0.01));
    auto e = loop.addTimer(seconds(0.1), false, at("e"), TimerModes::Common, seconds(0.1));
    auto f = loop.addTimer(seconds(0.15), false, at("f"), TimerModes::Common);
    {
        RunLoop::ModeScope modal(loop, RunLoopMode::ModalPanel);
        EXPECT_NEAR(std::chrono::duration<double>(*loop.nextDeadline() - clock.now()).count(), 0.15, 1e-6)
            << "the common timers' own leeway, whatever the default one's";
        clock.advance(0.2);
    }
    clock.advance(0.0);
    ASSERT_EQ(fired.size(), 6u);
    const std::pair<const char*, double> expected[] = {{"a", 0.1}, {"b", 0.1}, {"c", 0.1},
                                                       {"e", 0.25}, {"f", 0.25}, {"d", 0.3}};
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first);
        EXPECT_NEAR(fired[i].second - start, expected[i].second, 1e-6) << fired[i].first;
    }
}

// A task that runs a modal stretch of the loop (an alert) while the rest of its batch waits: the
// stretch runs what is posted meanwhile for its mode, the rest of the batch runs once the task
// returns, default-mode work after the stretch, and a second alert later does the same.
TEST(RunLoopModes, AModalStretchInsideATaskRunsItsOwnWorkAndTheBatchGoesOn) {
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<std::string> seen;
    auto alert = [&](const std::string& name) {
        seen.push_back(name);
        RunLoop::ModeScope modal(loop, RunLoopMode::ModalPanel);
        loop.post([&, name] { seen.push_back("in " + name); });
        loop.post([&, name] { seen.push_back("after " + name); }, TimerModes::Default);
        loop.runUntilIdle();
        seen.push_back(name + " closed");
    };
    for (const char* name : {"first", "second"}) {
        seen.clear();
        loop.post([&, name] { alert(name); });
        loop.post([&] { seen.push_back("next"); });
        loop.runUntilIdle();
        const std::string n = name;
        EXPECT_EQ(seen, (std::vector<std::string>{n, "in " + n, n + " closed", "next", "after " + n}));
    }
}

TEST(RunLoopDescriptors, WatcherSeesReadableDataAndStopsAfterCancel) {
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    auto w = loop.watch(fds[0], FdWatcher::Readable, [&](unsigned ready) {
        ASSERT_TRUE(ready & FdWatcher::Readable);
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    });
    ASSERT_EQ(write(fds[1], "hello", 5), 5);
    EXPECT_TRUE(loop.runUntil([&] { return got == "hello"; }, std::chrono::seconds(5)));
    w->cancel();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.runOnce(milliseconds(20));
    EXPECT_EQ(got, "hello");
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoopMain, ScopedMainRunLoopReplacesAndRestoresTheMainLoop) {
    RunLoop& before = RunLoop::main();
    VirtualClock clock;
    {
        ScopedMainRunLoop scoped(clock);
        EXPECT_EQ(&RunLoop::main(), &scoped.loop());
        EXPECT_TRUE(RunLoop::main().clock().isVirtual());
    }
    EXPECT_EQ(&RunLoop::main(), &before);
}

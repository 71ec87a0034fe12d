#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/qt/QtRunLoopBridge.h"

using namespace platform;

namespace {

// A Qt application for one test, and a run loop that its event loop drives.
struct BridgedLoop {
    int argc = 1;
    char name[12] = "bridge-test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    RunLoop loop;
    QtRunLoopBridge bridge{loop};
};

}  // namespace

TEST(QtRunLoopBridge, QtEventLoopDrivesTasksAndTimers) {
    BridgedLoop bridged;
    QCoreApplication& app = bridged.app;
    RunLoop& loop = bridged.loop;
    int ticks = 0;
    bool posted = false;
    loop.addTimer(milliseconds(5), true, [&] {
        if (++ticks >= 3 && posted) QCoreApplication::quit();
    });
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        loop.post([&] { posted = true; });
    });
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(app.exec(), 0);
    other.join();
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(posted);
}

TEST(QtRunLoopBridge, WorkLeftForTheEndOfAPassRunsOnceWhenThePassEnds) {
    int argc = 1;
    char name[] = "bridge-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<std::string> log;
    auto note = [&log](std::string what) { return [&log, what] { log.push_back(what); }; };
    EXPECT_FALSE(QtRunLoopBridge::whenPassEnds(note("outside a pass")));

    // A turn of the bridge is a pass: what its tasks leave runs after them, before Qt waits.
    RunLoop loop;
    QtRunLoopBridge bridge(loop);
    loop.post([&] {
        log.push_back("task");
        EXPECT_TRUE(QtRunLoopBridge::whenPassEnds(note("end")));
        loop.post(note("posted during the pass"));
    });
    bridge.service();
    EXPECT_EQ(log, (std::vector<std::string>{"task", "posted during the pass", "end"}));

    // Passes nest: the outermost one's end runs the work, unless Qt, about to wait, runs it first.
    log.clear();
    {
        QtRunLoopBridge::Pass outer;
        {
            QtRunLoopBridge::Pass inner;
            EXPECT_TRUE(QtRunLoopBridge::whenPassEnds(note("outer end")));
        }
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"outer end"}));
    log.clear();
    {
        QtRunLoopBridge::Pass outer;
        QtRunLoopBridge::whenPassEnds(note("about to wait"));
        QtRunLoopBridge::runPassEndTasks();
        EXPECT_EQ(log, (std::vector<std::string>{"about to wait"}));
    }
    EXPECT_EQ(log.size(), 1u);
}

TEST(QtRunLoopBridge, ARepeatingTimerFindsTheWakeUpStandingAndASoonerTimerStillWakesFirst) {
    BridgedLoop bridged;
    QCoreApplication& app = bridged.app;
    RunLoop& loop = bridged.loop;
    // A tick in the rhythm of the wake-up: Qt's timer is started again only when a tick comes
    // late, not once a tick. A tick late by more than its interval (a loaded machine) skips a
    // period, its next deadline more than one interval on: the wake-up is started again for it.
    // So what is counted is the starts that no skipped period explains, however loaded the machine.
    std::vector<std::string> log;
    int ticks = 0;
    int skips = 0;
    TimerHandle tick;
    TimePoint lastNext{};
    tick = loop.addTimer(milliseconds(10), true, [&] {
        const TimePoint next = tick->fireTime();
        if (ticks > 0 && next - lastNext > tick->interval()) ++skips;
        lastNext = next;
        if (++ticks == 20) QCoreApplication::quit();
    });
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    ASSERT_EQ(app.exec(), 0);
    EXPECT_LT(bridged.bridge.wakeStarts() - skips, 10)
        << "the wake-up was started again on most ticks: " << bridged.bridge.wakeStarts() << " starts, " << skips
        << " of them for a skipped period";
    tick->cancel();

    // A slow tick stands; a timer due long before its next turn is served first, and the tick
    // keeps its rhythm after it.
    loop.addTimer(milliseconds(300), true, [&] {
        log.push_back("tick");
        if (log.size() == 1) loop.addTimer(milliseconds(10), false, [&] { log.push_back("sooner"); });
        if (log.size() >= 3) QCoreApplication::quit();
    });
    ASSERT_EQ(app.exec(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "sooner", "tick"}));
}

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

#include "platform/runloop/qt/QtRunLoopBridge.h"

using namespace platform;

TEST(QtRunLoopBridge, QtEventLoopDrivesTasksAndTimers) {
    int argc = 1;
    char name[] = "bridge-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RunLoop loop;
    QtRunLoopBridge bridge(loop);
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

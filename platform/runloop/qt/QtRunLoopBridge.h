#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/runloop/RunLoop.h"

namespace platform {

// Lets a Qt event loop drive a RunLoop: the loop's poll descriptor sits under a socket notifier,
// and a single-shot timer wakes Qt for the loop's next timer. Everything runs on the Qt thread.
class QtRunLoopBridge : public QObject {
public:
    explicit QtRunLoopBridge(RunLoop& loop, QObject* parent = nullptr);
    ~QtRunLoopBridge() override;

    // Runs what is ready and re-arms the wake-up timer.
    void service();

private:
    void rearm();

    RunLoop& loop_;
    QSocketNotifier notifier_;
    QTimer timer_;
};

}  // namespace platform

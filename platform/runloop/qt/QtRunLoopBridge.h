#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>

#include "platform/runloop/RunLoop.h"

namespace platform {

// Lets a Qt event loop drive a RunLoop: the loop's poll descriptor sits under a socket notifier,
// and a Qt timer wakes Qt for the loop's next timer. Everything runs on the Qt thread.
class QtRunLoopBridge : public QObject {
public:
    explicit QtRunLoopBridge(RunLoop& loop, QObject* parent = nullptr);
    ~QtRunLoopBridge() override;

    // Runs what is ready and re-arms the wake-up timer. On the timer's turn only the due timers
    // and what they post run: the notifier answers for the descriptors.
    void service(bool descriptors = true);

    // A pass: work done for the loop from Qt on this thread (a turn of the bridge, an input event
    // delivered to a window). What is left for the end of the pass runs when the outermost pass
    // ends, or before, when Qt is about to wait (windows show what their views marked there, in
    // one go).
    class Pass {
    public:
        Pass();
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
    };
    // Leaves `task` for the end of the pass running on this thread; answers false, keeping
    // nothing, when none runs.
    static bool whenPassEnds(std::function<void()> task);
    // Qt is about to wait, in a nested loop or not: what waits for the end of a pass runs now.
    static void runPassEndTasks();

    // How often the wake-up timer was started (for a deadline its rhythm did not reach).
    int wakeStarts() const { return wakeStarts_; }

private:
    void rearm();

    RunLoop& loop_;
    QSocketNotifier notifier_;
    QTimer timer_;
    TimePoint armedFor_{};  // the deadline timer_ wakes for next
    int wakeStarts_ = 0;
};

}  // namespace platform

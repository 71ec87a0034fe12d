#include "platform/runloop/qt/QtRunLoopBridge.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace platform {

namespace {

struct Passes {
    int depth = 0;
    std::vector<std::function<void()>> endTasks;
    // The list the tasks ran from last, kept empty for its room: a pass then allocates nothing.
    std::vector<std::function<void()>> spare;
};

Passes& passes() {
    static thread_local Passes p;
    return p;
}

}  // namespace

QtRunLoopBridge::Pass::Pass() {
    ++passes().depth;
}

QtRunLoopBridge::Pass::~Pass() {
    if (--passes().depth == 0) runPassEndTasks();
}

bool QtRunLoopBridge::whenPassEnds(std::function<void()> task) {
    Passes& p = passes();
    if (p.depth <= 0) return false;
    p.endTasks.push_back(std::move(task));
    return true;
}

void QtRunLoopBridge::runPassEndTasks() {
    Passes& p = passes();
    while (!p.endTasks.empty()) {
        std::vector<std::function<void()>> tasks = std::move(p.spare);
        tasks.clear();
        tasks.swap(p.endTasks);
        for (auto& t : tasks)
            if (t) t();
        tasks.clear();
        if (tasks.capacity() > p.spare.capacity()) p.spare = std::move(tasks);
    }
}

QtRunLoopBridge::QtRunLoopBridge(RunLoop& loop, QObject* parent)
    : QObject(parent), loop_(loop), notifier_(loop.pollDescriptor(), QSocketNotifier::Read) {
    loop_.adoptCurrentThread();
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { service(); });
    connect(&timer_, &QTimer::timeout, this, [this] { service(false); });
    loop_.setTimerChangedHook([this] { rearm(); });
    QTimer::singleShot(0, this, [this] { service(); });
}

QtRunLoopBridge::~QtRunLoopBridge() {
    loop_.setTimerChangedHook(nullptr);
}

void QtRunLoopBridge::service(bool descriptors) {
    {
        Pass pass;
        // A modal Qt loop started from inside a task re-enters here; the nested pass runs the loop
        // too.
        if (descriptors) {
            loop_.runUntilIdle();
        } else {
            loop_.fireDue(loop_.clock().now());
            if (loop_.pendingTaskCount() > 0) loop_.runUntilIdle();
        }
    }
    // Qt waits next, nested or not: the windows show what the pass marked.
    runPassEndTasks();
    rearm();
}

void QtRunLoopBridge::rearm() {
    const auto next = loop_.nextDeadline();
    if (!next) {
        timer_.stop();
        return;
    }
    // A timer that reschedules itself asks for a re-arm while it fires and the pass asks again at
    // its end: the wake-up armed for the same deadline stands.
    if (timer_.isActive() && armedFor_ == *next) return;
    // The wake-up repeats at the wait it was started with, each time that much after its last
    // time on Qt's clock (never before the deadline it woke for): a loop timer that repeats at
    // that interval (the meter tick) finds it standing for its next deadline, and Qt's timer is
    // not taken down and set up again on every tick.
    if (timer_.isActive() && !timer_.isSingleShot() &&
        *next == armedFor_ + std::chrono::milliseconds(timer_.interval())) {
        armedFor_ = *next;
        return;
    }
    const Duration wait = std::max(*next - loop_.clock().now(), Duration::zero());
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    // A deadline due now wakes once: repeating at no interval would spin.
    timer_.setSingleShot(ms == 0);
    timer_.start(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)));
    armedFor_ = *next;
    ++wakeStarts_;
}

}  // namespace platform

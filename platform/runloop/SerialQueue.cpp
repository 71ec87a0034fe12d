#include "platform/runloop/SerialQueue.h"

#include <future>

namespace platform {

SerialQueue::SerialQueue(std::string label, Clock& clock) : clock_(clock), label_(std::move(label)) {
    worker_ = std::thread([this] { workerLoop(); });
    clock_.attach(this);
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // A virtual clock may be waiting in drain() for this queue to be idle, and detach() waits
    // for that visit to end: let the wait go first (see waitUntilIdle).
    idle_.notify_all();
    clock_.detach(this);
    workAvailable_.notify_all();
    if (!worker_.joinable()) return;
    if (!isCurrent()) {
        worker_.join();
        return;
    }
    // Destroyed by its own task: run what is queued here, then let the worker go without us.
    for (;;) {
        std::deque<Task> rest;
        {
            std::lock_guard lock(mutex_);
            rest.swap(tasks_);
        }
        if (rest.empty()) break;
        for (Task& task : rest)
            if (task) task();
    }
    *destroyedFlag_ = true;
    currentQueueOwner() = nullptr;
    worker_.detach();
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    workAvailable_.notify_one();
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

TimerHandle SerialQueue::after(Duration delay, Task task) {
    return addTimer(delay, false, std::move(task), TimerModes::Common);
}

TimerHandle SerialQueue::addTimer(Duration interval, bool repeats, Task task, TimerModes modes, Duration leeway) {
    if (interval < Duration::zero()) interval = Duration::zero();
    auto timer = std::make_shared<Timer>(deadlineAfter(clock_.now(), interval), interval, repeats, leeway, modes, std::move(task));
    {
        std::lock_guard lock(mutex_);
        timers_.add(timer);
    }
    workAvailable_.notify_one();
    return timer;
}

void SerialQueue::workerLoop() {
    currentQueueOwner() = this;
    bool destroyed = false;
    destroyedFlag_ = &destroyed;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!clock_.isVirtual()) {
            auto due = timers_.takeDue(clock_.now(), RunLoopMode::Default);
            for (auto& [timer, task] : due) {
                tasks_.push_back([timer = timer, task = task] {
                    if (!timer->isCancelled() && task) task();
                });
            }
        }
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
            lock.unlock();
            if (task) task();
            task = nullptr;
            // The task, or its captures going, destroyed the queue: nothing of it is left.
            if (destroyed) return;
            lock.lock();
            busy_ = false;
            ++completed_;
            if (tasks_.empty()) idle_.notify_all();
            continue;
        }
        idle_.notify_all();
        if (stopping_) break;
        std::optional<TimePoint> next = clock_.isVirtual() ? std::nullopt : timers_.nextDeadline(RunLoopMode::Default);
        if (next) {
            const auto wait = *next - clock_.now();
            workAvailable_.wait_for(lock, wait);
        } else {
            workAvailable_.wait(lock);
        }
    }
}

void SerialQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] {
        // A queue being destroyed finishes its work without us (its destructor waits for the
        // worker, or runs the rest itself when the worker destroyed it): nothing to wait for.
        if (idleLocked() || stopping_) return true;
        // A worker asleep on a virtual clock waits for time, not for us.
        if (busy_ && clock_.isVirtual()) {
            auto* vc = static_cast<VirtualClock*>(&clock_);
            return vc->isSleeping(this);
        }
        return false;
    });
}

std::optional<TimePoint> SerialQueue::nextDeadline() {
    std::lock_guard lock(mutex_);
    return timers_.nextDeadline(RunLoopMode::Default);
}

void SerialQueue::fireDue(TimePoint now) {
    {
        std::lock_guard lock(mutex_);
        auto due = timers_.takeDue(now, RunLoopMode::Default);
        for (auto& [timer, task] : due) {
            tasks_.push_back([timer = timer, task = task] {
                if (!timer->isCancelled() && task) task();
            });
        }
    }
    workAvailable_.notify_one();
}

bool SerialQueue::drain() {
    waitUntilIdle();
    // A task the worker finished since the last drain (a sleep that ended as the clock moved can
    // end its task before this drain begins) may have posted work elsewhere: it counts as run.
    std::lock_guard lock(mutex_);
    const bool ran = completed_ != completedAtLastDrain_;
    completedAtLastDrain_ = completed_;
    return ran;
}

void SerialQueue::sleepStateChanged() {
    std::lock_guard lock(mutex_);
    idle_.notify_all();
}

}  // namespace platform

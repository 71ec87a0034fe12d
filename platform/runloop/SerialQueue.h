#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runloop/Clock.h"
#include "platform/runloop/Timer.h"

namespace platform {

// A serial background queue: one worker thread running its tasks one at a time, in order, with
// its own timers. On a virtual clock its timers fire when the clock is advanced past them.
class SerialQueue final : public DispatchQueue, public TimeSource {
public:
    explicit SerialQueue(std::string label, Clock& clock = Clock::real());
    // Runs what is already queued, then ends the worker. Timers not yet due never fire.
    // A queue may be destroyed by one of its own tasks (the task held its last owner): the rest
    // of the queue then runs inside the destructor, and the worker ends without touching the
    // queue again.
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task) override;
    // Runs the task on the queue and waits for it. Called from the queue itself, it runs at once.
    void sync(const Task& task);
    TimerHandle after(Duration delay, Task task) override;
    TimerHandle addTimer(Duration interval, bool repeats, Task task, TimerModes modes = TimerModes::Default,
                         Duration leeway = Duration::zero()) override;
    Clock& clock() const override { return clock_; }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return std::this_thread::get_id() == worker_.get_id(); }

    // Waits until the queue has nothing to run now (its worker may be asleep on the clock).
    void waitUntilIdle();

    // TimeSource
    std::optional<TimePoint> nextDeadline() override;
    void fireDue(TimePoint now) override;
    bool drain() override;
    void sleepStateChanged() override;

private:
    void workerLoop();
    bool idleLocked() const { return tasks_.empty() && !busy_; }

    Clock& clock_;
    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    TimerSet timers_;
    bool busy_ = false;
    bool stopping_ = false;
    uint64_t completed_ = 0;
    // Tasks completed when the clock last drained the queue: work finished in between counts too.
    uint64_t completedAtLastDrain_ = 0;
    // Set by the destructor when it runs on the worker: a flag in the worker's own frame.
    bool* destroyedFlag_ = nullptr;
    std::thread worker_;
};

}  // namespace platform

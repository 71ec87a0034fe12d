#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runloop/Clock.h"

namespace platform {

using Task = std::function<void()>;

// The modes a run loop can run in. A modal alert or panel runs the loop in ModalPanel, menu
// tracking in EventTracking; everything else runs in Default.
enum class RunLoopMode { Default, ModalPanel, EventTracking };

// Where a timer or source is scheduled: the default mode only, or all common modes.
enum class TimerModes { Default, Common };

inline bool modeAllows(TimerModes modes, RunLoopMode current) {
    return modes == TimerModes::Common || current == RunLoopMode::Default;
}

// A one-shot or repeating timer on a run loop or queue. Cancelling it (or dropping the last
// handle of a one-shot timer that already fired) means it never fires again.
class Timer {
public:
    Timer(TimePoint fire, Duration interval, bool repeats, Duration leeway, TimerModes modes, Task task);

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    // Still to fire: not cancelled, and not a one-shot timer that already fired.
    bool isValid() const { return !cancelled_ && !fired_; }
    bool repeats() const { return repeats_; }
    Duration interval() const { return interval_; }
    Duration leeway() const { return leeway_; }
    TimerModes modes() const { return modes_; }
    TimePoint fireTime() const { return fire_; }

private:
    friend class TimerSet;
    TimePoint fire_;
    Duration interval_;
    bool repeats_;
    Duration leeway_;
    TimerModes modes_;
    Task task_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> fired_{false};
    uint64_t seq_ = 0;
};

using TimerHandle = std::shared_ptr<Timer>;

// The timers of one loop or queue, taken in due order (fire time, then creation order).
// Not thread-safe: the owner locks.
//
// Each mode's timers lie in a heap in one vector of its own (the timers of the default mode
// apart from those of every mode): adding a timer moves a few entries of that vector and takes no
// memory of its own, and a repeating timer's tick moves its entry in place. In a tree with a node
// per timer, an insert walked nodes wherever the allocator had put them, so its speed followed the
// layout the heap had been left in (nodes given back in due order and handed out again in reverse).
class TimerSet {
public:
    void add(const TimerHandle& timer);
    std::optional<TimePoint> nextDeadline(RunLoopMode mode);
    // Takes out every timer due at `now` and allowed in `mode`, reschedules the repeating ones,
    // and answers the tasks to run, in due order.
    std::vector<std::pair<TimerHandle, Task>> takeDue(TimePoint now, RunLoopMode mode);
    // The same, added to `due` (a list used again, so that a timer's tick needs no memory).
    void takeDue(TimePoint now, RunLoopMode mode, std::vector<std::pair<TimerHandle, Task>>& due);
    bool empty() const { return common_.empty() && defaultOnly_.empty(); }
    size_t size() const { return common_.size() + defaultOnly_.size(); }

private:
    struct Entry {
        TimePoint fire;
        uint64_t seq;
        TimePoint latest;  // the fire time plus the timer's leeway
        TimerHandle timer;
    };
    using Heap = std::vector<Entry>;
    // The heap whose first timer is due next in `mode`, dropping cancelled timers at the tops;
    // nullptr when there is none.
    Heap* earliest(RunLoopMode mode);
    static void dropCancelledTop(Heap& heap);
    static void pop(Heap& heap);

    Heap common_;
    Heap defaultOnly_;
    uint64_t nextSeq_ = 1;
};

// A queue that runs tasks one at a time: the main run loop or a serial background queue.
class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;

    // Runs the task on this queue, after every task posted before it.
    virtual void async(Task task) = 0;
    // Runs the task once after `delay` of the queue's clock (common modes on a run loop).
    virtual TimerHandle after(Duration delay, Task task) = 0;
    // A timer firing `interval` after now, then every `interval` if it repeats.
    virtual TimerHandle addTimer(Duration interval, bool repeats, Task task,
                                 TimerModes modes = TimerModes::Default,
                                 Duration leeway = Duration::zero()) = 0;
    virtual Clock& clock() const = 0;
    virtual const std::string& label() const = 0;
    // Whether the calling thread is this queue's thread.
    virtual bool isCurrent() const = 0;
};

}  // namespace platform

/*
 * Supplies time from the system, or from a virtual clock that moves only when told to. A step of
 * the virtual clock sets the time, marks sleepers due, has the attached sources fire their timers,
 * then drains posted work until a round runs nothing. One mutex guards the time, the sources, the
 * sleepers and the visits in progress; it is released before calling into a source, which may call
 * back into the clock.
 */
#include "platform/runloop/Clock.h"

#include <algorithm>
#include <thread>

namespace platform {

Clock& Clock::real() {
    static RealClock clock;
    return clock;
}

TimePoint RealClock::now() const {
    return std::chrono::duration_cast<TimePoint>(std::chrono::steady_clock::now().time_since_epoch());
}

double RealClock::wallSeconds() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void RealClock::sleepFor(Duration d) {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

// Returns a reference so that a worker can set its own thread's slot; on other threads it stays
// null, which sleepFor reads as "not a worker".
TimeSource*& currentQueueOwner() {
    thread_local TimeSource* owner = nullptr;
    return owner;
}

VirtualClock::VirtualClock(TimePoint start, double wallStart) : now_(start), wallStart_(wallStart) {}

VirtualClock::~VirtualClock() = default;

TimePoint VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

double VirtualClock::wallSeconds() const {
    // With the default start of zero and wallStart 1.8e9, advancing 90 s gives 1800000090. A
    // nonzero start is added too.
    return wallStart_ + toSeconds(now());
}

void VirtualClock::attach(TimeSource* source) {
    std::lock_guard lock(mutex_);
    sources_.push_back(source);
}

void VirtualClock::detach(TimeSource* source) {
    std::unique_lock lock(mutex_);
    // Removal comes before the wait, so no new visit to this source can begin while older ones
    // finish.
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
    // Destroyed from another thread while the clock drives it: wait until the visit is over.
    // (On the visiting thread the visit is further up this very stack, and simply is not resumed.)
    const auto self = std::this_thread::get_id();
    visitEnded_.wait(lock, [&] {
        return std::none_of(visiting_.begin(), visiting_.end(),
                            [&](const Visit& v) { return v.source == source && v.thread != self; });
    });
}

void VirtualClock::forEachSource(const std::function<void(TimeSource*)>& visit) {
    std::vector<TimeSource*> sources;
    {
        std::lock_guard lock(mutex_);
        sources = sources_;
    }
    for (TimeSource* s : sources) {
        {
            std::lock_guard lock(mutex_);
            // The check and the visiting_ entry share one lock: a detach either comes first and
            // the source is skipped, or finds the entry and waits.
            if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) continue;
            visiting_.push_back({s, std::this_thread::get_id()});
        }
        visit(s);
        {
            std::lock_guard lock(mutex_);
            const auto self = std::this_thread::get_id();
            visiting_.erase(std::find_if(visiting_.begin(), visiting_.end(),
                                         [&](const Visit& v) { return v.source == s && v.thread == self; }));
        }
        visitEnded_.notify_all();
    }
}

bool VirtualClock::isSleeping(const TimeSource* owner) const {
    std::lock_guard lock(mutex_);
    return std::any_of(sleepers_.begin(), sleepers_.end(),
                       [owner](const Sleeper* s) { return s->owner == owner && !s->due; });
}

void VirtualClock::sleepFor(Duration d) {
    TimeSource* owner = currentQueueOwner();
    if (owner == nullptr) {
        // Not a queue's worker: the caller drives time itself, so the sleep just moves the clock.
        setNow(deadlineAfter(now(), std::max(d, Duration::zero())));
        return;
    }
    // Lives on this thread's stack while sleepers_ points to it, so it must be taken off the list
    // before returning.
    Sleeper sleeper;
    {
        std::unique_lock lock(mutex_);
        sleeper.deadline = deadlineAfter(now_, std::max(d, Duration::zero()));
        sleeper.owner = owner;
        sleeper.due = sleeper.deadline <= now_;
        if (sleeper.due) return;
        sleepers_.push_back(&sleeper);
    }
    owner->sleepStateChanged();
    std::unique_lock lock(mutex_);
    // Time may already have moved since the lock was released; testing the flag catches a wake-up
    // sent before this wait.
    wake_.wait(lock, [&] { return sleeper.due; });
    sleepers_.erase(std::remove(sleepers_.begin(), sleepers_.end(), &sleeper), sleepers_.end());
}

void VirtualClock::setNow(TimePoint t) {
    std::vector<TimeSource*> woken;
    {
        std::lock_guard lock(mutex_);
        // Time never runs backwards: an earlier t leaves now_ as it is.
        if (t > now_) now_ = t;
        for (Sleeper* s : sleepers_) {
            if (!s->due && s->deadline <= now_) {
                // Set here and not by the woken thread, so isSleeping stops counting it at once.
                s->due = true;
                woken.push_back(s->owner);
            }
        }
    }
    if (!woken.empty()) wake_.notify_all();
}

void VirtualClock::drainAll() {
    // Work on one source can post work on another, make a source or destroy one: repeat, over
    // the sources attached at the start of each round, until a whole round ran nothing.
    for (;;) {
        bool ran = false;
        // drain() stands first in the "or", so a source is drained even when an earlier one
        // already ran something.
        forEachSource([&ran](TimeSource* s) { ran = s->drain() || ran; });
        if (!ran) break;
    }
}

std::optional<TimePoint> VirtualClock::nextEvent() {
    std::optional<TimePoint> next;
    {
        std::lock_guard lock(mutex_);
        for (const Sleeper* s : sleepers_) {
            if (!s->due && (!next || s->deadline < *next)) next = s->deadline;
        }
    }
    forEachSource([&next](TimeSource* s) {
        auto d = s->nextDeadline();
        if (d && (!next || *d < *next)) next = d;
    });
    return next;
}

void VirtualClock::stepTo(TimePoint t) {
    setNow(t);
    const TimePoint current = now();
    forEachSource([current](TimeSource* s) { s->fireDue(current); });
    drainAll();
}

void VirtualClock::advance(Duration by) {
    // Fixed before draining: if advancing by 10 from 0 drains a task that sleeps 4 on this thread,
    // time still ends at 10, not 14.
    const TimePoint end = deadlineAfter(now(), std::max(by, Duration::zero()));
    drainAll();
    for (;;) {
        auto next = nextEvent();
        if (!next || *next > end) break;
        // An event can be overdue: with timers at 3 and 5, if the first sleeps 4 here, the second
        // fires at 7.
        stepTo(std::max(*next, now()));
    }
    setNow(end);
    drainAll();
}

}  // namespace platform

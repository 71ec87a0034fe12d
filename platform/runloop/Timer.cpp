#include "platform/runloop/Timer.h"

#include <algorithm>

namespace platform {

Timer::Timer(TimePoint fire, Duration interval, bool repeats, Duration leeway, TimerModes modes, Task task)
    : fire_(fire), interval_(interval), repeats_(repeats), leeway_(leeway), modes_(modes), task_(std::move(task)) {}

void TimerSet::add(const TimerHandle& timer) {
    timer->seq_ = nextSeq_++;
    timers_.emplace(std::make_pair(timer->fire_, timer->seq_), timer);
}

// The loop wakes as late as every timer's leeway allows, at the fire time of the last timer it
// can take along without making any of them later than its leeway: timers due close together
// then fire in one wake-up, and a timer alone (or without leeway) fires on time.
std::optional<TimePoint> TimerSet::nextDeadline(RunLoopMode mode) {
    std::optional<TimePoint> wake, latest;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (!it->second->isValid()) {
            it = timers_.erase(it);
            continue;
        }
        const Timer& t = *it->second;
        ++it;
        if (!modeAllows(t.modes(), mode)) continue;
        if (latest && t.fire_ > *latest) break;
        wake = t.fire_;
        const TimePoint limit = deadlineAfter(t.fire_, std::max(t.leeway_, Duration::zero()));
        latest = latest ? std::min(*latest, limit) : limit;
    }
    return wake;
}

std::vector<std::pair<TimerHandle, Task>> TimerSet::takeDue(TimePoint now, RunLoopMode mode) {
    std::vector<std::pair<TimerHandle, Task>> due;
    takeDue(now, mode, due);
    return due;
}

void TimerSet::takeDue(TimePoint now, RunLoopMode mode, std::vector<std::pair<TimerHandle, Task>>& due) {
    for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= now;) {
        TimerHandle t = it->second;
        if (!t->isValid()) {
            it = timers_.erase(it);
            continue;
        }
        if (!modeAllows(t->modes(), mode)) {
            ++it;
            continue;
        }
        due.emplace_back(t, t->task_);
        // The next fire keeps the timer's own rhythm; missed periods are skipped, not bunched. A
        // repeat that would fall past the end of the clock's range never comes.
        TimePoint next = TimePoint::max();
        if (t->repeats_ && t->interval_ > Duration::zero()) {
            next = deadlineAfter(t->fire_, t->interval_);
            if (next <= now) next = deadlineAfter(now, t->interval_ - (now - next) % t->interval_);
        }
        if (next < TimePoint::max()) {
            t->fire_ = next;
            // Moved to its next time in its own node, without a new one; it lies after `now`, past
            // where this walk stops.
            auto node = timers_.extract(it++);
            node.key() = std::make_pair(t->fire_, t->seq_);
            timers_.insert(std::move(node));
        } else {
            t->fired_ = true;
            it = timers_.erase(it);
        }
    }
}

}  // namespace platform

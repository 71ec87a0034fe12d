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
    return wallStart_ + toSeconds(now());
}

void VirtualClock::attach(TimeSource* source) {
    std::lock_guard lock(mutex_);
    sources_.push_back(source);
}

void VirtualClock::detach(TimeSource* source) {
    std::lock_guard lock(mutex_);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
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
        setNow(now() + std::max(d, Duration::zero()));
        return;
    }
    Sleeper sleeper;
    {
        std::unique_lock lock(mutex_);
        sleeper.deadline = now_ + std::max(d, Duration::zero());
        sleeper.owner = owner;
        sleeper.due = sleeper.deadline <= now_;
        if (sleeper.due) return;
        sleepers_.push_back(&sleeper);
    }
    owner->sleepStateChanged();
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return sleeper.due; });
    sleepers_.erase(std::remove(sleepers_.begin(), sleepers_.end(), &sleeper), sleepers_.end());
}

void VirtualClock::setNow(TimePoint t) {
    std::vector<TimeSource*> woken;
    {
        std::lock_guard lock(mutex_);
        if (t > now_) now_ = t;
        for (Sleeper* s : sleepers_) {
            if (!s->due && s->deadline <= now_) {
                s->due = true;
                woken.push_back(s->owner);
            }
        }
    }
    if (!woken.empty()) wake_.notify_all();
}

void VirtualClock::drainAll() {
    std::vector<TimeSource*> sources;
    {
        std::lock_guard lock(mutex_);
        sources = sources_;
    }
    // Work on one source can post work on another: repeat until a whole round ran nothing.
    for (;;) {
        bool ran = false;
        for (TimeSource* s : sources) ran = s->drain() || ran;
        if (!ran) break;
    }
}

std::optional<TimePoint> VirtualClock::nextEvent() {
    std::vector<TimeSource*> sources;
    std::optional<TimePoint> next;
    {
        std::lock_guard lock(mutex_);
        sources = sources_;
        for (const Sleeper* s : sleepers_) {
            if (!s->due && (!next || s->deadline < *next)) next = s->deadline;
        }
    }
    for (TimeSource* s : sources) {
        auto d = s->nextDeadline();
        if (d && (!next || *d < *next)) next = d;
    }
    return next;
}

void VirtualClock::stepTo(TimePoint t) {
    setNow(t);
    std::vector<TimeSource*> sources;
    {
        std::lock_guard lock(mutex_);
        sources = sources_;
    }
    const TimePoint current = now();
    for (TimeSource* s : sources) s->fireDue(current);
    drainAll();
}

void VirtualClock::advance(Duration by) {
    const TimePoint end = now() + std::max(by, Duration::zero());
    drainAll();
    for (;;) {
        auto next = nextEvent();
        if (!next || *next > end) break;
        stepTo(std::max(*next, now()));
    }
    setNow(end);
    drainAll();
}

}  // namespace platform

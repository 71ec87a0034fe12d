#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

// Time in the project is counted in nanoseconds. A TimePoint is the time since the clock's own
// epoch (for the real clock: boot; for a virtual clock: its creation, unless set otherwise).
using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::nanoseconds;

// Seconds as a duration. Beyond about 146 years either way the duration saturates (so that "now + d"
// still fits), and NaN gives zero: no input can make the conversion overflow.
inline Duration seconds(double s) {
    constexpr double kLimit = 4.6e18;  // nanoseconds, about half of what 64 bits hold
    const double ns = s * 1e9;
    if (!(ns == ns)) return Duration(0);
    if (ns >= kLimit) return Duration(static_cast<int64_t>(kLimit));
    if (ns <= -kLimit) return Duration(-static_cast<int64_t>(kLimit));
    return Duration(static_cast<int64_t>(ns + (s >= 0 ? 0.5 : -0.5)));
}
inline Duration milliseconds(double ms) { return seconds(ms / 1000.0); }
inline double toSeconds(Duration d) { return static_cast<double>(d.count()) / 1e9; }

// `t + d`, held at the ends of the range: a deadline beyond what 64 bits of nanoseconds hold is the
// last instant there is (or the first), never one that wrapped around.
inline TimePoint deadlineAfter(TimePoint t, Duration d) {
    if (d > Duration::zero() && t > TimePoint::max() - d) return TimePoint::max();
    if (d < Duration::zero() && t < TimePoint::min() - d) return TimePoint::min();
    return t + d;
}

class TimeSource;

// The one source of time for every timer, sleep and time stamp.
class Clock {
public:
    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    double nowSeconds() const { return toSeconds(now()); }

    // Seconds since 1970-01-01 UTC, for dates and file names.
    virtual double wallSeconds() const = 0;

    // Blocks the calling thread for the given span of this clock's time.
    virtual void sleepFor(Duration d) = 0;

    virtual bool isVirtual() const { return false; }

    // Run loops and queues register here so that a virtual clock can drive their timers.
    virtual void attach(TimeSource*) {}
    virtual void detach(TimeSource*) {}

    // The process's real clock (monotonic).
    static Clock& real();
};

class RealClock final : public Clock {
public:
    TimePoint now() const override;
    double wallSeconds() const override;
    void sleepFor(Duration d) override;
};

// Something with timers that a virtual clock drives: run loops and serial queues.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // The earliest time at which a timer allowed in the current mode falls due.
    virtual std::optional<TimePoint> nextDeadline() = 0;
    // Fires (or hands to its worker) every timer allowed now that is due at `now`.
    virtual void fireDue(TimePoint now) = 0;
    // Runs posted work until nothing more is ready at the current time; answers whether any ran.
    virtual bool drain() = 0;
    // A worker thread of this source went to sleep on the clock, or woke.
    virtual void sleepStateChanged() {}
};

// A clock for tests: time stands still until advance() moves it. Advancing runs every timer of
// every attached run loop and queue that falls due, in due order, as if that much time had passed;
// tasks posted by those timers run too. advance() is called on the thread that owns the main loop.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TimePoint start = TimePoint::zero(), double wallStart = 1.8e9);
    ~VirtualClock() override;

    TimePoint now() const override;
    double wallSeconds() const override;
    void sleepFor(Duration d) override;
    bool isVirtual() const override { return true; }

    void attach(TimeSource* source) override;
    void detach(TimeSource* source) override;

    // Moves time forward by `by`, firing every timer that falls due on the way.
    void advance(Duration by);
    void advance(double secondsBy) { advance(seconds(secondsBy)); }

    // Moves time forward timer by timer until `done` answers true or `limit` has passed (or time
    // reached the end of the clock's range). Answers whether `done` held.
    template <typename Pred>
    bool advanceUntil(Pred done, Duration limit) {
        const TimePoint end = deadlineAfter(now(), std::max(limit, Duration::zero()));
        drainAll();
        while (!done()) {
            auto next = nextEvent();
            if (!next || *next > end) {
                setNow(end);
                drainAll();
                return done();
            }
            stepTo(*next);
        }
        return true;
    }

    // Runs posted work of every attached source without moving time.
    void drainAll();

    // For queues: whether a thread of `owner` is asleep in sleepFor (so a drain need not wait for it).
    struct Sleeper {
        TimePoint deadline;
        TimeSource* owner;
        bool due = false;
    };
    bool isSleeping(const TimeSource* owner) const;

private:
    std::optional<TimePoint> nextEvent();
    void stepTo(TimePoint t);
    void setNow(TimePoint t);
    // Calls `visit` on each source attached now, in order, skipping one detached on the way (its
    // work may destroy a later one). A source detached from another thread while it is being
    // visited leaves once the visit has returned.
    void forEachSource(const std::function<void(TimeSource*)>& visit);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable visitEnded_;
    TimePoint now_;
    double wallStart_;
    std::vector<TimeSource*> sources_;
    std::vector<Sleeper*> sleepers_;
    // The sources being visited, each with its visiting thread (nested when a visit advances the clock).
    struct Visit {
        TimeSource* source;
        std::thread::id thread;
    };
    std::vector<Visit> visiting_;
};

// The queue whose worker thread is running now (set by serial queues), so that a sleep on a
// virtual clock can tell its queue that it waits for time and not for work.
TimeSource*& currentQueueOwner();

}  // namespace platform

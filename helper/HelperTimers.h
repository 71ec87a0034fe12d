#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/runloop/Timer.h"

namespace zelmar::helper {

// The one error of the repeating-timer factory: an interval or leeway that is no count of
// nanoseconds (negative, not finite, or 2^64 ns or more). Every two values are equal.
struct TimerError : std::exception {
    static constexpr const char* kDomain = "FacetHelper.TimerError";
    const char* what() const noexcept override { return kDomain; }
    const char* domain() const { return kDomain; }
    int code() const { return 0; }
    size_t hashValue() const { return 0; }
    bool operator==(const TimerError&) const { return true; }
};

// A running timer made by repeatingTimerWithInterval. Cancelling it (or dropping the last handle)
// stops it; an event that is already running finishes.
class DispatchSourceTimer {
public:
    void cancel();
    bool isCancelled() const;

private:
    friend std::shared_ptr<DispatchSourceTimer> repeatingTimerWithInterval(double, double, uint64_t,
                                                                           platform::DispatchQueue&,
                                                                           std::function<void()>);
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    platform::TimerHandle first_, repeating_;
};

// Nanoseconds per second, the factor from seconds to dispatch intervals.
inline constexpr double Multiplier = 1e9;

// A repeating timer on `queue`: `action` runs first at `start` (a time of the queue's clock in
// nanoseconds; 0 means now) and then every `interval` seconds, with `leeway` seconds of allowed
// lateness, until the timer is cancelled. An interval of 0 runs the action once. Throws
// TimerError when the interval or the leeway in nanoseconds is negative, not finite or does not
// fit 64 bits.
std::shared_ptr<DispatchSourceTimer> repeatingTimerWithInterval(double interval, double leeway, uint64_t start,
                                                                platform::DispatchQueue& queue,
                                                                std::function<void()> action);

// The host clock in seconds. Host ticks are the nanoseconds of the main run loop's clock (the
// real clock, or a test's virtual clock): the timebase is 1/1.
class HostTimeUtility {
public:
    // Seconds per host tick; 0 until first computed.
    static double conversion;
    static double getCurrentHostTimeSecs();
};

}  // namespace zelmar::helper

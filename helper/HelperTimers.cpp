/*
 * Provides a cancellable repeating timer on a dispatch queue and a clock reading in seconds. The
 * timer is built from two queue timers: a one-shot for the first event, which then arms the
 * repeating one. A mutex guards both handles and the cancelled flag, since events and cancel() may
 * run on different threads.
 */
#include "helper/HelperTimers.h"

#include <cmath>
#include <limits>

#include "platform/runloop/RunLoop.h"

namespace zelmar::helper {

namespace {

// Seconds to nanoseconds: the product must be a count that fits 64 bits.
platform::Duration nanoseconds(double secondsValue) {
    const double product = secondsValue * Multiplier;
    // Refuses NaN, infinities, negative values and 2^64 or more. For example, 2e10 seconds throws,
    // while 1e10 seconds lies between 2^63 and 2^64 nanoseconds and becomes the longest duration.
    if (!std::isfinite(product) || !(product >= 0) || product >= 18446744073709551616.0) throw TimerError();
    // Our durations are signed: a span beyond 2^63 ns (292 years) is as good as never.
    if (product >= 9223372036854775807.0) return platform::Duration::max();
    // The bound above rounds to 2^63 as a double, so what is left fits the signed type; a fraction
    // of a nanosecond is dropped.
    return platform::Duration(static_cast<int64_t>(product));
}

}  // namespace

void DispatchSourceTimer::cancel() {
    std::lock_guard lock(mutex_);
    // Set under the mutex that the first event takes to arm the repeating timer: either that timer
    // exists and is cancelled here, or the flag keeps it from being made.
    cancelled_ = true;
    if (first_) first_->cancel();
    if (repeating_) repeating_->cancel();
}

bool DispatchSourceTimer::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// The caller must keep the returned timer: the queue's callbacks hold it weakly, so letting it go
// ends the events.
std::shared_ptr<DispatchSourceTimer> repeatingTimerWithInterval(double interval, double leeway, uint64_t start,
                                                                platform::DispatchQueue& queue,
                                                                std::function<void()> action) {
    const platform::Duration every = nanoseconds(interval);
    const platform::Duration slack = nanoseconds(leeway);
    auto source = std::make_shared<DispatchSourceTimer>();
    std::weak_ptr<DispatchSourceTimer> weak = source;
    // Each event checks that the timer still exists and is not cancelled.
    auto event = [weak, action = std::move(action)] {
        auto self = weak.lock();
        // isCancelled() releases the mutex before the action runs, so the action may itself call
        // cancel() without a deadlock.
        if (!self || self->isCancelled()) return;
        action();
    };
    const platform::TimePoint now = queue.clock().now();
    const platform::TimePoint first =
        start == 0 || start > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
            ? now
            : platform::TimePoint(static_cast<int64_t>(start));
    // A start already past fires at once: with the clock at 5 s, a start of 7 s waits 2 s and one
    // of 3 s waits none.
    const platform::Duration delay = first > now ? first - now : platform::Duration::zero();
    platform::DispatchQueue* target = &queue;
    // Held until first_ is stored, so an event that fires at once on another thread waits for it.
    std::lock_guard lock(source->mutex_);
    source->first_ = queue.addTimer(
        delay, false,
        [weak, event, every, slack, target] {
            event();
            auto self = weak.lock();
            // A zero interval gives a single event.
            if (!self || every == platform::Duration::zero()) return;
            std::lock_guard lock(self->mutex_);
            if (!self->cancelled_) self->repeating_ = target->addTimer(every, true, event, platform::TimerModes::Common, slack);
        },
        platform::TimerModes::Common, slack);
    return source;
}

double HostTimeUtility::conversion = 0;

double HostTimeUtility::getCurrentHostTimeSecs() {
    // The timebase of our clock: one tick is one nanosecond.
    const uint32_t numer = 1, denom = 1;
    // Worked out on the first call: 1e-9 seconds a tick, so 2500000000 ticks read as 2.5.
    if (conversion == 0) conversion = static_cast<double>(numer) * 1e-9 / static_cast<double>(denom);
    return static_cast<double>(platform::RunLoop::main().clock().now().count()) * conversion;
}

}  // namespace zelmar::helper

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/iokit/IOWorkLoop.h"
#include "platform/runloop/Timer.h"

namespace platform {

// A one-shot timer on a work loop: armed with setTimeout, its action runs once on the loop's
// thread under the gate, where it may arm itself again. Time is the kernel clock's, so tests
// drive the ticks by advancing a virtual clock.
class IOTimerEventSource : public IOEventSource {
public:
    using Action = std::function<void(OSObject* owner, IOTimerEventSource* sender)>;

    static std::shared_ptr<IOTimerEventSource> timerEventSource(OSObject* owner, Action action);

    IOReturn setTimeoutUS(uint32_t us);
    IOReturn setTimeoutMS(uint32_t ms) { return setTimeoutUS(ms * 1000u); }
    // Waits for an action that is running, then drops the pending timeout.
    void cancelTimeout();
    void enable() override;
    void disable() override;
    bool isArmed() const;

private:
    explicit IOTimerEventSource(OSObject* owner, Action action) : IOEventSource(owner, true), action_(std::move(action)) {}
    void setWorkLoop(IOWorkLoop* loop) override;
    void fire(uint64_t generation);

    Action action_;
    mutable std::mutex mutex_;
    TimerHandle pending_;
    uint64_t generation_ = 0;
};

}  // namespace platform

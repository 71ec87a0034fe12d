#pragma once

#include <memory>
#include <mutex>

#include "platform/iokit/IOWorkLoop.h"

namespace platform {

// Runs actions on the caller's thread, exclusive with everything else on its work loop.
// Re-entrant: an action may run further actions through the same gate.
class IOCommandGate : public IOEventSource {
public:
    static std::shared_ptr<IOCommandGate> commandGate(OSObject* owner);

    // Runs action(owner) under the work loop's gate and answers its result; kIOReturnNotPermitted
    // when the gate is not on a work loop.
    template <typename Action>
    IOReturn runAction(Action&& action) {
        IOWorkLoop* loop = getWorkLoop();
        if (loop == nullptr) return kIOReturnNotPermitted;
        std::lock_guard lock(loop->gateLock());
        return action(owner());
    }

private:
    explicit IOCommandGate(OSObject* owner) : IOEventSource(owner, true) {}
};

}  // namespace platform

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iokit/IOReturn.h"
#include "platform/iokit/OSObject.h"
#include "platform/runloop/SerialQueue.h"

namespace platform {

class IOWorkLoop;

// Something that runs its work on a work loop: a gate, a timer, an interrupt source.
class IOEventSource : public OSObject {
public:
    OSObject* owner() const { return owner_; }
    virtual void enable() { enabled_ = true; }
    virtual void disable() { enabled_ = false; }
    bool isEnabled() const { return enabled_; }
    IOWorkLoop* getWorkLoop() const { return workLoop_; }

protected:
    explicit IOEventSource(OSObject* owner, bool enabled) : owner_(owner), enabled_(enabled) {}
    friend class IOWorkLoop;
    virtual void setWorkLoop(IOWorkLoop* loop) { workLoop_ = loop; }

    OSObject* owner_;
    std::atomic<bool> enabled_;
    std::atomic<IOWorkLoop*> workLoop_{nullptr};
};

// A thread of its own with a gate lock. Event sources added to it run their actions on that
// thread while holding the gate; a command gate runs actions on the caller's thread under the
// same lock. The lock is re-entrant.
class IOWorkLoop : public OSObject {
public:
    static std::shared_ptr<IOWorkLoop> workLoop(std::string name = "IOWorkLoop");
    ~IOWorkLoop() override;

    IOReturn addEventSource(const std::shared_ptr<IOEventSource>& source);
    IOReturn removeEventSource(const std::shared_ptr<IOEventSource>& source);
    size_t eventSourceCount() const;

    std::recursive_mutex& gateLock() { return gate_; }
    SerialQueue& queue() { return *queue_; }
    bool onThread() const { return queue_->isCurrent(); }

    // Failure injection for tests: the hook answers true for a work loop that cannot be made.
    static void setFailureHook(std::function<bool(const std::string& name)> hook);

private:
    IOWorkLoop() = default;
    std::recursive_mutex gate_;
    std::unique_ptr<SerialQueue> queue_;
    mutable std::mutex sourcesMutex_;
    std::vector<std::shared_ptr<IOEventSource>> sources_;
};

}  // namespace platform

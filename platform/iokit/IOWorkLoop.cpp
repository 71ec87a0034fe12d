/*
 * Runs timer and interrupt actions one at a time on a work loop's serial queue, under its
 * re-entrant gate. Adding a source gives it a pointer to the loop; arming a timer or accepting an
 * interrupt then posts a closure holding a weak reference. When the closure runs it looks up the
 * source and loop again, takes the gate and rechecks the state before calling the action. Where
 * both are held, the gate is taken before a timer's own mutex.
 */
#include "platform/iokit/IOWorkLoop.h"

#include <algorithm>

#include "platform/iokit/IOCommandGate.h"
#include "platform/iokit/IOFilterInterruptEventSource.h"
#include "platform/iokit/IOKitEnvironment.h"
#include "platform/iokit/IOPCIDevice.h"
#include "platform/iokit/IOTimerEventSource.h"

namespace platform {

namespace {
// Guards both hooks and is held while one runs, so a hook must not set a hook or create a work
// loop or interrupt source itself.
std::mutex g_hookMutex;
std::function<bool(const std::string&)> g_workLoopFailure;
std::function<bool(int)> g_interruptFailure;
}  // namespace

std::shared_ptr<IOWorkLoop> IOWorkLoop::workLoop(std::string name) {
    {
        std::lock_guard lock(g_hookMutex);
        if (g_workLoopFailure && g_workLoopFailure(name)) return nullptr;
    }
    auto loop = std::shared_ptr<IOWorkLoop>(new IOWorkLoop());
    loop->queue_ = std::make_unique<SerialQueue>(std::move(name), IOKitEnvironment::clock());
    return loop;
}

void IOWorkLoop::setFailureHook(std::function<bool(const std::string&)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_workLoopFailure = std::move(hook);
}

IOWorkLoop::~IOWorkLoop() {
    std::vector<std::shared_ptr<IOEventSource>> sources;
    {
        std::lock_guard lock(sourcesMutex_);
        sources.swap(sources_);
    }
    // Detaching comes before the queue is destroyed, so timers cancel their pending timeouts while
    // it still exists.
    for (auto& s : sources) s->setWorkLoop(nullptr);
    queue_.reset();
}

IOReturn IOWorkLoop::addEventSource(const std::shared_ptr<IOEventSource>& source) {
    if (!source) return kIOReturnBadArgument;
    {
        std::lock_guard lock(sourcesMutex_);
        // Adding a source twice succeeds and changes nothing, while a source attached to another
        // loop is refused.
        if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return kIOReturnSuccess;
        if (source->getWorkLoop() != nullptr) return kIOReturnBadArgument;
        sources_.push_back(source);
    }
    source->setWorkLoop(this);
    return kIOReturnSuccess;
}

IOReturn IOWorkLoop::removeEventSource(const std::shared_ptr<IOEventSource>& source) {
    if (!source) return kIOReturnBadArgument;
    {
        std::lock_guard lock(sourcesMutex_);
        auto it = std::find(sources_.begin(), sources_.end(), source);
        if (it == sources_.end()) return kIOReturnBadArgument;
        sources_.erase(it);
    }
    // Waits for an action running under the gate, unless this thread already holds it. The list
    // lock is released first, so that action can still add or count sources.
    std::lock_guard gate(gate_);
    source->setWorkLoop(nullptr);
    return kIOReturnSuccess;
}

size_t IOWorkLoop::eventSourceCount() const {
    std::lock_guard lock(sourcesMutex_);
    return sources_.size();
}

std::shared_ptr<IOCommandGate> IOCommandGate::commandGate(OSObject* owner) {
    return std::shared_ptr<IOCommandGate>(new IOCommandGate(owner));
}

std::shared_ptr<IOTimerEventSource> IOTimerEventSource::timerEventSource(OSObject* owner, Action action) {
    if (!action) return nullptr;
    return std::shared_ptr<IOTimerEventSource>(new IOTimerEventSource(owner, std::move(action)));
}

IOReturn IOTimerEventSource::setTimeoutUS(uint32_t us) {
    IOWorkLoop* loop = getWorkLoop();
    if (loop == nullptr) return kIOReturnNoResources;
    std::weak_ptr<IOTimerEventSource> weak = std::static_pointer_cast<IOTimerEventSource>(shared_from_this());
    // Held until `pending_` is assigned: with a timeout of 0, fire could otherwise run first, find
    // nothing pending and lose the timeout.
    std::lock_guard lock(mutex_);
    if (pending_) pending_->cancel();
    // Cancelling may come too late for a closure that has already started. If generation 1 is
    // re-armed as 2, a late fire(1) fails the comparison and leaves the new timeout alone.
    const uint64_t generation = ++generation_;
    pending_ = loop->queue().after(std::chrono::microseconds(us), [weak, generation] {
        if (auto self = weak.lock()) self->fire(generation);
    });
    return kIOReturnSuccess;
}

void IOTimerEventSource::fire(uint64_t generation) {
    IOWorkLoop* loop = getWorkLoop();
    if (loop == nullptr) return;
    std::lock_guard gate(loop->gateLock());
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || !pending_) return;
        // Cleared, and the mutex released, before the action runs, so the action can call
        // setTimeoutUS without deadlock and its new timeout is kept.
        pending_.reset();
    }
    // The timeout is already used up here, so enabling the timer later does not replay it.
    if (!isEnabled()) return;
    action_(owner(), this);
}

void IOTimerEventSource::cancelTimeout() {
    IOWorkLoop* loop = getWorkLoop();
    std::unique_lock<std::recursive_mutex> gate;
    // Without a loop the lock stays empty. The gate is re-entrant, so an action may cancel its own
    // timer.
    if (loop) gate = std::unique_lock(loop->gateLock());
    std::lock_guard lock(mutex_);
    ++generation_;
    if (pending_) pending_->cancel();
    pending_.reset();
}

void IOTimerEventSource::enable() { IOEventSource::enable(); }

void IOTimerEventSource::disable() {
    cancelTimeout();
    IOEventSource::disable();
}

bool IOTimerEventSource::isArmed() const {
    std::lock_guard lock(mutex_);
    return pending_ != nullptr;
}

void IOTimerEventSource::setWorkLoop(IOWorkLoop* loop) {
    if (loop == nullptr) {
        std::lock_guard lock(mutex_);
        ++generation_;
        if (pending_) pending_->cancel();
        pending_.reset();
    }
    IOEventSource::setWorkLoop(loop);
}

std::shared_ptr<IOFilterInterruptEventSource> IOFilterInterruptEventSource::filterInterruptEventSource(
    OSObject* owner, Action action, Filter filter, IOService* provider, int index) {
    auto* pci = dynamic_cast<IOPCIDevice*>(provider);
    if (pci == nullptr || !filter) return nullptr;
    {
        std::lock_guard lock(g_hookMutex);
        if (g_interruptFailure && g_interruptFailure(index)) return nullptr;
    }
    auto source = std::shared_ptr<IOFilterInterruptEventSource>(
        new IOFilterInterruptEventSource(owner, std::move(action), std::move(filter)));
    // Set before attaching, because the destructor uses both to detach, and it also runs when
    // attaching fails.
    source->provider_ = std::static_pointer_cast<IOPCIDevice>(pci->shared_from_this());
    source->index_ = index;
    if (!pci->attachInterruptSource(index, source.get())) return nullptr;
    return source;
}

void IOFilterInterruptEventSource::setFailureHook(std::function<bool(int)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_interruptFailure = std::move(hook);
}

IOFilterInterruptEventSource::~IOFilterInterruptEventSource() {
    if (auto pci = provider_.lock()) pci->detachInterruptSource(index_, this);
}

void IOFilterInterruptEventSource::interruptOccurred() {
    if (!isEnabled()) return;
    // The filter runs on the calling thread without the gate, so it cannot rely on the gate to
    // protect shared state.
    if (!filter_(owner(), this)) return;
    IOWorkLoop* loop = getWorkLoop();
    if (loop == nullptr || !action_) return;
    std::weak_ptr<IOFilterInterruptEventSource> weak =
        std::static_pointer_cast<IOFilterInterruptEventSource>(shared_from_this());
    loop->queue().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        IOWorkLoop* l = self->getWorkLoop();
        if (l == nullptr) return;
        std::lock_guard gate(l->gateLock());
        // Checked again because the source may have been disabled since the filter accepted.
        // Interrupts are not merged: three accepted ones queue three calls, each with a count of
        // 1.
        if (self->isEnabled()) self->action_(self->owner(), self.get(), 1);
    });
}

}  // namespace platform

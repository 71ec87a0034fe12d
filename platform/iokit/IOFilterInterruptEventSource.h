#pragma once

#include <functional>
#include <memory>

#include "platform/iokit/IOWorkLoop.h"

namespace platform {

class IOPCIDevice;
class IOService;

// An interrupt source of a PCI device with a filter routine. The filter runs at once on the
// thread that raised the interrupt (the "primary interrupt level"); when it answers true, the
// action is scheduled on the work loop.
class IOFilterInterruptEventSource : public IOEventSource {
public:
    using Filter = std::function<bool(OSObject* owner, IOFilterInterruptEventSource* sender)>;
    using Action = std::function<void(OSObject* owner, IOFilterInterruptEventSource* sender, int count)>;

    // nullptr when the provider is not a PCI device or has no source at `index`.
    static std::shared_ptr<IOFilterInterruptEventSource> filterInterruptEventSource(OSObject* owner, Action action,
                                                                                    Filter filter, IOService* provider,
                                                                                    int index);
    ~IOFilterInterruptEventSource() override;

    int getIntIndex() const { return index_; }
    // Called by the provider when the device raises the interrupt.
    void interruptOccurred();

    // Failure injection for tests: the hook answers true for a source that cannot be made.
    static void setFailureHook(std::function<bool(int index)> hook);

private:
    IOFilterInterruptEventSource(OSObject* owner, Action action, Filter filter)
        : IOEventSource(owner, false), action_(std::move(action)), filter_(std::move(filter)) {}

    Action action_;
    Filter filter_;
    std::weak_ptr<IOPCIDevice> provider_;
    int index_ = 0;
};

}  // namespace platform

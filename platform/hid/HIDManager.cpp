/*
 * Keeps one process-wide backend pointer and builds managers from it; when it is null, callers
 * still get a working object whose callbacks never fire, so they need no null check.
 */
#include "platform/hid/HIDManager.h"

#include <atomic>

namespace platform {

namespace {

// Held as a bare pointer that is not deleted here: whoever installs a backend keeps it alive while
// managers may be created from it.
std::atomic<HIDBackend*> installedBackend{nullptr};

// The manager of a process without a HID backend: it never opens and finds nothing.
class ClosedHIDManager final : public HIDManagerInterface {
public:
    HIDReturn open(HIDOpenOptions) override { return kHIDReturnNoDevice; }
    void setDeviceMatching(const HIDDeviceMatching&) override {}
    void registerDeviceMatchingCallback(DeviceCallback) override {}
    void registerDeviceRemovalCallback(DeviceCallback) override {}
    void scheduleWithRunLoop(RunLoop&) override {}
    HIDReturn close(HIDOpenOptions) override { return kHIDReturnSuccess; }
};

}  // namespace

HIDBackend* HIDBackend::install(HIDBackend* backend) { return installedBackend.exchange(backend); }

HIDBackend* HIDBackend::installed() { return installedBackend.load(); }

HIDManagerRef HIDManagerCreate() {
    if (HIDBackend* backend = HIDBackend::installed()) {
        return backend->createManager();
    }
    return std::make_unique<ClosedHIDManager>();
}

}  // namespace platform

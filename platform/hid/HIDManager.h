#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform {

class RunLoop;

// The HID manager of this platform: a manager matches devices by USB vendor and product, tells
// its callbacks when a matching device arrives or leaves, and hands out device handles that are
// opened, deliver input reports into a buffer of the caller's and accept output reports.
// Every callback runs on the run loop the manager is scheduled with.

using HIDReturn = int32_t;
inline constexpr HIDReturn kHIDReturnSuccess = 0;
inline constexpr HIDReturn kHIDReturnError = -1;
inline constexpr HIDReturn kHIDReturnNotOpen = -2;
inline constexpr HIDReturn kHIDReturnNoDevice = -3;
inline constexpr HIDReturn kHIDReturnExclusiveAccess = -4;

enum class HIDReportType { Input, Output, Feature };

// The option of `open`: exclusive use of the device where the backend supports it.
enum class HIDOpenOptions { None, SeizeDevice };

// The device property keys a manager answers.
inline constexpr std::string_view kHIDLocationIDKey = "LocationID";
inline constexpr std::string_view kHIDMaxInputReportSizeKey = "MaxInputReportSize";
inline constexpr std::string_view kHIDProductIDKey = "ProductID";
inline constexpr std::string_view kHIDVendorIDKey = "VendorID";

// One matched device. The handle stays valid while anyone holds it; once the device is gone its
// calls fail and it delivers nothing.
class HIDDeviceInterface {
public:
    // Report bytes and their length; the bytes lie in the buffer given at registration and are
    // valid only during the call.
    using InputReportCallback = std::function<void(HIDReturn result, HIDReportType type, uint32_t reportID,
                                                   const uint8_t* report, long reportLength)>;

    virtual ~HIDDeviceInterface() = default;

    // A numeric device property, or nothing when the device does not have it.
    virtual std::optional<int64_t> property(std::string_view key) const = 0;
    virtual HIDReturn open(HIDOpenOptions options) = 0;
    // Input reports are copied into `buffer` (at most `length` bytes) and passed to the callback.
    // A new registration replaces the previous one; an empty callback ends delivery.
    virtual void registerInputReportCallback(uint8_t* buffer, size_t length, InputReportCallback callback) = 0;
    virtual HIDReturn setReport(HIDReportType type, uint32_t reportID, const uint8_t* report, size_t length) = 0;
    // Ends delivery at once: no input callback runs after close returns.
    virtual HIDReturn close(HIDOpenOptions options) = 0;
};

using HIDDeviceRef = std::shared_ptr<HIDDeviceInterface>;

struct HIDDeviceMatching {
    uint16_t vendorID = 0;
    uint16_t productID = 0;
};

class HIDManagerInterface {
public:
    using DeviceCallback = std::function<void(HIDDeviceRef device)>;

    virtual ~HIDManagerInterface() = default;

    virtual HIDReturn open(HIDOpenOptions options) = 0;
    virtual void setDeviceMatching(const HIDDeviceMatching& matching) = 0;
    virtual void registerDeviceMatchingCallback(DeviceCallback callback) = 0;
    virtual void registerDeviceRemovalCallback(DeviceCallback callback) = 0;
    // Devices present at scheduling time, and every later arrival and removal, are reported on
    // `loop` through posted tasks: never from inside this call.
    virtual void scheduleWithRunLoop(RunLoop& loop) = 0;
    // After close no callback of the manager runs.
    virtual HIDReturn close(HIDOpenOptions options) = 0;
};

using HIDManagerRef = std::unique_ptr<HIDManagerInterface>;

// Where managers come from: the program installs one backend (real remotes or the emulated
// remote) before it creates a manager.
class HIDBackend {
public:
    virtual ~HIDBackend() = default;
    virtual HIDManagerRef createManager() = 0;

    // Installs the process's backend; answers the previous one. nullptr removes it.
    static HIDBackend* install(HIDBackend* backend);
    static HIDBackend* installed();
};

// A manager of the installed backend; with none installed a manager that never opens, so that
// no device is ever found.
HIDManagerRef HIDManagerCreate();

}  // namespace platform

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/hid/HIDManager.h"

namespace zelmar::helper {

// Receiver of a remote's input reports. The bytes are valid only during the call.
class hidDataReceiverProtocol {
public:
    virtual ~hidDataReceiverProtocol() = default;
    virtual void dataReceived(const uint8_t* report, long reportLength) = 0;
};

// Listener for remotes that arrive or leave.
class devicesChangedNotificationProtocol {
public:
    virtual ~devicesChangedNotificationProtocol() = default;
    virtual void devicesChanged() = 0;
};

enum class ZelmarProgressStatus { Idle, InProgress, Done, Failed };

// One opened hardware remote. Its input reports land in its own buffer, sized to the device's
// largest input report, and go to its receiver.
class HIDDevice {
public:
    // Reads the device's four properties; answers nothing for a device that lacks one of them or
    // whose vendor or product ID does not fit 16 bits. Opens the device exclusively; a device that
    // does not open is still made (and listed) but never delivers input.
    static std::unique_ptr<HIDDevice> make(platform::HIDDeviceRef device);
    ~HIDDevice();
    HIDDevice(const HIDDevice&) = delete;
    HIDDevice& operator=(const HIDDevice&) = delete;

    void dataReceived(const uint8_t* report, long reportLength);

    uint16_t pid = 0;
    uint16_t vid = 0;
    uint32_t location = 0;
    platform::HIDDeviceRef deviceRef;
    uint32_t maxInputReportLength = 0;
    std::unique_ptr<uint8_t[]> inputReceiveBuffer;
    // Not owned: the receiver (the remote's manager) outlives the devices it receives from.
    hidDataReceiverProtocol* dataReceivedDelegate = nullptr;
    ZelmarProgressStatus status = ZelmarProgressStatus::Idle;

    bool isOpen() const { return opened_; }

private:
    HIDDevice() = default;
    bool opened_ = false;
};

// Finds the hardware remotes by USB vendor and product ID, opens each one, keeps them in arrival
// order (one entry per location) and tells its listeners whenever one arrives or leaves. All
// callbacks arrive on the main run loop.
class HIDDevicesManager {
public:
    static constexpr uint16_t kRemoteProductID = 35;

    explicit HIDDevicesManager(uint16_t vendorID = defaultVendorID());
    ~HIDDevicesManager();
    HIDDevicesManager(const HIDDevicesManager&) = delete;
    HIDDevicesManager& operator=(const HIDDevicesManager&) = delete;

    // The remote's vendor ID set for this build.
    static uint16_t defaultVendorID();

    void setupDeviceMatching();
    void hidDeviceMatch(const platform::HIDDeviceRef& device);
    void hidDeviceRemove(const platform::HIDDeviceRef& device);

    // Not owned; null entries are kept and skipped.
    std::vector<devicesChangedNotificationProtocol*> deviceChangeListeners;
    uint16_t matchPID = kRemoteProductID;
    uint16_t matchVID;
    platform::HIDManagerRef hidMgr;
    std::vector<std::unique_ptr<HIDDevice>> hidDevices;

private:
    void notifyListeners();
    bool matching_ = false;
};

}  // namespace zelmar::helper

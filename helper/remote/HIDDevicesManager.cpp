/*
 * Finds attached HID remotes by vendor and product ID and keeps one wrapper object per location.
 * Arrivals and removals come in as callbacks, change the list, and then tell the listeners, which
 * read the new list themselves. Each wrapper owns the buffer its input reports land in and hands a
 * report to whichever receiver is set at that moment. A new remote has no receiver until a
 * listener assigns one, and reports that come before that are dropped.
 */
#include "helper/remote/HIDDevicesManager.h"

#include <limits>

#include "platform/runloop/RunLoop.h"

#ifndef ZELMAR_REMOTE_VENDOR_ID
#define ZELMAR_REMOTE_VENDOR_ID 0x1D4E
#endif

namespace zelmar::helper {

namespace {

// Answers nothing when the value is missing, negative or too large, so the cast cannot wrap. A
// value of 65536 passes here but not in property16.
std::optional<uint32_t> property32(const platform::HIDDeviceInterface& device, std::string_view key) {
    auto value = device.property(key);
    if (!value || *value < 0 || *value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<uint16_t> property16(const platform::HIDDeviceInterface& device, std::string_view key) {
    auto value = device.property(key);
    if (!value || *value < 0 || *value > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

}  // namespace

std::unique_ptr<HIDDevice> HIDDevice::make(platform::HIDDeviceRef device) {
    if (!device) return nullptr;
    auto location = property32(*device, platform::kHIDLocationIDKey);
    auto maxInput = property32(*device, platform::kHIDMaxInputReportSizeKey);
    auto pid = property16(*device, platform::kHIDProductIDKey);
    auto vid = property16(*device, platform::kHIDVendorIDKey);
    if (!location || !maxInput || !pid || !vid) return nullptr;

    std::unique_ptr<HIDDevice> made(new HIDDevice());
    made->deviceRef = std::move(device);
    made->location = *location;
    made->maxInputReportLength = *maxInput;
    made->pid = *pid;
    made->vid = *vid;
    // A device that reports a size of 0 still gets one byte, so the buffer is never an empty
    // array; the length registered below stays 0.
    made->inputReceiveBuffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(*maxInput, 1));

    if (made->deviceRef->open(platform::HIDOpenOptions::SeizeDevice) == platform::kHIDReturnSuccess) {
        made->opened_ = true;
        HIDDevice* self = made.get();
        // The callback holds a bare pointer to the object. That works because the object stays at
        // one heap address and its destructor unregisters the callback.
        made->deviceRef->registerInputReportCallback(
            made->inputReceiveBuffer.get(), made->maxInputReportLength,
            [self](platform::HIDReturn, platform::HIDReportType, uint32_t, const uint8_t* report, long length) {
                self->dataReceived(report, length);
            });
    }
    return made;
}

HIDDevice::~HIDDevice() {
    // Delivery ends before the buffer goes: no callback can reach this object or its buffer.
    if (deviceRef) {
        deviceRef->registerInputReportCallback(nullptr, 0, nullptr);
        if (opened_) deviceRef->close(platform::HIDOpenOptions::SeizeDevice);
    }
}

void HIDDevice::dataReceived(const uint8_t* report, long reportLength) {
    if (dataReceivedDelegate != nullptr && report != nullptr && reportLength >= 0) {
        dataReceivedDelegate->dataReceived(report, reportLength);
    }
}

uint16_t HIDDevicesManager::defaultVendorID() { return ZELMAR_REMOTE_VENDOR_ID; }

HIDDevicesManager::HIDDevicesManager(uint16_t vendorID) : matchVID(vendorID), hidMgr(platform::HIDManagerCreate()) {
    if (hidMgr->open(platform::HIDOpenOptions::None) == platform::kHIDReturnSuccess) {
        setupDeviceMatching();
    }
}

HIDDevicesManager::~HIDDevicesManager() {
    // The manager stops reporting before the devices are closed and freed.
    hidMgr->close(platform::HIDOpenOptions::SeizeDevice);
    hidDevices.clear();
}

void HIDDevicesManager::setupDeviceMatching() {
    // Only the first call registers anything, so later changes to matchVID or matchPID are not
    // picked up.
    if (matching_) return;
    matching_ = true;
    hidMgr->setDeviceMatching({matchVID, matchPID});
    hidMgr->registerDeviceMatchingCallback([this](platform::HIDDeviceRef device) { hidDeviceMatch(device); });
    hidMgr->registerDeviceRemovalCallback([this](platform::HIDDeviceRef device) { hidDeviceRemove(device); });
    hidMgr->scheduleWithRunLoop(platform::RunLoop::main());
}

void HIDDevicesManager::hidDeviceMatch(const platform::HIDDeviceRef& device) {
    if (!device) return;
    auto location = property32(*device, platform::kHIDLocationIDKey);
    if (!location) return;
    // A location already listed is ignored, so a device reported twice gives one entry and one
    // notification.
    for (const auto& listed : hidDevices) {
        if (listed->location == *location) return;
    }
    auto made = HIDDevice::make(device);
    if (!made) return;
    hidDevices.push_back(std::move(made));
    notifyListeners();
}

void HIDDevicesManager::hidDeviceRemove(const platform::HIDDeviceRef& device) {
    if (!device) return;
    auto location = property32(*device, platform::kHIDLocationIDKey);
    if (!location) return;
    // Entries are compared by location, not by device handle. When nothing was listed there, for
    // instance because make had refused the device, the listeners hear nothing.
    const size_t removed = std::erase_if(
        hidDevices, [&](const std::unique_ptr<HIDDevice>& listed) { return listed->location == *location; });
    if (removed > 0) notifyListeners();
}

void HIDDevicesManager::notifyListeners() {
    // A listener may add listeners while it runs; walk a copy.
    const auto listeners = deviceChangeListeners;
    for (auto* listener : listeners) {
        if (listener != nullptr) listener->devicesChanged();
    }
}

}  // namespace zelmar::helper

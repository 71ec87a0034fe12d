#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/HIDManager.h"

namespace platform {

// Real remotes through hidapi on hidraw, with libudev's monitor for arrivals and removals.
// A device's location is made from its USB bus and port path (bus in the top byte, then one
// nibble per port); its largest input report comes from its report descriptor. Input reports
// are read on a thread per open device and delivered on the run loop the manager is scheduled
// with. hidraw has no exclusive use: opening with SeizeDevice opens the device shared.
class HidapiHIDBackend final : public HIDBackend {
public:
    HIDManagerRef createManager() override;
};

// The largest input report a report descriptor describes, in bytes, the report ID byte included
// when the device numbers its reports; nothing for a descriptor that cannot be read.
std::optional<uint32_t> maxInputReportSize(const std::vector<uint8_t>& descriptor);

// The location of a USB device from its bus number and port path ("2.1.3" of "1-2.1.3").
std::optional<uint32_t> usbLocationID(uint32_t busNumber, const std::string& portPath);

}  // namespace platform

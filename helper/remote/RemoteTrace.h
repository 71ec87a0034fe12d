#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/hid/HIDManager.h"

namespace zelmar::helper {

// One LED output report as a line of LED values, in the remote's order: the eight input LEDs,
// the four input-type LEDs, the three output LEDs and the eight assignable-button LEDs.
//   "inputs 2 2 127 2 0 0 0 0 | mic 0 phantom 0 line 127 instrument 0 | hp1 2 hp2 0 main 2 | buttons 0 0 0 0 0 0 0 0"
std::string describeLEDReport(const uint8_t* report, size_t length);

// A HID backend that passes everything through to another one and hands every output report it
// sends to `trace`, with the remote's location, before it goes out.
class TracingHIDBackend final : public platform::HIDBackend {
public:
    using Trace = std::function<void(uint32_t location, const uint8_t* report, size_t length)>;

    TracingHIDBackend(platform::HIDBackend& inner, Trace trace) : inner_(inner), trace_(std::move(trace)) {}

    platform::HIDManagerRef createManager() override;

private:
    class Manager;
    class Device;

    platform::HIDBackend& inner_;
    Trace trace_;
};

}  // namespace zelmar::helper

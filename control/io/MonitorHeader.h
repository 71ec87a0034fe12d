#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"

namespace zelmar {

class AudioDevice;

// The captions over a unit's monitor meters, one per stereo meter pair, left to right: "HP1",
// "HP2", "Alt", "Main", fewer where the unit lacks a pair, with the unit letter ("A ", "B ") while
// the device list holds more than one entry. Built once from the device model; it never changes
// afterwards. 148 x 20, flipped.
class MonitorHeader : public CustomNSView {
public:
    explicit MonitorHeader(const std::shared_ptr<AudioDevice>& device);

    bool hideForConfiguration = false;
    std::vector<std::shared_ptr<CustomNSTextView>> channelLabels;
    double textSize = 10;
    int64_t numberOfMeters = 4;

    bool isFlipped() const override { return true; }
};

}  // namespace zelmar

#pragma once

#include <optional>

#include "device-model/CoreAudioHoldProperty.h"

namespace zelmar {

// Whose hold modes apply to a meter: a channel for its own meter, a unit for its monitor and
// mixer meters.
class meterModeProtocol {
public:
    virtual ~meterModeProtocol() = default;
    virtual std::optional<meterMode> peakMode() = 0;
    virtual std::optional<meterMode> overMode() = 0;
};

// A control the hardware knob can drive: its position in the device's focus list, whether it can
// take the focus now, and one knob step.
class Focusable {
public:
    virtual ~Focusable() = default;
    virtual bool focusable() = 0;
    virtual void setFocusNumber(int number) = 0;
    virtual std::optional<int> getFocusNumber() const = 0;
    virtual void increment(int step) = 0;
};

}  // namespace zelmar

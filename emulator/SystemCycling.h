#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/runloop/Timer.h"

namespace zelmar::emulator {

// Takes every emulated system away and brings them back, again and again: after `seconds` the
// present systems are unplugged, after `seconds` more the same systems are plugged in again. Runs
// on the main run loop until the answered handle is cancelled or dropped.
platform::TimerHandle startSystemCycling(const std::shared_ptr<Emulator>& emulator, double seconds);

// Switches the last unit of the first system offline and back online every `seconds` (the unit
// stays known to its system, as a unit that lost its power), until the handle is cancelled.
platform::TimerHandle startOfflineCycling(const std::shared_ptr<Emulator>& emulator, double seconds);

}  // namespace zelmar::emulator

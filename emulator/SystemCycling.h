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

// Takes "OPTION SECONDS" (0.5 to 3600) out of the arguments, for "--emulate-cycle" and
// "--emulate-offline-cycle". Answers the seconds when it was given; a bad value is reported in
// `error` and `ok` is set false.
std::optional<double> cyclingSecondsFromArguments(const std::string& option, std::vector<std::string>& args, bool& ok,
                                                  std::string* error = nullptr);
inline std::optional<double> systemCyclingFromArguments(std::vector<std::string>& args, bool& ok,
                                                        std::string* error = nullptr) {
    return cyclingSecondsFromArguments("--emulate-cycle", args, ok, error);
}

}  // namespace zelmar::emulator

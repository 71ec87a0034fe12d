#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"

namespace platform {
class ProgramStart;
}

namespace zelmar::emulator {

// Starts the emulated plug-in inside the calling program (the default of every program that
// talks to the audio hardware): takes "--emulate UNITS" out of `args` (else ZELMAR_EMULATE, else
// one Facet C), builds the emulator on the main run loop and installs it as the HAL backend.
// Answers nothing, with the reason in `error`, for a bad scenario.
std::shared_ptr<Emulator> startEmbeddedEmulator(std::vector<std::string>& args, std::string* error = nullptr);

// The same for a program started through the shared start-up, which has read "--emulate UNITS"
// (or ZELMAR_EMULATE): this is the one place that decides which emulator a program talks to.
std::shared_ptr<Emulator> startEmbeddedEmulator(const platform::ProgramStart& start, std::string* error = nullptr);

}  // namespace zelmar::emulator

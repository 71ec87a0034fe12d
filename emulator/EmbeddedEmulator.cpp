#include "emulator/EmbeddedEmulator.h"

#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator {

std::shared_ptr<Emulator> startEmbeddedEmulator(std::vector<std::string>& args, std::string* error) {
    auto scenario = scenarioFromArguments(args, error);
    if (!scenario) return nullptr;
    auto emulator = Emulator::create(*scenario, platform::RunLoop::main());
    // A program runs for hours: keep only a short call history.
    emulator->log().setEnabled(false);
    return emulator;
}

}  // namespace zelmar::emulator

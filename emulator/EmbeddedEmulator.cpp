#include "emulator/EmbeddedEmulator.h"

#include "platform/foundation/ProgramStart.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator {

namespace {

std::shared_ptr<Emulator> startScenario(const std::optional<Scenario>& scenario) {
    if (!scenario) return nullptr;
    auto emulator = Emulator::create(*scenario, platform::RunLoop::main());
    // A program runs for hours: keep only a short call history.
    emulator->log().setEnabled(false);
    return emulator;
}

}  // namespace

std::shared_ptr<Emulator> startEmbeddedEmulator(std::vector<std::string>& args, std::string* error) {
    return startScenario(scenarioFromArguments(args, error));
}

std::shared_ptr<Emulator> startEmbeddedEmulator(const platform::ProgramStart& start, std::string* error) {
    const auto& units = start.emulate();
    return startScenario(units ? Scenario::parse(*units, error) : Scenario::defaultScenario());
}

}  // namespace zelmar::emulator

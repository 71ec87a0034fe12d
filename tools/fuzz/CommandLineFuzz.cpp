// The command lines of the programs: an argument vector built from the input (words separated by
// NUL bytes; the first byte picks the program) read by that program's start-up and the checks
// that follow it, the --emulate scenario, and for zelmar-props its command with the command's own
// options against an emulated system, for zelmar-emulator its own arguments. Bad input must give
// a message and the exit status 2, never an uncaught exception or a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/sim/DriverSimCommandLine.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tools/playthrough-demo/PlaythroughCommandLine.h"
#include "tools/zelmar-props/ZelmarProps.h"
#include "tools/zelmar-remote-probe/ProbeCommandLine.h"
#include "updater/UpdaterCommandLine.h"

namespace {

struct World {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
    std::shared_ptr<zelmar::emulator::Emulator> emulator;
};
World* world = nullptr;

[[noreturn]] void fail(const char* program, const std::string& what, const std::vector<std::string>& args) {
    std::fprintf(stderr, "%s: %s; arguments:", program, what.c_str());
    for (const auto& a : args) std::fprintf(stderr, " [%s]", a.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

// A program's start-up read the command line: an exit status must be 0 (help, version) or 2
// with a message (1: no display, which a window program may answer).
bool readStart(const char* program, platform::ProgramStart& start, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    start.setStreams(out, err);
    const auto exit = start.parse(args);
    if (!exit) return true;
    if (*exit == 2 && err.str().empty()) fail(program, "a usage error without a message", args);
    if (*exit != 0 && *exit != 2 && !(*exit == 1 && start.info().window))
        fail(program, "exit status " + std::to_string(*exit), args);
    return false;
}

void checkedExit(const char* program, std::optional<int> exit, const std::vector<std::string>& args) {
    if (exit && *exit != 2) fail(program, "a refused command line answered " + std::to_string(*exit), args);
}

// The scenario of --emulate (or ZELMAR_EMULATE), as the program would start it.
void emulateScenario(const platform::ProgramStart& start) {
    if (const auto& units = start.emulate()) {
        std::string why;
        if (!zelmar::emulator::Scenario::parse(*units, &why) && why.empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    unsetenv("ZELMAR_EMULATE");
    world = new World;
    world->emulator = zelmar::emulator::Emulator::create(*zelmar::emulator::Scenario::parse("FacetC+FacetA"),
                                                         world->loop.loop());
    world->emulator->log().setEnabled(false);
    world->clock.advance(0.0);
    world->loop.loop().runUntilIdle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int program = data[0] % 7;
    std::vector<std::string> args;
    std::string word;
    for (size_t i = 1; i < size && args.size() < 32; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty() && args.size() < 32) args.push_back(word);

    switch (program) {
    case 0: {
        platform::ProgramStart start = zelmar::tools::zelmarPropsStart();
        if (!readStart("zelmar-props", start, args)) break;
        emulateScenario(start);
        const auto& command = start.arguments();
        // "watch" and "meters" run until interrupted unless told a time: they are left out.
        if (command.empty() || command[0] == "watch" || command[0] == "meters") break;
        std::ostringstream out, err;
        const int exit = zelmar::tools::runZelmarProps(command, out, err);
        if (exit < 0 || exit > 2 || (exit == 2 && err.str().empty()))
            fail("zelmar-props", "command exit " + std::to_string(exit), args);
        world->clock.advance(0.1);
        world->loop.loop().runUntilIdle();
        break;
    }
    case 1: {
        zelmar::tools::PlaythroughOptions o;
        platform::ProgramStart start = zelmar::tools::playthroughStart(o);
        if (!readStart("playthrough-demo", start, args)) break;
        std::ostringstream err;
        start.setStreams(err, err);
        checkedExit("playthrough-demo", zelmar::tools::checkPlaythroughCommandLine(start), args);
        emulateScenario(start);
        break;
    }
    case 2: {
        zelmar::tools::ProbeOptions o;
        platform::ProgramStart start = zelmar::tools::probeStart(o);
        if (!readStart("zelmar-remote-probe", start, args)) break;
        std::ostringstream err;
        start.setStreams(err, err);
        checkedExit("zelmar-remote-probe", zelmar::tools::checkProbeCommandLine(start, o), args);
        break;
    }
    case 3: {
        zelmar::driversim::Options o;
        platform::ProgramStart start = zelmar::driversim::driverSimStart(o);
        if (!readStart("zelmar-driver-sim", start, args)) break;
        if (!::emulator::SimulatedUnitModel::named(o.modelName))
            fail("zelmar-driver-sim", "an unknown model passed", args);
        break;
    }
    case 4: {
        updater::UpdaterArguments arguments;
        platform::ProgramStart start = updater::updaterStart(arguments);
        if (!readStart("zelmar-firmware-updater", start, args)) break;
        std::ostringstream err;
        start.setStreams(err, err);
        checkedExit("zelmar-firmware-updater", updater::checkUpdaterCommandLine(start, arguments), args);
        emulateScenario(start);
        std::vector<std::string> replug = arguments.replugArguments;
        std::string why;
        if (!zelmar::emulator::firmware::autoReplugFromArguments(*world->emulator, replug, &why) && why.empty())
            std::abort();
        break;
    }
    case 5: {
        // zelmar-emulator reads its own arguments: the scenario, then the replug time.
        std::vector<std::string> rest = args;
        std::string why;
        if (!zelmar::emulator::scenarioFromArguments(rest, &why)) {
            if (why.empty()) std::abort();
            break;
        }
        if (!zelmar::emulator::firmware::autoReplugFromArguments(*world->emulator, rest, &why) && why.empty())
            std::abort();
        break;
    }
    default: {
        // The --emulate scenario alone.
        std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        std::string why;
        if (const auto scenario = zelmar::emulator::Scenario::parse(text, &why)) scenario->describe();
        else if (why.empty()) std::abort();
        break;
    }
    }
    return 0;
}

// zelmar-emulator: the shared emulated audio server. Run without a command, it serves the
// emulated units to every program of this user; with a command, it tells the running server to
// move a unit, post a driver dialog or show its state.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/coreaudio/SharedAudioServerBackend.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/foundation/QuitOnSignal.h"
#include "platform/runloop/RunLoop.h"

namespace {

const char* const kUsage =
    "usage: zelmar-emulator [--emulate UNITS] [--emulate-replug SECONDS]\n"
    "       zelmar-emulator status | unplug UNIT | plug UNIT | offline UNIT on|off | driver-dialog TEXT\n"
    "       zelmar-emulator range UNIT input|output CHANNEL trim|gain MIN MAX\n"
    "Without a command: serve the emulated units to this user's programs until interrupted.\n"
    "  --emulate UNITS          FacetC, FacetA+FacetB, Chorale2+Chorale2, none (default: ZELMAR_EMULATE,\n"
    "                           else FacetC)\n"
    "  --emulate-replug SECONDS a unit that ends a firmware update goes away and comes back this long\n"
    "                           after (default 2)\n"
    "  --help, -h               this text; --version the build's version\n"
    "With a command: send it to the running server.\n"
    "  UNIT is the unit's position in status (0, 1, ...) or its ID (0x01000000).\n"
    "  range gives a channel's trim or preamp gain a new range, as the unit does when the channel's\n"
    "  kind changes, and brings the setting inside it.\n"
    "Socket: $ZELMAR_EMULATOR_SOCKET, else $XDG_RUNTIME_DIR/zelmar/emulator.sock, else\n"
    "        /tmp/zelmar-<uid>/emulator.sock (~/.cache/zelmar-runtime/emulator.sock where another\n"
    "        user made that folder first)\n";

bool isCommand(const std::string& word) {
    return word == "status" || word == "unplug" || word == "plug" || word == "offline" || word == "range" ||
           word == "driver-dialog";
}

// What is wrong with the words of a command, before any server is asked; empty when nothing is.
std::string badCommand(const std::vector<std::string>& words) {
    const std::string& command = words.front();
    if (command == "status" && words.size() != 1) return "status takes no arguments";
    if ((command == "unplug" || command == "plug") && words.size() != 2) return command + " takes one UNIT";
    if (command == "offline" && words.size() != 3) return "offline takes a UNIT and on or off";
    if (command == "offline" && words[2] != "on" && words[2] != "off")
        return "bad value \"" + words[2] + "\" for offline: on or off";
    if (command == "driver-dialog" && words.size() < 2) return "driver-dialog takes a TEXT";
    if (command == "range") {
        std::string why;
        if (!zelmar::emulator::parseChannelRangeCommand(words, &why)) return why;
    }
    return {};
}

int sendCommand(const std::vector<std::string>& words) {
    if (const std::string why = badCommand(words); !why.empty()) {
        std::fprintf(stderr, "zelmar-emulator: %s\n%s", why.c_str(), kUsage);
        return 2;
    }
    platform::AudioHardware local;  // notices of this short connection go nowhere
    std::string error;
    auto server = platform::SharedAudioServerBackend::connect(platform::audioServerSocketPath(), local,
                                                              platform::RunLoop::main(), &error);
    if (!server) {
        std::fprintf(stderr, "zelmar-emulator: %s\n", error.c_str());
        return 1;
    }
    std::string text;
    const platform::OSStatus status = server->control(words, &text);
    server->stop();
    std::fputs(text.c_str(), status == 0 ? stdout : stderr);
    if (status == platform::kAudioHardwareNotRunningError && text.empty())
        std::fprintf(stderr, "zelmar-emulator: the server went away\n");
    // Words the server takes for no command, or a unit it does not have, are bad input (2), as
    // for every program; a command it cannot carry out now is a failure (1).
    if (status == platform::kAudioHardwareUnsupportedOperationError || status == platform::kAudioHardwareBadObjectError)
        return 2;
    return status == 0 ? 0 : 1;
}

int serve(std::vector<std::string> args) {
    // Ctrl-C, SIGTERM and SIGHUP end the loop; the socket file goes with the server. They are
    // blocked before any thread starts (every thread inherits the block, so none takes one by the
    // start's handler and ends the process with the socket left behind); until then they end it
    // at once, with nothing made.
    const sigset_t signals = platform::blockQuitSignals();
    std::string error;
    auto scenario = zelmar::emulator::scenarioFromArguments(args, &error);
    if (!scenario) {
        std::fprintf(stderr, "zelmar-emulator: %s\n", error.c_str());
        return 2;
    }
    platform::RunLoop& loop = platform::RunLoop::main();
    auto emulator = zelmar::emulator::Emulator::create(*scenario, loop);
    emulator->log().setEnabled(false);
    // Nobody pulls a cable here: a unit that ends an update goes and comes back by itself.
    zelmar::emulator::firmware::setAutoReplug(*emulator, 2.0);
    if (!zelmar::emulator::firmware::autoReplugFromArguments(*emulator, args, &error)) {
        std::fprintf(stderr, "zelmar-emulator: %s\n", error.c_str());
        return 2;
    }
    if (!args.empty()) {
        const std::string& word = args.front();
        std::fprintf(stderr, "zelmar-emulator: %s %s\n%s",
                     word.size() > 1 && word[0] == '-' ? "unknown option" : "unknown argument", word.c_str(), kUsage);
        return 2;
    }

    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        std::perror("zelmar-emulator: signalfd");
        return 1;
    }
    auto stopWatcher = loop.watch(signalFd, platform::FdWatcher::Readable, [&](unsigned) { loop.stop(); });

    zelmar::emulator::EmulatorServer server(emulator, platform::AudioHardware::shared(), loop);
    const std::string path = platform::audioServerSocketPath();
    if (!server.listen(path, &error)) {
        std::fprintf(stderr, "zelmar-emulator: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "zelmar-emulator: serving %s at %s\n", scenario->describe().c_str(), path.c_str());
    loop.run();
    server.close();
    stopWatcher->cancel();
    close(signalFd);
    std::fprintf(stderr, "zelmar-emulator: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Clients' words and the socket's path reach standard error: none of it steers the terminal.
    platform::escapeControlCharactersOnStandardError();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && isCommand(args.front())) return sendCommand(args);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("zelmar-emulator %s\n", platform::buildVersion());
            return 0;
        }
    }
    return serve(std::move(args));
}

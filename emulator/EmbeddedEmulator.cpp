/*
 * Works out which emulated audio server a program gets and returns an owner that undoes the choice
 * when it goes. The emulator option is taken out of the arguments first. A connection to the
 * shared server is then tried unless the embedded one was asked for or a scenario was named, and
 * what is left of the arguments builds an embedded emulator if no connection was made. The
 * overload for a started program rebuilds an argument list and takes the same path.
 */
#include "emulator/EmbeddedEmulator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator {

EmulatorInUse::~EmulatorInUse() { leave(); }

// The shared server is left before the members are replaced, since moving them alone would keep
// the old connection installed as backend. Without the self check, leaving would close the
// connection that is to be kept.
EmulatorInUse& EmulatorInUse::operator=(EmulatorInUse&& other) noexcept {
    if (this != &other) {
        leave();
        embedded_ = std::move(other.embedded_);
        shared_ = std::move(other.shared_);
        audio_ = std::move(other.audio_);
    }
    return *this;
}

// Does nothing for an embedded, empty or moved-from owner. The audio IO goes first, while its
// connection is still open. The backend is cleared only if it is still this connection, so one
// installed later stays in place.
void EmulatorInUse::leave() {
    if (!shared_) return;
    audio_.reset();
    auto& hardware = platform::AudioHardware::shared();
    if (hardware.backend() == shared_) hardware.setBackend(nullptr);
    shared_->stop();
    shared_.reset();
}

namespace {

enum class ServerChoice { Automatic, Shared, Embedded };

// Takes "--emulator shared|embedded" out of the arguments.
bool takeChoice(std::vector<std::string>& args, ServerChoice& choice, std::string* error) {
    // The arguments change only once the value has been accepted, so a failed call leaves them as
    // they were.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        size_t count;
        if (args[i] == "--emulator") {
            if (i + 1 >= args.size()) {
                if (error) *error = "--emulator needs a value: shared or embedded";
                return false;
            }
            value = args[i + 1];
            count = 2;
        } else if (args[i].rfind("--emulator=", 0) == 0) {
            // 11 is the length of "--emulator=": "--emulator=shared" gives "shared" and takes up
            // one argument, the spaced form two.
            value = args[i].substr(11);
            count = 1;
        } else {
            continue;
        }
        if (value != "shared" && value != "embedded") {
            if (error) *error = "--emulator takes shared or embedded, not \"" + value + "\"";
            return false;
        }
        choice = value == "shared" ? ServerChoice::Shared : ServerChoice::Embedded;
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + count));
        return true;
    }
    return true;
}

// Matches the whole word or the form with "=", so "--emulator" is not taken for a scenario.
bool namesScenario(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--emulate" || a.rfind("--emulate=", 0) == 0) return true;
    return false;
}

}  // namespace

EmulatorInUse startEmbeddedEmulator(std::vector<std::string>& args, std::string* error) {
    ServerChoice choice = ServerChoice::Automatic;
    if (!takeChoice(args, choice, error)) return {};
    const bool scenarioOption = namesScenario(args);
    const char* scenarioVariable = std::getenv("ZELMAR_EMULATE");
    const bool ownScenario = scenarioOption || (scenarioVariable && *scenarioVariable);
    // Only the option conflicts with the shared server. With ZELMAR_EMULATE set, "--emulator
    // shared" still wins.
    if (choice == ServerChoice::Shared && scenarioOption) {
        if (error) *error = "--emulate gives the program its own emulator; it cannot go with --emulator shared";
        return {};
    }
    const char* program = program_invocation_short_name;
    if (choice == ServerChoice::Shared || (choice == ServerChoice::Automatic && !ownScenario)) {
        const std::string path = platform::audioServerSocketPath();
        std::string why;
        auto shared = platform::SharedAudioServerBackend::connect(path, platform::AudioHardware::shared(),
                                                                  platform::RunLoop::main(), &why);
        if (shared) {
            platform::AudioHardware::shared().setBackend(shared);
            std::fprintf(stderr, "%s: using the shared audio server at %s\n", program, path.c_str());
            return EmulatorInUse(std::move(shared), std::make_unique<SharedServerAudioIO>(platform::RunLoop::main()));
        }
        // In the automatic case a failed connection is no error: the reason is dropped and the
        // embedded emulator follows.
        if (choice == ServerChoice::Shared) {
            if (error) *error = why + "; start zelmar-emulator first";
            return {};
        }
    }
    auto scenario = scenarioFromArguments(args, error);
    if (!scenario) return {};
    auto emulator = Emulator::create(*scenario, platform::RunLoop::main());
    // A program runs for hours: keep only a short call history.
    emulator->log().setEnabled(false);
    std::fprintf(stderr, "%s: using its own emulated units (%s)\n", program, scenario->describe().c_str());
    return EmulatorInUse(std::move(emulator));
}

EmulatorInUse startEmbeddedEmulator(const platform::ProgramStart& start, std::string* error) {
    // The start-up has read the options; they reach the one place that decides as they were given.
    std::vector<std::string> args;
    if (start.emulateOption()) args = {"--emulate", *start.emulateOption()};
    if (start.emulatorChoice()) {
        args.push_back("--emulator");
        args.push_back(*start.emulatorChoice());
    }
    return startEmbeddedEmulator(args, error);
}

}  // namespace zelmar::emulator

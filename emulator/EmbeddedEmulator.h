#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/audio/SharedServerAudioIO.h"
#include "platform/coreaudio/SharedAudioServerBackend.h"

namespace platform {
class ProgramStart;
}

namespace zelmar::emulator {

// The audio server a program talks to: its own embedded emulator, or the shared server
// (zelmar-emulator) through a connection installed as the HAL backend, with the program's own
// audio IO for the server's devices. Leaving the shared server (when this goes) stops that IO,
// uninstalls the connection and closes it.
class EmulatorInUse {
public:
    EmulatorInUse() = default;
    explicit EmulatorInUse(std::shared_ptr<Emulator> embedded) : embedded_(std::move(embedded)) {}
    EmulatorInUse(std::shared_ptr<platform::SharedAudioServerBackend> shared, std::unique_ptr<SharedServerAudioIO> audio)
        : shared_(std::move(shared)), audio_(std::move(audio)) {}
    ~EmulatorInUse();
    EmulatorInUse(EmulatorInUse&&) = default;
    EmulatorInUse& operator=(EmulatorInUse&& other) noexcept;
    EmulatorInUse(const EmulatorInUse&) = delete;
    EmulatorInUse& operator=(const EmulatorInUse&) = delete;

    explicit operator bool() const { return embedded_ || shared_; }
    bool isShared() const { return shared_ != nullptr; }
    // The program's own emulator; null with the shared server.
    const std::shared_ptr<Emulator>& embedded() const { return embedded_; }
    const std::shared_ptr<platform::SharedAudioServerBackend>& shared() const { return shared_; }

private:
    void leave();

    std::shared_ptr<Emulator> embedded_;
    std::shared_ptr<platform::SharedAudioServerBackend> shared_;
    std::unique_ptr<SharedServerAudioIO> audio_;
};

// The one place that decides which emulated audio server a program uses, and starts it:
// - "--emulate UNITS" or ZELMAR_EMULATE: its own embedded emulator of that scenario;
// - otherwise the shared server when one answers at its socket, else the embedded default
//   (one Facet C);
// - "--emulator shared" requires the shared server (an error without one), "--emulator embedded"
//   never uses it.
// Takes its options out of `args`, prints one line on standard error saying which server the
// program uses, and answers nothing, with the reason in `error`, for a bad option or scenario.
EmulatorInUse startEmbeddedEmulator(std::vector<std::string>& args, std::string* error = nullptr);

// The same for a program started through the shared start-up, which has read "--emulate UNITS"
// (or ZELMAR_EMULATE): this is the one place that decides which emulator a program talks to.
EmulatorInUse startEmbeddedEmulator(const platform::ProgramStart& start, std::string* error = nullptr);

}  // namespace zelmar::emulator

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/remote/EmulatedRemote.h"
#include "platform/runloop/Timer.h"

namespace zelmar::emulator {

// A small script that plays the emulated remote: plugs and unplugs remotes and sends their input
// reports, with pauses between. One command a line; '#' starts a comment:
//   plug LOCATION [REPORT-SIZE]     a remote at LOCATION (decimal or 0x hex), reports of 13 bytes by default
//   unplug LOCATION
//   report LOCATION BYTE...         one input report, its bytes in hex ("01" is one knob step up)
//   wait SECONDS
//   quit                            ends the program
class EmulatedRemoteScript {
public:
    struct Command {
        enum class Kind { Plug, Unplug, Report, Wait, Quit } kind;
        uint32_t location = 0;
        uint32_t reportSize = 13;
        std::vector<uint8_t> bytes;
        double seconds = 0;
        int line = 0;
    };

    // The largest script file read: far more than any session needs.
    static constexpr size_t kMaxScriptBytes = 1 << 20;

    // Reads a script; answers nothing, with the line and the reason in `error`, for a bad one.
    static std::optional<EmulatedRemoteScript> parse(const std::string& text, std::string* error);
    static std::optional<EmulatedRemoteScript> load(const std::string& path, std::string* error);

    EmulatedRemoteScript() = default;
    EmulatedRemoteScript(const EmulatedRemoteScript&) = default;
    EmulatedRemoteScript(EmulatedRemoteScript&&) = default;
    EmulatedRemoteScript& operator=(const EmulatedRemoteScript&) = default;
    EmulatedRemoteScript& operator=(EmulatedRemoteScript&&) = default;
    // A script that goes stops playing: its next step never comes.
    ~EmulatedRemoteScript() {
        if (timer_) timer_->cancel();
    }

    const std::vector<Command>& commands() const { return commands_; }

    // The USB vendor ID of the remotes the script plugs in.
    uint16_t vendorID = 0;

    // Plays the script on the hub's run loop, from now; `quit` runs for the quit command. The hub's
    // answers (a location already plugged, none to unplug) are reported to `problem`.
    void play(EmulatedRemoteHub& hub, std::function<void()> quit, std::function<void(const std::string&)> problem);

private:
    void step(size_t next);

    std::vector<Command> commands_;
    EmulatedRemoteHub* hub_ = nullptr;
    std::function<void()> quit_;
    std::function<void(const std::string&)> problem_;
    platform::TimerHandle timer_;
};

}  // namespace zelmar::emulator

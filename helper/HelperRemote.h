#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/hid/HIDManager.h"

namespace platform {
class ProgramStart;
}

namespace zelmar::emulator {
class EmulatedRemoteHub;
class EmulatedRemoteScript;
}  // namespace zelmar::emulator

namespace zelmar::helper {

class TracingHIDBackend;

// Where Facet Helper finds its hardware remotes: the emulated remote (the default, one remote
// plugged at location 1) or real ones (--remote hid); --remote-trace prints every LED report the
// helper sends, --remote-script FILE plays the emulated remote from a script once the helper runs.
class HelperRemote {
public:
    static constexpr uint32_t kDefaultLocation = 1;

    HelperRemote();
    ~HelperRemote();
    HelperRemote(const HelperRemote&) = delete;
    HelperRemote& operator=(const HelperRemote&) = delete;

    void addOptions(platform::ProgramStart& start);
    // After the command line is read: loads the script and installs the backend. Answers the exit
    // status when the options do not go together or the script cannot be read.
    std::optional<int> install(const platform::ProgramStart& start);
    // Once the helper has started: plays the script; its quit command ends the helper.
    void started();

private:
    bool hid_ = false;
    bool trace_ = false;
    std::optional<std::string> scriptPath_;
    std::unique_ptr<platform::HIDBackend> backend_;
    std::unique_ptr<TracingHIDBackend> tracer_;
    emulator::EmulatedRemoteHub* hub_ = nullptr;
    std::unique_ptr<emulator::EmulatedRemoteScript> script_;
    platform::HIDBackend* previous_ = nullptr;
    bool installed_ = false;
};

}  // namespace zelmar::helper

// What a --remote-script file holds: any text, read as Facet Helper reads it, and when it is a
// script, played on the emulated remote hub into the remote manager bound to an emulated system,
// in virtual time. Plugging, unplugging and reports at any location, waits of any length and a
// quit must end without a crash, a leak or a hang. One emulator and manager serve every input;
// the remotes an input plugs go with it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/remote/EmulatedRemoteScript.h"
#include "helper/remote/fuzz/RemoteFuzzWorld.h"

using namespace zelmar;

namespace {
fuzz::RemoteFuzzWorld* world = nullptr;
std::filesystem::path folder;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = fuzz::RemoteFuzzWorld::make();
    folder = fuzz::scratchFolder("script");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Through a file, as the helper takes it.
    const auto path = folder / "remote.script";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string why;
    auto script = emulator::EmulatedRemoteScript::load(path.string(), &why);
    if (!script) {
        if (why.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    script->vendorID = helper::HIDDevicesManager::defaultVendorID();
    bool quit = false;
    script->play(world->hub, [&quit] { quit = true; }, [](const std::string&) {});
    // Timer by timer through the waits (a day each at most), a bounded number of steps.
    int steps = 0;
    world->clock.advanceUntil([&] { return quit || ++steps > 400; }, platform::seconds(7 * 86400.0));
    world->drain();
    // Every remote the script left plugged goes, so the next input starts alike.
    for (const auto& command : script->commands())
        if (command.kind == emulator::EmulatedRemoteScript::Command::Kind::Plug) world->hub.unplug(command.location);
    world->drain();
    world->hub.clearOutputReports();
    world->runner.requests.clear();
    return 0;
}

// What a --remote-script file holds: any text, read as Facet Helper reads it, and when it is a
// script, played on the emulated remote hub into the remote manager bound to an emulated system,
// in virtual time. Plugging, unplugging and reports at any location, waits of any length and a
// quit must end without a crash, a leak or a hang. A script may wait days and leave remotes
// plugged: each one plays in a world of its own, from a fresh clock, so that nothing one input
// leaves reaches the next and a finding repeats alone.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "emulator/remote/EmulatedRemoteScript.h"
#include "helper/remote/fuzz/RemoteFuzzWorld.h"

using namespace zelmar;

namespace {
std::filesystem::path folder;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
    std::unique_ptr<fuzz::RemoteFuzzWorld> world;  // goes after the script that plays in it
    std::string why;
    auto script = emulator::EmulatedRemoteScript::load(path.string(), &why);
    if (!script) {
        if (why.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    script->vendorID = helper::HIDDevicesManager::defaultVendorID();
    world.reset(fuzz::RemoteFuzzWorld::make());
    bool quit = false;
    script->play(world->hub, [&quit] { quit = true; }, [](const std::string&) {});
    // Timer by timer through the waits (a day each at most), a bounded number of steps.
    int steps = 0;
    world->clock.advanceUntil([&] { return quit || ++steps > 400; }, platform::seconds(7 * 86400.0));
    world->drain();
    return 0;
}

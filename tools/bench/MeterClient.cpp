// A program's meter reads over the shared server and nothing else: every unit's block read at the
// meter interval, as Zelmar Control's meter tick reads them, so that server-tick.sh can measure
// what the server's tick costs with one client or several.
//   meter-client SECONDS
// Connects to the running zelmar-emulator (the socket of zelmar-emulator --help), reads meters for
// SECONDS and exits; status 1 when no server answers or it has no units.

#include <cstdio>
#include <memory>
#include <string>

#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/DevicesManager.h"
#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/coreaudio/SharedAudioServerBackend.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar;
using namespace platform;

int main(int argc, char** argv) {
    std::string why;
    const auto duration = argc == 2 ? parseReal(argv[1], 0.1, 86400, &why) : std::nullopt;
    if (!duration) {
        std::fprintf(stderr, "usage: meter-client SECONDS%s%s\n", why.empty() ? "" : "\n", why.c_str());
        return 2;
    }
    RunLoop& loop = RunLoop::main();
    std::string error;
    auto server = SharedAudioServerBackend::connect(audioServerSocketPath(), AudioHardware::shared(), loop, &error);
    if (!server) {
        std::fprintf(stderr, "meter-client: %s\n", error.c_str());
        return 1;
    }
    AudioHardware::shared().setBackend(server);
    auto manager = CoreAudioDevicesManager::make({}, true);
    std::shared_ptr<AudioDevice> device;
    auto meterAll = [&] {
        for (const auto& d : manager->currentDevices()) {
            auto unit = std::dynamic_pointer_cast<AudioSubDevice>(d);
            if (!unit || !unit->meteringControl) continue;
            unit->meteringControl->enabled = true;
            device = unit->parentDevice();
        }
        return device != nullptr;
    };
    loop.runUntil(meterAll, seconds(5));
    if (!device) {
        std::fprintf(stderr, "meter-client: the server has no units to meter\n");
        return 1;
    }
    auto tick = loop.addTimer(seconds(0.05), true, [&] { device->refreshMeterData(); }, TimerModes::Common);
    loop.runUntil([] { return false; }, seconds(*duration));
    tick->cancel();
    AudioHardware::shared().removeAllListeners();
    AudioHardware::shared().setBackend(nullptr);
    server->stop();
    return 0;
}

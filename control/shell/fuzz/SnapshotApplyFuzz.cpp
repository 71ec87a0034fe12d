// What a snapshot file brings into Zelmar Control when it is recalled: a snapshot is a file users
// pass around, and whatever the reader accepts goes on to the windows (frames, which windows show,
// the mixes, sidebars, pages and scroll points) and to the units (the model data the plug-in
// applies). Zelmar Control runs headless on an emulated system of two units in virtual time; each
// input is read as a snapshot file and recalled as a loaded one is. It must get through without
// a crash, a leak or a hang. Launching takes far longer than a run, so one program serves every
// input.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "control/access/AudioDevices.h"
#include "control/access/ControllerAccessPoints.h"
#include "control/shell/AppDelegate.h"
#include "control/snapshots/SnapshotFile.h"
#include "control/snapshots/SnapshotHost.h"
#include "control/snapshots/SnapshotManager.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Screen.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar;

namespace {

struct World {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<emulator::Emulator> emulator;
    std::shared_ptr<AppDelegate> delegate;

    void settle(double seconds) {
        loop.loop().runUntilIdle();
        clock.advance(seconds);
        loop.loop().runUntilIdle();
    }
};
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    world = new World;
    world->folder = zelmar::fuzz::scratchFolder("recall");
    world->defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.ZelmarControl", world->folder);
    platform::UserDefaults::setStandard(world->defaults.get());
    world->defaults->set(kAppLaunchedBeforeKey, true);
    appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1440, 900}, {0, 0, 1440, 875})});
    world->emulator = emulator::Emulator::create(*emulator::Scenario::parse("Chorale2+Chorale2"), world->loop.loop());
    world->emulator->log().setEnabled(false);
    world->delegate = std::make_shared<AppDelegate>();
    appkit::Application::shared().setDelegate(world->delegate);
    appkit::Application::shared().finishLaunching();
    world->settle(1.0);
    // The program is taken down before the process's own objects go (the windows tell the
    // application object of their end).
    std::atexit([] {
        devicesManager.reset();
        viewController.reset();
        world->delegate.reset();
        setSnapshotHost(nullptr);
        setSnapshotManager(nullptr);
        audioDevices.clear();
        appkit::Application::resetForTesting();
        platform::AudioHardware::shared().removeAllListeners();
        platform::AudioHardware::shared().setBackend(nullptr);
        world->emulator.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = world->folder / "in.zmr";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    auto snapshot = readSnapshotFile(file, &error);
    if (!snapshot) return 0;
    auto manager = snapshotManager();
    // As a loaded file is recalled once the plug-in has taken it for the connected system.
    (void)manager->isSnapshotCompatible(*snapshot);
    manager->masterDictionary = *snapshot;
    manager->recallSnapshot();
    // The plug-in's echoes, the windows' layout and a meter tick follow on the loop.
    world->settle(0.1);
    return 0;
}

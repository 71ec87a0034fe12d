#pragma once

// Shared by the hardware remote's harnesses: an emulated system of two units on a virtual
// clock, the emulated remote hub as the HID backend, and Facet Helper's remote manager, with
// launches recorded (never done) and no activity begun. Making it takes longer than most runs:
// a harness whose inputs cannot carry anything over keeps one; one whose inputs may move time far
// or leave state behind makes one per input.
#include <functional>
#include <memory>

#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "emulator/remote/EmulatedRemote.h"
#include "helper/remote/HIDDevicesManager.h"
#include "helper/remote/RemoteControlManager.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::fuzz {

struct RemoteFuzzWorld {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
    emulator::EmulatedRemoteHub hub{loop.loop()};
    platform::RecordingTaskRunner runner;
    std::unique_ptr<platform::ScopedTaskRunner> scopedRunner;
    std::shared_ptr<emulator::Emulator> emulator;
    std::shared_ptr<helper::RemoteControlManager> manager;

    void drain() {
        clock.advance(0.0);
        loop.loop().runUntilIdle();
    }

    // The manager, then the units and the hub go, each leaving nothing installed behind it.
    ~RemoteFuzzWorld() {
        manager.reset();
        drain();
        platform::AudioHardware::shared().removeAllListeners();
        platform::AudioHardware::shared().setBackend(nullptr);
        emulator.reset();
        platform::HIDBackend::install(nullptr);
    }

    // `beforeManager` runs once the units are there, before the remote manager is made.
    static RemoteFuzzWorld* make(const std::function<void(RemoteFuzzWorld&)>& beforeManager = {}) {
        prepareEnvironment();
        auto* world = new RemoteFuzzWorld;
        world->scopedRunner = std::make_unique<platform::ScopedTaskRunner>(world->runner);
        platform::ProcessActivity::shared().setBackend(std::make_unique<platform::ProcessActivity::RecordingBackend>());
        platform::HIDBackend::install(&world->hub);
        world->emulator = emulator::Emulator::create(*emulator::Scenario::parse("FacetC+FacetA"), world->loop.loop());
        world->emulator->log().setEnabled(false);
        world->drain();
        if (beforeManager) beforeManager(*world);
        world->manager = helper::RemoteControlManager::make();
        world->drain();
        return world;
    }
};

}  // namespace zelmar::fuzz

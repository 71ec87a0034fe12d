/*
 * Makes emulated hardware come and go on repeating timers of the main run loop. One timer unplugs
 * and replugs whole systems, the other switches a unit offline and online. Each callback keeps its
 * phase in a shared variable between ticks and holds the emulator weakly, so a running timer does
 * not keep it alive.
 */
#include "emulator/SystemCycling.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator {

platform::TimerHandle startSystemCycling(const std::shared_ptr<Emulator>& emulator, double seconds) {
    std::weak_ptr<Emulator> weak = emulator;
    // The systems taken away, to bring back the same ones.
    auto away = std::make_shared<std::vector<AudioObjectID>>();
    const auto interval = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
    return platform::RunLoop::main().addTimer(
        interval, true,
        [weak, away] {
            auto e = weak.lock();
            if (!e) return;
            // An empty list means the next step is to unplug. If no system is present it stays
            // empty, and the following tick tries again.
            if (away->empty()) {
                *away = e->systemDevices();
                for (AudioObjectID device : *away) e->unplugDevice(device);
            } else {
                for (AudioObjectID device : *away) e->plugDevice(device);
                away->clear();
            }
        },
        platform::TimerModes::Common);
}

platform::TimerHandle startOfflineCycling(const std::shared_ptr<Emulator>& emulator, double seconds) {
    std::weak_ptr<Emulator> weak = emulator;
    auto offline = std::make_shared<bool>(false);
    const auto interval = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
    return platform::RunLoop::main().addTimer(
        interval, true,
        [weak, offline] {
            auto e = weak.lock();
            if (!e || e->systemDevices().empty()) return;
            const auto units = e->unitIDs(e->systemDevices().front());
            // Returning before the flip keeps the phase unchanged on ticks without a unit to
            // switch.
            if (units.empty()) return;
            *offline = !*offline;
            e->setUnitOffline(units.back(), *offline);
        },
        platform::TimerModes::Common);
}

}  // namespace zelmar::emulator

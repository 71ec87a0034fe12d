#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runloop/Timer.h"

namespace platform {
class RunLoop;
}

namespace zelmar {

class AudioDevice;

// The process's meter tick. Every device whose unit list was read asks for metering here; one
// repeating timer on the main run loop (every kInterval seconds, in the common modes) then runs
// the meter step of each such device in the order they asked. The timer runs only while
// something consumes meters (a window that shows them, a network client registered for the
// meter stream) and at least one device is metered, so a program that shows no meters sleeps.
// A consumer that arrives while the timer is stopped gets its first values one tick later.
// Main thread only.
class MeterClock {
public:
    static constexpr double kInterval = 0.05;
    // How late a tick may fire so that it wakes the loop together with other timers.
    static constexpr double kLeeway = 0.005;

    // Held by a consumer for as long as it wants meters; dropping it withdraws the wish.
    class Consumer {
    public:
        ~Consumer();
        Consumer(const Consumer&) = delete;
        Consumer& operator=(const Consumer&) = delete;

    private:
        friend class MeterClock;
        Consumer() = default;
    };

    static MeterClock& shared();

    [[nodiscard]] std::unique_ptr<Consumer> addConsumer();
    // Puts the device on the tick (once; a second call changes nothing). A tick that finds
    // `metersEnabled` false takes the device off again after its meter step.
    void add(const std::shared_ptr<AudioDevice>& device, std::function<bool()> metersEnabled);
    void remove(const AudioDevice* device);
    bool contains(const AudioDevice* device) const;

    size_t consumerCount() const { return consumers_; }
    // Whether the timer is scheduled now.
    bool running() const;

private:
    struct Entry {
        std::shared_ptr<AudioDevice> device;
        std::function<bool()> metersEnabled;
    };
    void update();
    void tick();

    std::vector<Entry> devices_;
    // The list a tick walks, kept from one tick to the next for its room.
    std::vector<std::shared_ptr<AudioDevice>> spareWalk_;
    size_t consumers_ = 0;
    platform::TimerHandle timer_;
    platform::RunLoop* loop_ = nullptr;
};

}  // namespace zelmar

#include "device-model/MeterClock.h"

#include <algorithm>

#include "device-model/AudioDevice.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

MeterClock& MeterClock::shared() {
    // Never destroyed: consumers and devices may still let go of it while the program exits.
    static MeterClock* clock = new MeterClock();
    return *clock;
}

MeterClock::Consumer::~Consumer() {
    auto& clock = MeterClock::shared();
    if (clock.consumers_ > 0) --clock.consumers_;
    clock.update();
}

std::unique_ptr<MeterClock::Consumer> MeterClock::addConsumer() {
    ++consumers_;
    update();
    return std::unique_ptr<Consumer>(new Consumer());
}

void MeterClock::add(const std::shared_ptr<AudioDevice>& device, std::function<bool()> metersEnabled) {
    if (!device || contains(device.get())) return;
    devices_.push_back({device, std::move(metersEnabled)});
    update();
}

void MeterClock::remove(const AudioDevice* device) {
    const auto it = std::find_if(devices_.begin(), devices_.end(), [device](const Entry& e) { return e.device.get() == device; });
    if (it == devices_.end()) return;
    // The entry may hold the last reference to the device: take it out before it goes.
    auto entry = std::move(*it);
    devices_.erase(it);
    update();
}

bool MeterClock::contains(const AudioDevice* device) const {
    return std::any_of(devices_.begin(), devices_.end(), [device](const Entry& e) { return e.device.get() == device; });
}

bool MeterClock::running() const { return timer_ && timer_->isValid() && loop_ == &platform::RunLoop::main(); }

void MeterClock::update() {
    const bool wanted = consumers_ > 0 && !devices_.empty();
    if (wanted == running()) return;
    if (timer_) timer_->cancel();
    timer_.reset();
    loop_ = nullptr;
    if (!wanted) return;
    loop_ = &platform::RunLoop::main();
    timer_ = loop_->addTimer(platform::seconds(kInterval), true, [this] { tick(); }, platform::TimerModes::Common,
                             platform::seconds(kLeeway));
}

void MeterClock::tick() {
    // A step may add or drop devices and consumers: walk the devices as they were, each held
    // until the walk is done. The list is the one of the last tick, emptied (a tick within a
    // step makes one of its own), so a tick allocates nothing.
    std::vector<std::shared_ptr<AudioDevice>> walk = std::move(spareWalk_);
    walk.clear();
    for (const auto& entry : devices_) walk.push_back(entry.device);
    for (const auto& device : walk) {
        if (!contains(device.get())) continue;
        device->refreshMeterData();
        const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Entry& e) { return e.device == device; });
        if (it == devices_.end() || !it->metersEnabled) continue;
        // Asked on a copy: the answer may change the list the entry lies in.
        const auto enabled = it->metersEnabled;
        if (!enabled()) remove(device.get());
    }
    walk.clear();
    spareWalk_ = std::move(walk);
}

}  // namespace zelmar

#pragma once

#include <memory>

#include "device-model/DevicesManager.h"

namespace zelmar::helper {

// Passes a devices manager's reports on to a listener that it holds weakly, so that a manager
// that owns its devices manager and listens to it makes no ownership cycle.
class WeakDevicesListener final : public devicesChangedListener {
public:
    explicit WeakDevicesListener(std::weak_ptr<devicesChangedListener> listener) : listener_(std::move(listener)) {}

    void devicesAdded(const DeviceList& added, const DeviceList& current) override {
        if (auto l = listener_.lock()) l->devicesAdded(added, current);
    }
    void devicesRemoved(const DeviceList& removed, const DeviceList& current) override {
        if (auto l = listener_.lock()) l->devicesRemoved(removed, current);
    }
    std::optional<std::vector<std::string>> interestModelUIDs() const override {
        if (auto l = listener_.lock()) return l->interestModelUIDs();
        return std::vector<std::string>{};
    }

private:
    std::weak_ptr<devicesChangedListener> listener_;
};

}  // namespace zelmar::helper

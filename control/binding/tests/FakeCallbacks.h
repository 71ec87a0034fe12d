#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "device-model/PropertyProtocols.h"

namespace zelmar::test {

// The change callbacks by name that a model value keeps, as the device model's values do.
struct FakeCallbacks {
    ChangeListenerMap listeners;

    void addChangeNotificationForName(const std::string& name, ChangeCallback c) {
        addChangeCallback(listeners, name, std::move(c));
    }
    // Runs every callback, as a report from the unit does.
    void tellAll() const {
        const auto copy = listeners;
        for (const auto& [name, callbacks] : copy)
            for (const auto& c : callbacks) c();
    }
    // The callbacks that would still run.
    size_t callbacks() const {
        size_t n = 0;
        for (const auto& [name, list] : listeners)
            for (const auto& c : list) n += c.ownerGone() ? 0 : 1;
        return n;
    }
};

}  // namespace zelmar::test

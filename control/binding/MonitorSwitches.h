#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "control/binding/ButtonBinding.h"

namespace zelmar {

class MonitorControl;

// The mute, dim and sum-to-mono switches of one monitor output, each bound to its flag of the
// monitor.
struct MonitorSwitches {
    std::shared_ptr<ButtonBinding> mute, dim, sum;

    struct Options {
        // After every click of the mute (the toolbar's mute-all shows what the monitors hold).
        std::function<void()> afterMute = nullptr;
        // Whether the switches show at all (see BindingOptions.h), for all three.
        std::function<std::optional<bool>()> shownWhen = nullptr;
    };
    static MonitorSwitches bind(const std::shared_ptr<MonitorControl>& monitor, const std::shared_ptr<CustomButton>& mute,
                                const std::shared_ptr<CustomButton>& dim, const std::shared_ptr<CustomButton>& sum,
                                const Options& options);
};

}  // namespace zelmar

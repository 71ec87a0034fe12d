#include "control/binding/MonitorSwitches.h"

#include "device-model/MonitorControl.h"

namespace zelmar {

MonitorSwitches MonitorSwitches::bind(const std::shared_ptr<MonitorControl>& monitor, const std::shared_ptr<CustomButton>& mute,
                                      const std::shared_ptr<CustomButton>& dim, const std::shared_ptr<CustomButton>& sum,
                                      const Options& options) {
    return {
        ButtonBinding::bind(mute, BoundState::of(monitor, &MonitorControl::mute, &MonitorControl::setMute),
                            {.afterWrite = options.afterMute, .refused = options.refused}),
        ButtonBinding::bind(dim, BoundState::of(monitor, &MonitorControl::dim, &MonitorControl::setDim),
                            {.refused = options.refused}),
        ButtonBinding::bind(sum, BoundState::of(monitor, &MonitorControl::sumToMono, &MonitorControl::setSumToMono),
                            {.refused = options.refused}),
    };
}

void MonitorSwitches::show() const {
    mute->show();
    dim->show();
    sum->show();
}

}  // namespace zelmar

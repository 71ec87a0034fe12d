/*
 * Makes three button bindings for one monitor output, pairing each button with a getter and a
 * setter of that monitor. The bindings are built first and made to follow the monitor afterwards,
 * so that a change from elsewhere reaches the buttons too.
 */
#include "control/binding/MonitorSwitches.h"

#include <string>

#include "device-model/MonitorControl.h"

namespace zelmar {

MonitorSwitches MonitorSwitches::bind(const std::shared_ptr<MonitorControl>& monitor, const std::shared_ptr<CustomButton>& mute,
                                      const std::shared_ptr<CustomButton>& dim, const std::shared_ptr<CustomButton>& sum,
                                      const Options& options) {
    // These initialisers go by position and share one type, so a swapped pair would still compile:
    // keep the order mute, dim, sum.
    MonitorSwitches switches{
        ButtonBinding::bind(mute, BoundState::of(monitor, &MonitorControl::mute, &MonitorControl::setMute),
                            {.shownWhen = options.shownWhen, .afterWrite = options.afterMute}),
        ButtonBinding::bind(dim, BoundState::of(monitor, &MonitorControl::dim, &MonitorControl::setDim), {.shownWhen = options.shownWhen}),
        ButtonBinding::bind(sum, BoundState::of(monitor, &MonitorControl::sumToMono, &MonitorControl::setSumToMono),
                            {.shownWhen = options.shownWhen}),
    };
    // Each flag reports its changes by a registration of its own.
    const std::string name = "FacetControl";
    // The lambdas hold `name` by reference, so they may run only before bind() returns.
    switches.mute->follow(monitor, [&](MonitorControl& m, ChangeCallback c) { m.addChangeNotificationMute(name, std::move(c)); });
    switches.dim->follow(monitor, [&](MonitorControl& m, ChangeCallback c) { m.addChangeNotificationDim(name, std::move(c)); });
    switches.sum->follow(monitor, [&](MonitorControl& m, ChangeCallback c) { m.addChangeNotificationSumToMono(name, std::move(c)); });
    return switches;
}

}  // namespace zelmar

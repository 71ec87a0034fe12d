#pragma once

#include <functional>
#include <memory>

#include "control/binding/SliderBinding.h"

namespace zelmar {

class AudioInputChannel;
class ChangeSubscriptions;
class InputGainControl;
class MonitorControl;

// The value an input's knob shows and writes, named anew at each read and write by the rule of
// inputKnobSetting: the gain (whole levels: one step is one level of its range) where the channel
// has one, else the trim; nothing where neither can be read.
SliderBinding::Source inputKnobSource(const std::weak_ptr<AudioInputChannel>& channel);

// A preamp gain (whole levels: one step is one level of its range).
BoundPosition gainKnobPosition(const std::shared_ptr<InputGainControl>& gain);

// Runs `callback` on a change of any setting an input's control block shows: its gain and trim, its
// switches (phantom power, polarity, soft limit, group, high-pass filter, insert) and its name, for
// as long as `into` holds the registrations.
void followInputBlockSettings(ChangeSubscriptions& into, const std::shared_ptr<AudioInputChannel>& channel,
                              const std::function<void()>& callback);

// A monitor's level (whole dB of attenuation: one step is one dB of its range).
BoundPosition monitorKnobPosition(const std::shared_ptr<MonitorControl>& monitor);

}  // namespace zelmar

#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "control/binding/FieldBinding.h"
#include "control/binding/SliderBinding.h"

namespace zelmar {

class AudioInputChannel;
class Focusable;
class InputGainControl;
class MonitorControl;

// The value an input's knob shows and writes, named anew at each read and write by the rule of
// inputKnobSetting: the gain (whole levels: one step is one level of its range) where the channel
// has one, else the trim (shown to a tenth); nothing where neither can be read.
SliderBinding::Source inputKnobSource(const std::weak_ptr<AudioInputChannel>& channel);

// The value a number typed under an input's knob writes, named by the same rule: the gain as typed
// (the control holds it to its levels), or the trim held within the channel's trim range where
// that reads. The field shows what the knob's binding puts there.
FieldBinding::Source inputFieldSource(const std::weak_ptr<AudioInputChannel>& channel);

// A preamp gain (whole levels: one step is one level of its range), its text the level the unit
// holds.
BoundPosition gainKnobPosition(const std::shared_ptr<InputGainControl>& gain);

// Whether a monitor's level reads: its knob shows only then (a shownWhen rule).
std::function<std::optional<bool>()> monitorLevelReads(const std::shared_ptr<MonitorControl>& monitor);

// A monitor's level (whole dB of attenuation: one step is one dB of its range), followed through
// the monitor's level registrations.
BoundPosition monitorKnobPosition(const std::shared_ptr<MonitorControl>& monitor);

// The model value a step of the keyboard control writes (an input's knob setting, a monitor's
// level) as its knob's binding names it (BoundModel::identity), so that the step asks the knob's
// rule first (userMayChange); null for an item without a knob.
const void* knobValueOf(const std::shared_ptr<Focusable>& item);

}  // namespace zelmar

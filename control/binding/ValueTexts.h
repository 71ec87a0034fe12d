#pragma once

#include <string>

namespace zelmar {

// How the controls show a value, one way per kind of value; a binding takes its kind's (its
// `text`), so that no block writes a value's text itself.

// A whole level (a preamp gain, a monitor level in dB): "32", "-20".
std::string wholeText(double level);
// A level in dB to the nearest tenth, halves away from zero, always with one decimal (a trim, a
// fader's level on its cap): "-3.5", "0.0" (never "-0.0"), "-∞" for no level.
std::string tenthText(double level);
// A level in dB as the typed readout shows it: at most one decimal, "6", "-3.5", "-∞".
std::string typedLevelText(double level);

}  // namespace zelmar

#pragma once

#include <memory>
#include <optional>
#include <string>

namespace appkit {
class Object;
}

namespace zelmar {

class CustomSlider;
class CustomTextView_Gain;

// The value field under a block's level knob (10 points in from the knob's sides, at y 47, 15
// high): a readout of at most one decimal, opened for typing by a double click, in white
// 11-point text centred on the block's background. Its commit sends `action` to `target`; an
// Option-click on it acts as on the knob, and the knob shows its text in it. The owner adds it.
std::shared_ptr<CustomTextView_Gain> makeKnobValueField(const std::shared_ptr<CustomSlider>& knob, int index,
                                                        const std::shared_ptr<appkit::Object>& target,
                                                        const std::string& action);

// A value rounded to one decimal, halves away from zero; zero, subnormal, infinite and
// not-a-number values unchanged.
double roundedToTenth(double value);

}  // namespace zelmar

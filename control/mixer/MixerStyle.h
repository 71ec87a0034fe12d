#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"

namespace appkit {
class Object;
class View;
}

namespace zelmar {

class CustomButton;
class CustomSlider;
class CustomTextView_Gain;
class AudioChannel;
class AudioDevice;
class AudioInputChannel;

// What the mixer's views share: colours, fonts, the mixes of the first device and the way back
// to the main window after an entry.
namespace mixer {

inline appkit::Color rgb(double r, double g, double b) { return appkit::Color::rgb255(r, g, b); }

inline appkit::Color blockBackground() { return rgb(37, 37, 40); }
inline appkit::Color buttonOff() { return rgb(62, 62, 66); }
inline appkit::Color buttonHover() { return rgb(82, 82, 85); }
inline appkit::Color buttonText() { return rgb(166, 168, 171); }
inline appkit::Color buttonTextToggled() { return rgb(34, 31, 31); }
inline appkit::Color muteOn() { return rgb(0, 206, 195); }
inline appkit::Color soloOn() { return rgb(255, 130, 46); }
inline appkit::Color valueText() { return rgb(188, 189, 191); }
inline appkit::Color titleText() { return rgb(166, 178, 171); }
inline appkit::Color fxSendColor() { return rgb(237, 28, 36); }

// The colour of mix `mix` (1 and up) among `mixCount` mixes: the last is the FX send.
appkit::Color mixColor(int mix, int mixCount);
// "FX Send" for the last mix, otherwise "Mixer " and the mix number plus one.
std::string mixName(int mix, int mixCount);

// A font of the layer's table, or the system font of that size where the face is missing.
appkit::Font fontNamed(const std::string& name, double size);

// The first entry of the device list, and what the mixer takes from it.
std::shared_ptr<AudioDevice> firstDevice();
bool firstDeviceIsChorale();
int firstDeviceMixerCount();

// The device (or unit) that owns a channel, if it is still there.
std::shared_ptr<AudioDevice> ownerDevice(const AudioChannel& channel);
// The stereo partner of an input channel, when its owner has one that is an input.
std::shared_ptr<AudioInputChannel> siblingInput(const std::shared_ptr<AudioInputChannel>& channel);

// Gives the keyboard back to the main window: its content view becomes the first responder of
// the window that holds `view` (which ends any editing there).
void returnFocusToMainWindow(appkit::View& view);
// Lays the mixer page out again (its scroll view, then its content), so that strips merge,
// split, appear or vanish.
void relayoutMixerPage();

// Entry `index` of a channel's per-mix list (faders, pans, mutes); absent past its end, so that a
// mix the channel does not know counts as a setting without a value.
template <typename List>
typename List::value_type mixEntry(const List& list, int index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

// The look the switches of the mixer blocks share: small toggles with a hover colour.
void styleBlockButton(CustomButton& button);
// Shows a model position on a slider without telling its listener; no position hides it.
void showSliderPosition(CustomSlider& slider, std::optional<double> position);
// The value field under a block's level knob (10 points in from the knob's sides, at y 47, 15
// high): a readout of at most one decimal, opened for typing by a double click, in white
// 11-point text centred on the block's background. Its commit sends `action` to `target`; an
// Option-click on it acts as on the knob, and the knob shows its text in it. The owner adds it.
std::shared_ptr<CustomTextView_Gain> makeKnobValueField(const std::shared_ptr<CustomSlider>& knob, int index,
                                                        const std::shared_ptr<appkit::Object>& target,
                                                        const std::string& action);
// Fills the rectangle with the blocks' background colour.
void fillBlockBackground(const appkit::Rect& rect);

// A value rounded to one decimal, halves away from zero; zero, subnormal, infinite and
// not-a-number values unchanged.
double roundedToTenth(double value);

}  // namespace mixer
}  // namespace zelmar

#pragma once

#include <memory>
#include <string>

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"

namespace zelmar {

class CustomButton;

// The look the mixer's views share (and the output and monitor blocks take): colours, fonts,
// the colours and names of the mixes, the blocks' switches and background.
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

// Entry `index` of a channel's per-mix list (faders, pans, mutes); absent past its end, so that a
// mix the channel does not know counts as a setting without a value.
template <typename List>
typename List::value_type mixEntry(const List& list, int index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

// The look the switches of the mixer blocks share: small toggles with a hover colour.
void styleBlockButton(CustomButton& button);
// Fills the rectangle with the blocks' background colour.
void fillBlockBackground(const appkit::Rect& rect);

}  // namespace mixer
}  // namespace zelmar

#pragma once

#include <string>

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

class CustomButton;

// The look the blocks of the mixer, output and monitor views share: their background, the
// colours and font of their small switches.
namespace blocks {

inline appkit::Color rgb(double r, double g, double b) { return appkit::Color::rgb255(r, g, b); }

inline appkit::Color blockBackground() { return appkit::palette::windowBackground(); }
inline appkit::Color buttonHover() { return rgb(82, 82, 85); }
inline appkit::Color buttonText() { return rgb(166, 168, 171); }
inline appkit::Color buttonTextToggled() { return rgb(34, 31, 31); }

// The look the switches of the blocks share: small toggles with a hover colour.
void styleBlockButton(CustomButton& button);
// Fills the rectangle with the blocks' background colour.
void fillBlockBackground(const appkit::Rect& rect);

}  // namespace blocks
}  // namespace zelmar

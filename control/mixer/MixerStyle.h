#pragma once

#include <memory>
#include <string>

#include "control/toolkit/BlockStyle.h"
#include "platform/appkit/Color.h"

namespace zelmar {

// The look the mixer's views share: the blocks' look (control/toolkit/BlockStyle.h, which the
// output and monitor blocks take too) and the mixer's own colours, the colours and names of the
// mixes.
namespace mixer {

using blocks::blockBackground;
using blocks::buttonHover;
using blocks::buttonText;
using blocks::buttonTextToggled;
using blocks::fillBlockBackground;
using blocks::rgb;
using blocks::styleBlockButton;

inline appkit::Color buttonOff() { return rgb(62, 62, 66); }
inline appkit::Color muteOn() { return rgb(0, 206, 195); }
inline appkit::Color soloOn() { return rgb(255, 130, 46); }
inline appkit::Color valueText() { return rgb(188, 189, 191); }
inline appkit::Color titleText() { return rgb(166, 178, 171); }
inline appkit::Color fxSendColor() { return rgb(237, 28, 36); }

// The colour of mix `mix` (1 and up) among `mixCount` mixes: the last is the FX send.
appkit::Color mixColor(int mix, int mixCount);
// "FX Send" for the last mix, otherwise "Mixer " and the mix number plus one.
std::string mixName(int mix, int mixCount);

// Entry `index` of a channel's per-mix list (faders, pans, mutes); absent past its end, so that a
// mix the channel does not know counts as a setting without a value.
template <typename List>
typename List::value_type mixEntry(const List& list, int index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

}  // namespace mixer
}  // namespace zelmar

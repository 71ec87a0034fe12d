/*
 * Picks a mix's colour and name, testing for the last mix first: with three mixes, mix 2 is
 * already the FX send.
 */
#include "control/mixer/MixerStyle.h"

namespace zelmar::mixer {

appkit::Color mixColor(int mix, int mixCount) {
    if (mix == mixCount - 1) return fxSendColor();
    if (mix == 1) return rgb(57, 181, 74);
    if (mix == 2) return rgb(247, 148, 30);
    return rgb(160, 45, 160);
}

std::string mixName(int mix, int mixCount) {
    if (mix == mixCount - 1) return "FX Send";
    return "Mixer " + std::to_string(mix + 1);
}

}  // namespace zelmar::mixer

/*
 * Picks by which value reads at the moment of the call, so the answer can change between calls.
 */
#include "control/binding/InputKnobSetting.h"

#include "device-model/AudioInputChannel.h"
#include "device-model/CoreAudioRangedFloat64Property.h"
#include "device-model/InputGainControl.h"

namespace zelmar {

InputKnobSetting inputKnobSetting(AudioInputChannel& channel) {
    // Only presence counts: a gain level of 0 still picks gain.
    if (channel.gain()->Level_()->value()) return InputKnobSetting::gain;
    if (channel.trim()->value()) return InputKnobSetting::trim;
    return InputKnobSetting::none;
}

}  // namespace zelmar

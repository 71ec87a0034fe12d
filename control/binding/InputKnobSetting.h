#pragma once

namespace zelmar {

class AudioInputChannel;

// What an input's knob and its value field stand for, decided in one place so that both show
// exactly what they write: the preamp gain where the channel has one, the trim on a channel
// without gain (digital and playback inputs), nothing where neither can be read. A microphone
// input answers a trim too; its knob still shows and writes the gain.
enum class InputKnobSetting { none, gain, trim };

InputKnobSetting inputKnobSetting(AudioInputChannel& channel);

}  // namespace zelmar

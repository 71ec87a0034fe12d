#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "control/binding/ButtonBinding.h"
#include "control/binding/MenuBinding.h"

namespace zelmar {

class AudioInputChannel;
class ChangeSubscriptions;
class CustomButton;

// The six switches of an input's control block (the mixer's input block, the Essentials channel
// block), by what they switch.
struct InputSwitchButtons {
    std::shared_ptr<CustomButton> phantomPower, phaseInvert, softLimit, group, highPass, insert;
};

// One of the six: its button, its tooltip (as the mixer names it, and shorter in the Essentials
// window), its hover-help key and the setting it shows and writes.
struct InputSwitch {
    std::shared_ptr<CustomButton> button;
    const char* toolTip;
    const char* shortToolTip;
    const char* helpKey;
    BoundState value;
};

// The input type's menu of an input block: Instrument on a linked pair is titled short ("Inst.")
// until the unit reports the choice, and a choice made with Command goes to every input of the
// unit that offers it.
MenuBinding::Options inputTypeMenuOptions(const std::shared_ptr<AudioInputChannel>& channel);
// The digital reference level's menu: its list is read at every show, and a choice made with
// Command goes to every input of the unit.
MenuBinding::Options digitalReferenceMenuOptions(const std::shared_ptr<AudioInputChannel>& channel);

// The six switches of `channel` on `buttons`, in the order the blocks bind and lay them out:
// phantom power, polarity, soft limit, group, high-pass filter, insert.
std::vector<InputSwitch> inputSwitches(const std::shared_ptr<AudioInputChannel>& channel, const InputSwitchButtons& buttons);

// Runs `callback` on a change of any setting an input's control block shows: its gain and trim, its
// switches (phantom power, polarity, soft limit, group, high-pass filter, insert) and its name, for
// as long as `into` holds the registrations.
void followInputBlockSettings(ChangeSubscriptions& into, const std::shared_ptr<AudioInputChannel>& channel,
                              const std::function<void()>& callback);

}  // namespace zelmar

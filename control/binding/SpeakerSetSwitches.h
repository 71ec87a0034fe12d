#pragma once

#include <memory>
#include <vector>

#include "control/binding/ButtonBinding.h"

namespace zelmar {

class CoreAudioSpeakerSetProperty;
class CoreAudioTripletProperty;

// The speaker-set buttons of a unit (the main speakers, alternate set 1, alternate set 2), each
// bound to its bit of the unit's speaker-set mask, the same in every window that shows them:
// - a button is lit while the mask holds its set; a mask that reads as no selection (unread, 0,
//   above 7) leaves the buttons as they show;
// - a click selects that set alone; a Command-click toggles its bit in the mask as the unit holds
//   it (0 becomes that set alone) and writes the result only when it is a selection (1 to 7): the
//   last lit set stays on, a mask above 7 takes no Command-click, nor does an unread mask;
// - after every click all the buttons show the mask as it now stands (a refused or empty write
//   shows the mask the unit kept);
// - a button shows while the unit's main-output `mode` feeds its set (mode 2: two sets, 3: three;
//   any other mode none); a mode that cannot be read leaves the buttons hidden or shown, and
//   without a mode their visibility is left alone.
// The bindings, in the order of `buttons`, belong to their buttons and follow the mask and the mode.
std::vector<std::shared_ptr<ButtonBinding>> bindSpeakerSets(const std::shared_ptr<CoreAudioSpeakerSetProperty>& mask,
                                                            const std::vector<std::shared_ptr<CustomButton>>& buttons,
                                                            const std::shared_ptr<CoreAudioTripletProperty>& mode = nullptr);

}  // namespace zelmar

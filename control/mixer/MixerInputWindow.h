#pragma once

#include <memory>

#include "platform/appkit/Window.h"

namespace zelmar {

class MixerInputView;

// The small panel beside the mixer side column in which the user picks the inputs the mixer
// page shows. Untitled, unmovable, above normal windows; it hides itself when it stops being
// key, unless the pointer is on the side column's "Channel View" button, whose click hides it,
// and on Escape.
class MixerInputWindow : public appkit::Panel, public appkit::WindowDelegate {
public:
    MixerInputWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);

    std::shared_ptr<MixerInputView> mixerInputView;

    void didMake() override;
    void windowDidResignKey(appkit::Window&) override;
    // Escape closes the panel as its button does, and the window it opened from has the keys again.
    void cancelOperation() override;
};

}  // namespace zelmar

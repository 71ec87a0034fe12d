#pragma once

#include "control/toolkit/CustomButton.h"

namespace zelmar {

// The mute and solo buttons of the mixer strips: a toggle whose selectedIndex (0 to 3) carries,
// besides on and off, a third look in which the label takes the on colour over the resting fill.
// In solo style (on colour 255, 130, 46) a Control-click switches that third state.
class TripleCustomButton : public CustomButton {
public:
    using CustomButton::CustomButton;

    static appkit::Color soloOnColor() { return appkit::Color::rgb255(255, 130, 46); }
    bool isSoloStyle() const { return buttonColorOn == soloOnColor(); }

    void styleSolo();
    void styleMute();
    // Sets the index and the toggle state it carries, redrawn; Notify::No shows a model state.
    void setSelectedIndex(int64_t index, Notify notify = Notify::Yes);

    void mouseUp(appkit::Event& event) override;
    void drawRect(const appkit::Rect& rect) override;

private:
    void applyStyle(const appkit::Color& onColor);
};

}  // namespace zelmar

#pragma once

#include <string>

#include "control/toolkit/CustomButton.h"
#include "platform/appkit/Button.h"

namespace zelmar {

// A small dark square with a round dot that lights in the on colour: the on/off dots of the
// mixer sidebar, the input chooser, the device settings and the remote assignments. The dot
// sits in the square (5, 5, 6, 6), centred in a 16 × 16 button.
class SquareCircleButton : public CustomButton {
public:
    // The off colour given is not used: the resting dot is always (26, 26, 28).
    SquareCircleButton(appkit::Rect frame, const appkit::Color& buttonColorOffUnused, const appkit::Color& buttonColorOn);

    void drawRect(const appkit::Rect& rect) override;
};

// A toggle with a coloured bar across its lower part, small (30 × 28) or large (80 × 74). It
// shows no pressed look.
class DecoratedCustomButton : public CustomButton {
public:
    DecoratedCustomButton(appkit::Point position, bool isLargeButton, const std::string& text,
                          const appkit::Color& buttonColor, const appkit::Color& rectColor);

    appkit::Color rectangleColorOn;
    bool isLarge;

    void drawRect(const appkit::Rect& rect) override;
    void mouseDown(appkit::Event&) override {}
};

// A platform push button that shows one image while off and another while on, sized to the on
// image.
class ImageButton : public appkit::Button {
public:
    explicit ImageButton(appkit::Rect frame) : Button(frame) {}
    ImageButton(appkit::Rect frame, const std::string& name, const std::string& offFile, const std::string& onFile);
};

}  // namespace zelmar

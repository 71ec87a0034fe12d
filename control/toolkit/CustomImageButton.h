#pragma once

#include <optional>
#include <string>

#include "control/toolkit/CustomButton.h"

namespace zelmar {

// The system's double-click interval in seconds, read once, on first use.
double doubleClickInterval();

// A drawn button that shows an image centred on its coloured shape: one image while on or
// pressed, another while off, and optionally a third while the pointer is over it. A toggle
// unless its owner sets canToggle false; each release inside also measures double clicks.
class CustomImageButton : public CustomButton {
public:
    CustomImageButton(appkit::Rect frame, std::optional<appkit::Color> buttonColor, const appkit::Image& onImage,
                      const appkit::Image& offImage);
    CustomImageButton(appkit::Rect frame, std::optional<appkit::Color> buttonColor, const std::string& onImageName,
                      const std::string& offImageName);

    appkit::Image buttonOnImage;
    appkit::Image buttonOffImage;
    std::optional<appkit::Image> buttonHoverImage;
    // A toggled-on button shows the on image but keeps the off (or hover) colour.
    bool fakeToggle = false;
    bool useCustomStroke = false;
    bool tlRounded = true, trRounded = true, blRounded = true, brRounded = true;
    appkit::Color buttonCustomStrokeHover = appkit::Color::clear();
    appkit::Color buttonCustomStrokeSelect = appkit::Color::clear();

    void setCustomButtonOnColor(const appkit::Color& color) { buttonColorOn = color; }

    void drawRect(const appkit::Rect& rect) override;
    void mouseDown(appkit::Event& event) override;
    void mouseUp(appkit::Event& event) override;
    void rightMouseDown(appkit::Event&) override {}
    void rightMouseUp(appkit::Event&) override {}

protected:
    // Draws `image` centred at whole-number coordinates, sized as `sizeOf`.
    void drawCentred(const appkit::Image& image, const appkit::Image& sizeOf) const;

private:
    void setUp(std::optional<appkit::Color> buttonColor);
};

// The press-and-hold image button (talkback): its listeners hear the press and the release,
// wherever the mouse is let go.
class CustomImageMouseDownButton : public CustomImageButton {
public:
    using CustomImageButton::CustomImageButton;

    // Whether the latest drawing showed the on state.
    bool useOnImage = false;

    // Its state is the held look: on while pressed.
    void setState(bool on, Notify notify = Notify::Yes) override;
    // The toggle state of a latching press (Command-click): set, redrawn, nobody told.
    void setLatched(bool on);
    void drawRect(const appkit::Rect& rect) override;
    void mouseDown(appkit::Event& event) override;
    void mouseUp(appkit::Event& event) override;

private:
    void pressOrRelease(appkit::Event& event, bool pressed);
};

}  // namespace zelmar

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/Notify.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"

namespace zelmar {

class CustomButton;

// The drawn push or toggle button of the control application: its own shape, label and optional
// picture, a hover and a pressed look, and its owner told of each click released inside it,
// through `onClick`. A model value is shown with setState(v, Notify::No),
// which tells nobody. Not flipped (y up).
class CustomButton : public CustomNSView {
public:
    CustomButton(appkit::Rect frame, const std::string& text, std::optional<appkit::Color> buttonColor);

    // Told of every click released inside, and of setState(v, Notify::Yes).
    std::function<void(CustomButton&)> onClick;

    // The toggle state (on or off).
    bool state() const { return _toggleState; }
    // Sets the toggle state and redraws; Notify::Yes reports it as a click does (also when the
    // state was already so).
    virtual void setState(bool on, Notify notify = Notify::Yes);
    // The third value of the mute and solo buttons (0 to 3); 0 elsewhere.
    int64_t selectedIndex() const { return _selectedIndex; }
    // Drawn pressed: between press and release, or while a press-and-hold button is held.
    bool isPressed() const { return _buttonPressed; }
    void setPressed(bool pressed);
    bool isHovered() const { return _hover; }
    void setHovered(bool hovered);
    // The latest release handled by mouseUp, stored before the owner is told.
    const std::optional<appkit::Event>& lastEvent() const { return _lastEvent; }
    void setLastEvent(const appkit::Event& event) { _lastEvent = event; }
    // Whether the latest release came within the double-click interval of the one before
    // (measured by the image buttons).
    bool triggeredDoubleClick() const { return _triggeredDoubleClick; }
    // While set, mouseDown and mouseUp do nothing.
    bool mouseEventsDisabled() const { return _disableMouseEvents; }
    void setMouseEventsDisabled(bool disabled) { _disableMouseEvents = disabled; }
    // The deactivated look (fill and label at half opacity); see deactivateButton().
    bool isDeactivated() const { return _isDeactivated; }

    appkit::Color buttonColorOn = appkit::Color::calibrated255(123, 123, 137);
    appkit::Color buttonColorOff = appkit::Color::rgb255(62, 62, 66);
    appkit::Color buttonColorHover = appkit::Color::rgb255(166, 168, 171);
    bool canToggle = false;
    bool canHover = false;
    int64_t index = 0;
    appkit::Color textColor = appkit::Color::calibrated255(123, 123, 137);
    appkit::Color textColorToggled = appkit::Color::calibrated255(56, 56, 59);
    appkit::Color textColorHover = appkit::Color::rgb255(166, 168, 171);
    appkit::Font font;
    double radius = 0;
    appkit::Image labelImage;
    // Where the label picture is drawn; none: no picture.
    std::optional<appkit::Point> labelImageOffset;
    double textOffsetY = 0;

    const std::string& buttonText() const { return _buttonText; }
    // Replaces the label and redraws.
    void setButtonText(const std::string& text);
    bool notify() const { return _notify; }
    // The trigger: redraws, then tells `onClick`.
    void setNotify(bool value);

    // Deactivated: drawn at half opacity and deaf to clicks.
    void deactivateButton(bool flag);
    void setCustomFont(const appkit::Font& newFont) { font = newFont; }
    void setupLabelImage(const std::string& name, appkit::Point offset);

    void drawRect(const appkit::Rect& rect) override;
    void mouseDown(appkit::Event& event) override;
    void mouseUp(appkit::Event& event) override;
    void mouseEntered(appkit::Event& event) override;
    void mouseExited(appkit::Event& event) override;
    void rightMouseDown(appkit::Event&) override {}
    void rightMouseUp(appkit::Event&) override {}
    bool acceptsFirstMouse(const appkit::Event*) override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }

    // The default label font: Helvetica at 16 points.
    static appkit::Font defaultFont();

protected:
    // Whether a release event falls inside the bounds (maximum edges outside).
    bool releaseIsInside(const appkit::Event& event) const;
    // Tells `onClick`.
    void reportClick();
    // The label as every drawn button places it: centred, lowered by textOffsetY.
    void drawLabel(const appkit::Rect& rect, const appkit::Color& color, appkit::LineBreakMode mode) const;
    void drawLabelImage() const;

    // The state the variants draw and change in their own mouse handling.
    bool _toggleState = false;
    bool _buttonPressed = false;
    bool _hover = false;
    int64_t _selectedIndex = 0;
    bool _disableMouseEvents = false;
    std::optional<appkit::Event> _lastEvent;
    // Time stamp of the previous release (the image buttons).
    double _clickTime = 0;
    bool _triggeredDoubleClick = false;

private:
    std::string _buttonText;
    bool _notify = true;
    bool _isDeactivated = false;
};

}  // namespace zelmar

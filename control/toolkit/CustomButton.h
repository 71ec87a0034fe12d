#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"

namespace zelmar {

class CustomButton;

// Told of every completed click of a button it listens to.
class CustomButtonListener {
public:
    virtual ~CustomButtonListener() = default;
    virtual void buttonClicked(CustomButton& button) = 0;
};

// The drawn push or toggle button of the control application: its own shape, label and optional
// picture, a hover and a pressed look, and listeners told of each click released inside it.
// A model value is shown with setWithoutNotification, which tells nobody. Not flipped (y up).
class CustomButton : public CustomNSView {
public:
    CustomButton(appkit::Rect frame, const std::string& text, std::optional<appkit::Color> buttonColor);

    // Time stamp of the previous release and whether the latest one was a double click
    // (maintained by the image buttons).
    double clickTime = 0;
    bool triggeredDoubleClick = false;
    // The latest release handled by mouseUp, stored before any listener is called.
    std::optional<appkit::Event> lastEvent;
    // While true, mouseDown and mouseUp do nothing.
    bool disableMouseEvents = false;
    // The deactivated look (fill and label at half opacity); see deactivateButton().
    bool isDeactivated = false;
    int64_t selectedIndex = 0;
    std::vector<std::weak_ptr<CustomButtonListener>> listeners;
    appkit::Color buttonColorOn = appkit::Color::calibrated255(123, 123, 137);
    appkit::Color buttonColorOff = appkit::Color::rgb255(62, 62, 66);
    appkit::Color buttonColorHover = appkit::Color::rgb255(166, 168, 171);
    bool hover = false;
    bool buttonPressed = false;
    bool canToggle = false;
    bool canHover = false;
    // Storing it directly changes the state only: no redraw, no listener.
    bool toggleState = false;
    int64_t index = 0;
    appkit::Color textColor = appkit::Color::calibrated255(123, 123, 137);
    appkit::Color textColorToggled = appkit::Color::calibrated255(56, 56, 59);
    appkit::Color textColorHover = appkit::Color::rgb255(166, 168, 171);
    appkit::Font font;
    double radius = 0;
    appkit::Image labelImage;
    // x of -999: no picture.
    appkit::Point labelImageOffset{-999, 0};
    double textOffsetY = 0;
    bool preventNotification = false;

    const std::string& buttonText() const { return _buttonText; }
    // Replaces the label and redraws.
    void setButtonText(const std::string& text);
    bool notify() const { return _notify; }
    // The trigger: redraws, then calls every listener unless preventNotification.
    void setNotify(bool value);

    void setWithNotification(bool state);
    virtual void setWithoutNotification(bool state);
    // Deactivated: drawn at half opacity and deaf to clicks.
    void deactivateButton(bool flag);
    void setCustomFont(const appkit::Font& newFont) { font = newFont; }
    void addListener(const std::shared_ptr<CustomButtonListener>& listener) { listeners.push_back(listener); }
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

    // The default label font: "Helvetica" at 16 points (the system font where it is missing).
    static appkit::Font defaultFont();

protected:
    // Whether a release event falls inside the bounds (maximum edges outside).
    bool releaseIsInside(const appkit::Event& event) const;
    // Calls buttonClicked on the listeners registered before the call, in order.
    void callListeners();
    // The label as every drawn button places it: centred, lowered by textOffsetY.
    void drawLabel(const appkit::Rect& rect, const appkit::Color& color, appkit::LineBreakMode mode) const;
    void drawLabelImage() const;

private:
    std::string _buttonText;
    bool _notify = true;
};

}  // namespace zelmar

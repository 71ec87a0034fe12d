#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/toolkit/CustomButton.h"
#include "device-model/PropertyProtocols.h"
#include "platform/appkit/ViewController.h"

namespace zelmar {

class CustomMenuWindow;
class CoreAudioNestedProperty;

// The drop-down selector of every choice setting. It shows the current choice as its title and
// opens a menu window listing the choices, placed so that the current choice lies over the
// button. A choice made in the menu gives the button its new title and tells the button's
// listeners, which write it to the setting; the button never writes to the device itself.
class CustomMenuButton : public CustomButton {
public:
    // The text colour given is not used: titles are white.
    CustomMenuButton(appkit::Rect frame, const std::string& text, const appkit::Color& buttonColor,
                     const appkit::Color& textColorUnused);

    // The menu window, made on first use; its menuView holds the items and the selection.
    const std::shared_ptr<CustomMenuWindow>& customMenuWindow();
    const std::shared_ptr<appkit::WindowController>& customMenuController() const { return _customMenuController; }
    appkit::Color strokeColor = appkit::Color::rgb255(62, 62, 62);
    std::string helpReference;
    bool textFullButtonSize = false;
    bool remoteButtonStyling = false;
    bool preventNextOpen = false;

    // Fills the menu from a flat selection and selects its current choice without telling
    // anyone. A selection that holds no list leaves the menu as it was. Who shows the selection
    // follows it through its own subscription (a menu binding).
    void populate(TripletPropertyProtocol& selection);
    // Fills the menu from a selection grouped in categories; selects nothing.
    void populate(CoreAudioNestedProperty& selection);

    // Opens the menu, or closes it when it is open or has just closed.
    void openMenuWindow();
    // The title as drawn: abbreviated with remote styling, "From Software" shortened otherwise.
    std::string displayTitle() const;

    void drawRect(const appkit::Rect& rect) override;
    void mouseDown(appkit::Event& event) override;
    void mouseUp(appkit::Event& event) override;
    void rightMouseDown(appkit::Event&) override {}
    void rightMouseUp(appkit::Event&) override {}
    // A button that leaves its window (its block rebuilt, or gone with its unit) closes its open
    // menu and sub-menu: what they list is no longer the button's, and a pick there would reach
    // nothing.
    void viewWillMoveToWindow(appkit::Window* window) override;

private:
    // The open menu keeps to the work area of the screen that shows the button (its screen
    // rectangle): moved onto it, and held to its height (scrolling) when taller.
    void keepInWorkArea(const appkit::Rect& button);
    std::shared_ptr<appkit::WindowController> _customMenuController;
    std::shared_ptr<CustomMenuWindow> _customMenuWindow;
};

}  // namespace zelmar

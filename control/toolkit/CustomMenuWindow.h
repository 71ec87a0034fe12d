#pragma once

#include <limits>
#include <memory>
#include <string>

#include "control/toolkit/CustomMenuView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

// The borderless, transparent panel that shows one drop-down menu (a root menu or a sub-menu).
// It is key while the menu is in use and closes when it loses key status (a root menu then
// closes its sub-menus and un-toggles its button), on Escape, or when an entry is chosen.
class CustomMenuWindow : public appkit::Panel, public appkit::WindowDelegate {
public:
    CustomMenuWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);
    // The one way menus make their windows: zero size, full-size content only, deferred.
    static std::shared_ptr<CustomMenuWindow> makeMenuWindow();

    std::shared_ptr<CustomMenuView> menuView;
    int64_t index = 0;
    std::string name = "uninit";
    // Seconds since 1970 of the last close of a root menu window that was open; a menu that has
    // not been open yet has not closed either (a press on its button right after it was made opens it).
    double lastCloseTime = -std::numeric_limits<double>::infinity();

    bool canBecomeKeyWindow() const override { return true; }
    void windowDidResignKey(appkit::Window&) override;
    void windowWillClose(appkit::Window&) override;
    void cancelOperation() override { close(); }
    // Up and Down move the menu's highlight, Return picks the highlighted entry.
    void keyDown(appkit::Event& event) override;
    void didMake() override;
    // Hides the window, when shown, and turns its menu button off without telling the button's
    // listeners: how the main window controller closes the open drop-down menu.
    void hideQuietly();

    // Seconds since 1970 on the main run loop's clock.
    static double now();
};

}  // namespace zelmar

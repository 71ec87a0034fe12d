#pragma once

// Internal to the layer: windows, menus and dialogs on screen through Qt widgets.

#include <functional>

namespace appkit {
class Window;
class ModalBackend;
}  // namespace appkit

namespace appkit::qt {

// Gives a window its on-screen Qt window, once.
void makeHostIfNeeded(Window& window);
void activateApplication();
// What ends the running event loop (set by Application::run).
void setExitHook(std::function<void(int)> hook);
// Ends the event loop through the hook; answers false when no loop is running.
bool exitEventLoop(int code);
// Qt ends the process (status 1) from inside its event loop when the connection to the X server
// breaks. While a handler is set (the event loop runs), that handler runs first, as the program
// quits at the end of its session, and the process then ends with status 1 at once: the program's
// own objects and threads still stand, and static objects going around them would go in an order
// nobody chose (windows after the parts of Qt they stand on).
void setDisplayLostHandler(std::function<void()> quit);
// Alerts, file panels and pop-up menus as Qt dialogs.
ModalBackend& dialogBackend();
// Held while the program answers what the user asked of it from outside its windows (a second
// start, with or without files): the program counts as the one the user works in, so what it shows
// or asks meanwhile comes forward with the keyboard, asked of the window manager in the user's
// name, and a question that waited for the user to turn to the program comes forward at once.
class UserRequest {
public:
    UserRequest();
    ~UserRequest();
    UserRequest(const UserRequest&) = delete;
    UserRequest& operator=(const UserRequest&) = delete;
};
// Held while the program answers what the window system reports (a window or the application
// became active): windows made key then are not asked to be activated again.
class WindowSystemReport {
public:
    WindowSystemReport();
    ~WindowSystemReport();
    WindowSystemReport(const WindowSystemReport&) = delete;
    WindowSystemReport& operator=(const WindowSystemReport&) = delete;
};

}  // namespace appkit::qt

/*
 * Moves the keyboard focus to the device surface, and does nothing when the view is in no window
 * or there is no controller.
 */
#include "control/access/MainWindowFocus.h"

#include "control/access/DeviceViewAccess.h"
#include "platform/appkit/Window.h"

namespace zelmar {

void returnFocusToMainWindow(appkit::View& view) {
    auto* w = view.window();
    if (!w || !deviceViewAccess()) return;
    w->makeFirstResponder(deviceViewAccess()->mainWindowContentView());
}

}  // namespace zelmar

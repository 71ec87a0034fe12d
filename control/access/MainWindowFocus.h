#pragma once

namespace appkit {
class View;
}

namespace zelmar {

// Gives the keyboard back to the main window: its content view becomes the first responder of
// the window that holds `view` (which ends any editing there).
void returnFocusToMainWindow(appkit::View& view);

}  // namespace zelmar

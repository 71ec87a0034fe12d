#pragma once

#include "platform/appkit/Color.h"

namespace appkit {

// The colours the programs' windows are drawn in, written once: every window, panel and block
// that shows the dark background takes it from here, and so do the Qt-drawn alerts, file panels
// and menus.
namespace palette {

// The background of the windows and of the blocks on them.
inline Color windowBackground() { return Color::rgb255(37, 37, 40); }

// Push buttons, drawn alike by the view layer and in the Qt-drawn alerts and panels: the default
// button (the one Return presses) is filled in blue, the others in grey; the keyboard focus (the
// control Space presses) is a light ring around the control, apart from the default's fill, so the
// two never look the same.
inline Color defaultButtonFill() { return Color::rgb255(10, 110, 230); }
inline Color buttonFill() { return Color::rgb255(92, 92, 98); }
inline Color keyFocusRing() { return Color::rgb255(120, 180, 255); }

}  // namespace palette
}  // namespace appkit

#pragma once

#include "platform/appkit/Color.h"

namespace appkit {

// The colours the programs' windows are drawn in, written once: every window, panel and block
// that shows the dark background takes it from here, and so do the Qt-drawn alerts, file panels
// and menus.
namespace palette {

// The background of the windows and of the blocks on them.
inline Color windowBackground() { return Color::rgb255(37, 37, 40); }

}  // namespace palette
}  // namespace appkit

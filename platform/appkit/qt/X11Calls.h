#pragma once

// Internal to the layer: the X11 requests the Qt host makes past Qt (who holds the keyboard, where
// the X server has a window, messages to the window manager). Each answers nothing off X.

#include <array>
#include <cstdint>
#include <optional>
#include <xcb/xcb.h>

#include "platform/appkit/qt/WindowPolicy.h"

class QWidget;

namespace appkit::qt {

// The program's connection to the X server; null off X.
xcb_connection_t* x11Connection();
// The X input focus as the X server holds it now.
std::optional<xcb_window_t> inputFocus();
// The managed window (a client of the window manager) that holds the X input focus, or that the
// focus window lies in; XCB_NONE when the keyboard is on none (no window, the root, the window
// manager's own window after the last program went).
std::optional<xcb_window_t> focusedClient();
// Where the X server has a window's top left, in the root window's coordinates.
std::optional<WindowPolicy::Point> x11Origin(const QWidget& w);
xcb_atom_t internAtom(xcb_connection_t* c, const char* name);
// A message to the window manager about client window `window` (EWMH: sent to the root window).
void tellWindowManager(xcb_connection_t* c, xcb_window_t window, const char* type, std::array<uint32_t, 5> data);
// Adds or removes a state of the window manager's (_NET_WM_STATE_…) on the top-level `w`.
void setWindowState(xcb_connection_t* c, QWidget& w, const char* state, bool on);

}  // namespace appkit::qt

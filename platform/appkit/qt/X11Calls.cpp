/*
 * Queries here send a request, block until the X server replies, copy out the value they need and
 * free the reply, which xcb allocates with malloc. An empty optional means the server could not be
 * asked or gave no usable answer. Messages go the other way: setWindowState() packs the data and
 * tellWindowManager() sends it by way of the root window without waiting for a result. Atoms are
 * not cached, so each lookup costs a round trip.
 */
#include "platform/appkit/qt/X11Calls.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>

namespace appkit::qt {

xcb_connection_t* x11Connection() {
    // The interface is null when Qt runs on another platform plugin; the application object must
    // already exist.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::optional<xcb_window_t> inputFocus() {
    xcb_connection_t* c = x11Connection();
    if (!c) return std::nullopt;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply) return std::nullopt;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    return focus;
}

std::optional<xcb_window_t> focusedClient() {
    xcb_connection_t* c = x11Connection();
    const auto focused = inputFocus();
    if (!c || !focused) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t focus = *focused;
    // These are known answers, so they give XCB_NONE and not an empty optional.
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root) return XCB_NONE;
    static const char name[] = "_NET_CLIENT_LIST";
    // The 1 asks for the atom only if it already exists; XCB_NONE then means no one on this server
    // has named a client list.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom) return std::nullopt;
    const xcb_atom_t listAtom = atom->atom;
    std::free(atom);
    if (listAtom == XCB_NONE) return std::nullopt;
    xcb_get_property_reply_t* list =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, listAtom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (!list) return std::nullopt;
    const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    // The length is in bytes and a window id takes 4, so 12 bytes are 3 clients. The array lies
    // inside the reply, which therefore has to outlive the walk.
    const int count = xcb_get_property_value_length(list) / 4;
    xcb_window_t client = XCB_NONE;
    // The focus window, and the windows it lies in up to the root (a bounded walk).
    for (int depth = 0; client == XCB_NONE && focus != XCB_NONE && focus != root && depth < 32; ++depth) {
        for (int i = 0; i < count; ++i)
            if (clients[i] == focus) client = focus;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, focus), nullptr);
        if (!tree) break;
        focus = tree->parent;
        std::free(tree);
    }
    std::free(list);
    return client;
}

std::optional<WindowPolicy::Point> x11Origin(const QWidget& w) {
    xcb_connection_t* c = x11Connection();
    // Checked before winId(), which would otherwise create a native window as a side effect.
    if (!c || !w.windowHandle()) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(w.winId()), root, 0, 0), nullptr);
    if (!reply) return std::nullopt;
    const WindowPolicy::Point origin{static_cast<double>(reply->dst_x), static_cast<double>(reply->dst_y)};
    std::free(reply);
    return origin;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void tellWindowManager(xcb_connection_t* c, xcb_window_t window, const char* type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = internAtom(c, type);
    for (size_t k = 0; k < data.size(); ++k) e.data.data32[k] = data[k];
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The window manager selects these events on the root, so the mask is what gets the message to
    // it.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    // No reply is awaited, so without the flush the event could sit in xcb's output buffer.
    xcb_flush(c);
}

void setWindowState(xcb_connection_t* c, QWidget& w, const char* state, bool on) {
    constexpr uint32_t kRemove = 0, kAdd = 1, kSourceApplication = 1;
    // Adding a state sends {1, atom, 0, 1, 0}; the third value is a second state to change at
    // once, here none.
    tellWindowManager(c, static_cast<xcb_window_t>(w.winId()), "_NET_WM_STATE",
                      {on ? kAdd : kRemove, internAtom(c, state), 0, kSourceApplication, 0});
}

}  // namespace appkit::qt

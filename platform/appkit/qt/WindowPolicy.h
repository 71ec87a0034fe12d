#pragma once

// Internal to the layer: the window system's decisions for the program's windows, as plain code.
// Given what is known (who holds the keyboard, whether the user or an outside event caused what is
// happening, the kind of window, the screen's work area) it answers what to do: show and take the
// keyboard, or wait below the program the user works in, marked as wanting attention; keep above
// or not; raise or not; where a window's top goes. The Qt host asks and carries the answers out.
//
// The rules it holds: an outside event (a unit coming, going or coming back, a driver message)
// never raises a window over the program the user works in nor takes its keys; what the user asks
// for (a start, a click, a key) comes forward; a window's title is always within reach.

namespace appkit::qt {

class WindowPolicy {
public:
    // Which program's window holds the keyboard, as the window system says now. Unknown where it
    // cannot be asked (off X): Qt's word then counts.
    enum class Keyboard { Unknown, Nobody, Ours, Another };

    // What is known when a decision is due.
    struct Situation {
        Keyboard keyboard = Keyboard::Unknown;
        // Qt's word: one of the program's windows is active.
        bool programActive = false;
        // One of the program's windows has been active since the program started.
        bool activeOnce = false;
        // The program answers what the user asked of it from outside its windows (a second start).
        bool userRequest = false;
        // The user started the program (from a terminal or a menu), not the desktop at login.
        bool startedByUser = true;
    };

    // Whether the user works in another program now.
    static bool anotherProgramHoldsKeyboard(const Situation& s);
    // Whether a report that the program became active (or one of its windows took the keyboard)
    // still holds when the program takes it in: on a busy machine that can be seconds after the
    // user went on to another program, and then the window system's word counts.
    static bool activationReportHolds(const Situation& s) { return !anotherProgramHoldsKeyboard(s); }
    // Whether the user works in this program, as far as its windows may come forward and take the
    // keyboard. Until one of its windows has been active a program the user started counts as the
    // one the user works in (if Qt says it is active). After that, and from the start for a
    // program the desktop started at login (an outside event), the window system is asked: Qt
    // learns only a moment later that another program took the keyboard, and a window shown or a
    // question asked in that moment must not take it back; the keyboard on nobody's window (a
    // pop-up of the program just closed, a desktop just logged in to) takes nothing from anyone.
    static bool userWorksHere(const Situation& s);

    // A window being shown that was not on screen.
    struct Showing {
        // It waits below the other program's windows, marked as wanting attention, once placed.
        bool waitBelowAndMark = false;
        // With no window active anywhere, it takes the keyboard itself once on screen.
        bool takeFreeKeyboard = false;
    };
    // `activate`: the program asks for the window to become active as it shows.
    static Showing show(const Situation& s, bool activate, bool canBecomeKey);
    // Whether the window comes to the top of the stacking order when the program raises it.
    static bool raise(const Situation& s) { return userWorksHere(s); }
    // Whether the window the program made key last is brought forward with the keyboard, asked a
    // moment after the program made it key; `forUser`: asked while the program answered the user.
    static bool bringKeyWindowForward(const Situation& s, bool forUser) { return forUser || userWorksHere(s); }

    // A window kept above the others (a floating panel, a dialog of a higher level) that waits for
    // the user is kept above only from when the user turns to its program: until then it would lie
    // over the program the user works in, whatever its place in the stacking order.
    static bool keepAbove(bool keptAboveKind, bool markedWantingAttention) { return keptAboveKind && !markedWantingAttention; }

    // Whether a window the program shows while the user has hidden the program stays hidden: what
    // the user hid stays hidden until the user shows it (a second start, the helper's launch);
    // what an outside event brings meanwhile (a unit coming back) is shown with the rest then.
    static bool keptHidden(bool programHidden);

    // How a menu of the window's menu bar closed, and where the keys go then: the window's
    // controls, unless the user went on to another menu of the bar.
    enum class BarMenuClosed { ToAnotherMenu, Escape, Otherwise };
    enum class KeysGoTo { Menus, WindowControls };
    static KeysGoTo keysAfterBarMenu(BarMenuClosed how);

    // A dialog the program asks, and the window it serves.
    enum class Dialog { ComeForward, WaitBelowAndMark };
    static Dialog dialog(const Situation& s, bool servedWindowOnScreen);

    // The kinds of the program's windows, as the window system is asked to treat them.
    enum class Kind {
        Window,    // a window of its own, framed by the window manager or with a drawn title
        PopUp,     // a menu of a window: the pointer and the keys while open, never active itself
        Tip,       // shown over a window, taking neither the pointer nor the keys
    };
    static Kind kind(bool hasPopUpParent, bool canBecomeKey) {
        if (!hasPopUpParent) return Kind::Window;
        return canBecomeKey ? Kind::PopUp : Kind::Tip;
    }
    // What the program's activation of a window of that kind asks of the window system.
    enum class Activation { None, FocusOnly, WindowSystem };
    static Activation activation(Kind k);

    // Rectangles on the screen, top left first, y going down.
    struct Area {
        double x = 0, y = 0, width = 0, height = 0;
        double bottom() const { return y + height; }
        bool operator==(const Area&) const = default;
    };
    // The window systems the program meets, as far as they tell of the desktop's panels.
    enum class WindowSystem {
        X11,       // a window manager that publishes a work area (or an X server of its own)
        XWayland,  // an X server inside a Wayland compositor
        Wayland,   // a Wayland compositor: it tells of no panels and places every window
    };
    // The band at the top of a screen that a panel takes where the window system tells of none.
    static constexpr double kUnpublishedPanelBand = 40;
    // The part of a screen that windows may take: `available` is what the window system tells
    // (the screen itself when it tells of no panels); `published` whether the window manager
    // publishes a work area. Under XWayland a window manager may publish none while the
    // compositor's panel lies over the top of the screen, unseen by X clients, and a Wayland
    // compositor tells its clients of no panels: the top band a panel takes is then kept clear,
    // so that a window's title stays within the user's reach.
    static Area workArea(const Area& screen, const Area& available, WindowSystem ws, bool published);
    // Whether a window of the program's own that is not on screen is made anew in the window
    // system as it is shown, at the place its frame says. Under XWayland a window manager may map
    // a window where the window was made or last on screen and take no move from the program
    // meanwhile: weston's maps it again where the frame it put around the window was, which it
    // takes for the window's own place, so that each time the window came back off by the frame's
    // offset, its title up under the panel.
    static bool madeAnewAsShown(WindowSystem ws, Kind k) { return ws == WindowSystem::XWayland && k == Kind::Window; }
    // Where a pop-up goes: `asked` is where the program put it, placed at its control from the
    // frame of its window; `dx`, `dy` how far that window lies from where its frame says (the X
    // server's word, ahead of what the program has heard on a busy machine). The pop-up keeps its
    // place at its control, moved with the window, and stays on the work area: one that would then
    // run past an edge (the program fitted its length to the work area from the frame it knew) is
    // moved back inside, its size kept.
    static Area popUpPlace(const Area& asked, double dx, double dy, const Area& work);
    // Where the top of a window goes (y), asked for at `top`: `band` is what must stay within the
    // work area at its top (the menu bar and a drawn title; nothing where the window manager's own
    // frame keeps it there). The band is kept inside the work area, never under a panel or off
    // the screen.
    static double topInWorkArea(double top, double band, const Area& work);
    // The length (a width or a height) a window's content is laid out at: `frame` is the frame's,
    // `needed` what the content needs to show each of its parts, `available` the work area's. A
    // window fitted to a screen too short for it takes the whole work area and no more: its
    // content then keeps what it needs and scrolls as a whole, rather than one of its parts
    // being squeezed. A frame shorter than the work area is the user's choice and is kept.
    static double contentLength(double frame, double needed, double available);
};

}  // namespace appkit::qt

#pragma once

// Internal to the layer: the window system's decisions for the program's windows, as plain code.
// Given what is known (who holds the keyboard, whether the user or an outside event caused what is
// happening, the kind of window, the screen's work area) it answers what to do: show and take the
// keyboard, or wait below the program the user works in, marked as wanting attention; keep above
// or not; raise or not; where a window's top goes and where a pop-up goes from its window; what
// the window system is asked for each window; which waiting question comes forward. The Qt host
// asks and carries the answers out.
//
// The rules it holds: an outside event (a unit coming, going or coming back, a driver message)
// never raises a window over the program the user works in nor takes its keys; what the user asks
// for (a start, a click, a key) comes forward; a window's title is always within reach.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // Whether a window made anew at another place (see placing) is made active again: it was, by
    // Qt's word, and the user has not gone to another program since (Qt may not have heard yet).
    static bool activeAgainWhenMadeAnew(const Situation& s, bool wasActive) { return wasActive && userWorksHere(s); }

    // A window kept above the others (a floating panel, a dialog of a higher level) that waits for
    // the user is kept above only from when the user turns to its program: until then it would lie
    // over the program the user works in, whatever its place in the stacking order.
    static bool keepAbove(bool keptAboveKind, bool markedWantingAttention) { return keptAboveKind && !markedWantingAttention; }

    // Whether nobody holds the keyboard: a window the program shows then may take it itself.
    static bool keyboardFree(const Situation& s) { return s.keyboard == Keyboard::Nobody; }
    // Whether a window shown while the user worked in another program still waits below that
    // program's windows, marked, once the window manager has placed it: not when the user turned
    // to this program meanwhile.
    static bool stillWaitsBelow(const Situation& s) { return !userWorksHere(s); }
    // Whether the program asks the window system to make a window active: not while it answers a
    // report of the window system (a window became active, the program became active), whose
    // choice then stands, or two windows that each ask to be active would chase each other for
    // ever; nor for a window active already.
    static bool asksActivation(bool answeringWindowSystemReport, bool active) {
        return !answeringWindowSystemReport && !active;
    }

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

    // The button of an alert that Escape (and the close box) presses: its Cancel or No button (the
    // first of them given); an alert with one button takes Escape as that button; otherwise none.
    static std::optional<std::size_t> escapeButton(const std::vector<std::string>& buttons);
    // What an alert answers that ends unanswered (its window went, the program quits): its Escape
    // button, else its first.
    static std::size_t unansweredButton(const std::vector<std::string>& buttons) { return escapeButton(buttons).value_or(0); }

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
    // The styles of a window that concern the window system.
    struct Styles {
        bool titled = false;
        bool fullSizeContent = false;  // the content takes the whole frame: the program draws the title
        bool closable = false;
        bool miniaturizable = false;
        bool resizable = false;
    };
    // The window manager draws the title bar of a titled window whose content leaves it room.
    static bool decorated(const Styles& s) { return s.titled && !s.fullSizeContent; }
    // The program draws the title of a titled window whose content takes the whole frame.
    static bool drawnTitle(const Styles& s) { return s.titled && s.fullSizeContent; }
    // What the window system is asked for a window: of its kind, with the window manager's frame
    // or none, which buttons that frame's title bar offers, and whether it is kept above the
    // others (as a tool window where it has no title).
    struct Asks {
        Kind kind = Kind::Window;
        bool frameless = false;
        bool noShadow = false;
        bool titleBar = false;  // the window manager's title bar, with only the buttons below
        bool closeButton = false;
        bool minimizeButton = false;
        bool maximizeButton = false;
        bool keptAbove = false;
        bool tool = false;
        bool translucent = false;  // shows what lies below where it paints nothing opaque
        bool operator==(const Asks&) const = default;
    };
    // `level`: above 0 for a window kept above the ordinary ones (a floating panel, a dialog).
    static Asks asks(Kind k, const Styles& s, int level, bool opaque, double backgroundAlpha);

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
    // Points on the screen, y going down.
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
        Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    };
    // Where a window's top left is on the screen has two accounts: the X server's (none off X)
    // and Qt's. Qt's is what the window manager last reported, and a window manager may report
    // the place wrongly or not at all (weston's under XWayland tells the place inside its frame,
    // or one it left since). What is placed past the window manager from a window (a pop-up, a
    // menu of the bar) goes by the X server's account wherever it can be asked.
    // How far a pop-up moves from where its frame puts it (`fromFrame`: where the window's frame
    // puts the window it pops up from), so that it keeps its place relative to that window as
    // the window lies on the screen. Under Wayland Qt places the pop-up relative to where it
    // believes the window to be, which need not be where the window's frame says.
    static Point popUpOffset(std::optional<Point> xServer, Point qt, Point fromFrame) {
        return xServer.value_or(qt) - fromFrame;
    }
    // How far a menu of the bar moves from where Qt placed it under its title.
    static Point barMenuShift(std::optional<Point> xServer, Point qt) { return xServer ? *xServer - qt : Point{}; }
    // Whether a window's place, as its frame learns it, is the X server's account rather than
    // Qt's: under XWayland Qt may take the window's place inside the window manager's frame for
    // its place on the screen. A pop-up's own place is where the program put it.
    static bool placeFromXServer(WindowSystem ws, Kind k) { return ws == WindowSystem::XWayland && k == Kind::Window; }
    // Whether a pop-up that moves while on screen is shown again at its new place: Qt's Wayland
    // platform places a pop-up once, as it maps.
    static bool popUpShownAgainToMove(bool waylandPlatform, Point asked, Point now) {
        return waylandPlatform && asked != now;
    }
    // Where a pop-up goes: `asked` is where the program put it, placed at its control from the
    // frame of its window; `offset` how far that window lies from where its frame says (the X
    // server's word, ahead of what the program has heard on a busy machine). The pop-up keeps its
    // place at its control, moved with the window, and stays on the work area: one that would then
    // run past an edge (the program fitted its length to the work area from the frame it knew) is
    // moved back inside, its size kept.
    static Area popUpPlace(const Area& asked, Point offset, const Area& work);
    // Where a window is as the program places it: off screen (not yet made, or hidden), made and
    // waiting for the window manager to map it, or on screen.
    enum class Mapping { Off, Waiting, On };
    // How a change of a window's frame is carried out: the window system is asked for the frame's
    // place and size; or the change is held until the window is on screen; or the window is made
    // anew at the frame's place (taken off screen, made there and shown).
    enum class Placing { Configure, Hold, MakeAnew };
    // `moved`: the program puts the frame at another place than the one it last gave the window or
    // learned of it (a place the user dragged the window to, not yet heard of, is no move of the
    // program's). Under XWayland a window manager may keep a window of the program's own where it
    // was made, whatever move the program asks later (weston's does: a window shown before its
    // recalled place was known stayed where it was first made), and may move a window it has not
    // framed yet to a place of its own when a move reaches it before the map (weston's put it at
    // its frame's offset from the screen's corner). There a window waiting for its map is sent
    // nothing (the place it was made at is where it maps), and one on screen moved by the program
    // is made anew at its new place.
    static Placing placing(WindowSystem ws, Kind k, Mapping m, bool moved);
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

// The questions the program asked while the user worked in another program, waiting for the user
// to turn to it. A question asked while another waits is asked inside it (it waits on the other's
// answer) and lies over it: the waiting questions come forward in the order they were asked, the
// last on top with the keyboard, so that no key answers a question the user cannot see.
class WaitingDialogs {
public:
    using Id = std::uint64_t;
    // A question begins to wait: the innermost now.
    Id wait();
    // A question was answered or went (with the window it serves).
    void ended(Id id);
    bool empty() const { return waiting_.empty(); }
    // What the user asks for from outside the program (a second start) brings the innermost
    // question forward: the one the program waits on now.
    std::optional<Id> forUserRequest() const;
    // The user turned to the program: every waiting question comes forward, the first asked
    // first, so that the innermost comes last, on top.
    std::vector<Id> onTurnTo() const { return waiting_; }

private:
    std::vector<Id> waiting_;  // innermost last
    Id next_ = 1;
};

}  // namespace appkit::qt

#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/qt/WindowPolicy.h"

using appkit::qt::WindowPolicy;

namespace appkit::qt {
void PrintTo(const WindowPolicy::Area& a, std::ostream* os) {
    *os << a.x << "," << a.y << " " << a.width << " x " << a.height;
}
}  // namespace appkit::qt

namespace {
using K = WindowPolicy::Keyboard;
using Situation = WindowPolicy::Situation;

// The situations the program meets, by who holds the keyboard and what Qt says.
const Situation kStartedByUser{K::Ours, true, false, false};         // just started, Qt says active
const Situation kStartedBehind{K::Another, false, false, false};      // started, another program active
const Situation kWorkingHere{K::Ours, true, true, false};
// Qt says active, the X server says another program: Qt has not learnt yet that the user went
// there, or takes in a report of activation seconds late.
const Situation kUserWentElsewhere{K::Another, true, true, false};
const Situation kPopUpJustClosed{K::Nobody, false, true, false};
const Situation kSecondStart{K::Another, false, true, true};
const Situation kOffXActive{K::Unknown, true, true, false};
const Situation kOffXInactive{K::Unknown, false, true, false};
const Situation kNobodyAtStart{K::Nobody, false, false, false};
// Started by the desktop at login: Qt says active as it says of every program just started.
const Situation kAtLoginBesideAnother{K::Another, true, false, false, false};
const Situation kAtLoginAlone{K::Nobody, true, false, false, false};
}  // namespace

// Who comes forward and who takes the keyboard: a row for each situation, the answers to a window
// shown by the program (an outside event: no activation asked), to a raise, to a key window to be
// brought forward, and to a dialog of a window on screen.
TEST(WindowPolicy, WhatComesForwardAndTakesTheKeyboard) {
    struct Row {
        const char* what;
        Situation s;
        bool waitsBelow;      // a window shown without activation waits below, marked
        bool takesFreeKeys;   // ... or takes the keyboard nobody holds
        bool raised;
        bool keyWindowForward;
        WindowPolicy::Dialog dialog;
    } rows[] = {
        {"started by the user", kStartedByUser, false, false, true, true, WindowPolicy::Dialog::ComeForward},
        {"started while another program is active", kStartedBehind, true, false, false, false, WindowPolicy::Dialog::WaitBelowAndMark},
        {"the user works here", kWorkingHere, false, false, true, true, WindowPolicy::Dialog::ComeForward},
        {"the user went to another program, Qt says active", kUserWentElsewhere, true, false, false, false,
         WindowPolicy::Dialog::WaitBelowAndMark},
        {"the program's pop-up just closed", kPopUpJustClosed, false, true, true, true, WindowPolicy::Dialog::ComeForward},
        {"a second start: the user's", kSecondStart, false, false, true, true, WindowPolicy::Dialog::ComeForward},
        {"off X, active", kOffXActive, false, false, true, true, WindowPolicy::Dialog::ComeForward},
        {"off X, another program active", kOffXInactive, true, false, false, false, WindowPolicy::Dialog::WaitBelowAndMark},
        {"nobody has the keyboard at the start", kNobodyAtStart, true, false, false, false, WindowPolicy::Dialog::WaitBelowAndMark},
        {"started at login while the user types in another program", kAtLoginBesideAnother, true, false, false, false,
         WindowPolicy::Dialog::WaitBelowAndMark},
        {"started at login, nobody typing", kAtLoginAlone, false, true, true, true, WindowPolicy::Dialog::ComeForward},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto shown = WindowPolicy::show(r.s, false, true);
        EXPECT_EQ(shown.waitBelowAndMark, r.waitsBelow);
        EXPECT_EQ(shown.takeFreeKeyboard, r.takesFreeKeys);
        // Placed by the window manager, it still waits below, unless the user turned here.
        EXPECT_EQ(WindowPolicy::stillWaitsBelow(r.s), r.waitsBelow);
        EXPECT_EQ(WindowPolicy::raise(r.s), r.raised);
        EXPECT_EQ(WindowPolicy::bringKeyWindowForward(r.s, false), r.keyWindowForward);
        // An active window made anew at another place is active again as a key window would come
        // forward; one that was not active stays so.
        EXPECT_EQ(WindowPolicy::activeAgainWhenMadeAnew(r.s, true), r.keyWindowForward);
        EXPECT_FALSE(WindowPolicy::activeAgainWhenMadeAnew(r.s, false));
        EXPECT_EQ(WindowPolicy::dialog(r.s, true), r.dialog);
        // What the program is asked to activate, and what the user asked for, comes forward.
        EXPECT_FALSE(WindowPolicy::show(r.s, true, true).waitBelowAndMark);
        EXPECT_TRUE(WindowPolicy::bringKeyWindowForward(r.s, true));
        // A dialog of no window on screen has nobody to wait below.
        EXPECT_EQ(WindowPolicy::dialog(r.s, false), WindowPolicy::Dialog::ComeForward);
        // A window that cannot take the keyboard never takes it.
        EXPECT_FALSE(WindowPolicy::show(r.s, false, false).takeFreeKeyboard);
    }
}

// A report of activation counts while the window system agrees; a kept-above window waiting for
// the user is not kept above.
TEST(WindowPolicy, ReportsAndKeptAboveWindows) {
    EXPECT_TRUE(WindowPolicy::activationReportHolds(kWorkingHere));
    EXPECT_FALSE(WindowPolicy::activationReportHolds(kUserWentElsewhere));
    EXPECT_TRUE(WindowPolicy::activationReportHolds(kPopUpJustClosed));
    EXPECT_TRUE(WindowPolicy::activationReportHolds(kOffXActive));
    EXPECT_FALSE(WindowPolicy::activationReportHolds(kOffXInactive));
    EXPECT_TRUE(WindowPolicy::keepAbove(true, false));
    EXPECT_FALSE(WindowPolicy::keepAbove(true, true));
    EXPECT_FALSE(WindowPolicy::keepAbove(false, false));
}

// What the user hid stays hidden: a window the program shows meanwhile (a unit came back) waits
// for the user to show the program.
TEST(WindowPolicy, WhatTheUserHidStaysHidden) {
    EXPECT_TRUE(WindowPolicy::keptHidden(true));
    EXPECT_FALSE(WindowPolicy::keptHidden(false));
}

// After a menu of the bar closes, the keys go back to the window's controls, however it closed,
// unless the user went on to the next menu of the bar.
TEST(WindowPolicy, KeysAfterAMenuOfTheBarCloses) {
    using How = WindowPolicy::BarMenuClosed;
    using To = WindowPolicy::KeysGoTo;
    EXPECT_EQ(WindowPolicy::keysAfterBarMenu(How::Escape), To::WindowControls);
    EXPECT_EQ(WindowPolicy::keysAfterBarMenu(How::Otherwise), To::WindowControls);
    EXPECT_EQ(WindowPolicy::keysAfterBarMenu(How::ToAnotherMenu), To::Menus);
}

// Each kind of window, and what its activation asks of the window system.
TEST(WindowPolicy, KindsOfWindowsAndTheirActivation) {
    using Kind = WindowPolicy::Kind;
    using A = WindowPolicy::Activation;
    EXPECT_EQ(WindowPolicy::kind(false, true), Kind::Window);
    EXPECT_EQ(WindowPolicy::kind(false, false), Kind::Window);
    EXPECT_EQ(WindowPolicy::kind(true, true), Kind::PopUp);
    EXPECT_EQ(WindowPolicy::kind(true, false), Kind::Tip);
    EXPECT_EQ(WindowPolicy::activation(Kind::Window), A::WindowSystem);
    EXPECT_EQ(WindowPolicy::activation(Kind::PopUp), A::FocusOnly);
    EXPECT_EQ(WindowPolicy::activation(Kind::Tip), A::None);
}

// A window of the program's own shown again is made anew, at the place its frame says, where a
// window manager would map it where it was made or last on screen: under XWayland only, and never
// a pop-up or a tip (placed past the window manager).
TEST(WindowPolicy, WhichWindowsAreMadeAnewAsTheyShow) {
    using WS = WindowPolicy::WindowSystem;
    using Kind = WindowPolicy::Kind;
    struct Row {
        WS ws;
        Kind kind;
        bool anew;
    } rows[] = {
        {WS::XWayland, Kind::Window, true}, {WS::XWayland, Kind::PopUp, false}, {WS::XWayland, Kind::Tip, false},
        {WS::X11, Kind::Window, false},     {WS::Wayland, Kind::Window, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.ws) * 10 + static_cast<int>(r.kind));
        EXPECT_EQ(WindowPolicy::madeAnewAsShown(r.ws, r.kind), r.anew);
    }
}

// How the program's placing of a window is carried out, as the window waits for its map or is on
// screen: under XWayland nothing reaches a window of its own before its map, and one on screen that
// the program moves is made anew there (moved in place, it stayed where it was first made).
TEST(WindowPolicy, HowAWindowIsPlacedAsItWaitsForItsMapOrIsOnScreen) {
    using WS = WindowPolicy::WindowSystem;
    using Kind = WindowPolicy::Kind;
    using M = WindowPolicy::Mapping;
    using P = WindowPolicy::Placing;
    struct Row {
        const char* what;
        WS ws;
        Kind kind;
        M mapping;
        bool moved;
        P placing;
    } rows[] = {
        {"XWayland, recalled place known after the first show", WS::XWayland, Kind::Window, M::On, true, P::MakeAnew},
        {"XWayland, on screen, resized in place", WS::XWayland, Kind::Window, M::On, false, P::Configure},
        {"XWayland, moved before the map", WS::XWayland, Kind::Window, M::Waiting, true, P::Hold},
        {"XWayland, resized before the map", WS::XWayland, Kind::Window, M::Waiting, false, P::Hold},
        {"XWayland, off screen: made where the frame says", WS::XWayland, Kind::Window, M::Off, true, P::Configure},
        {"XWayland, a pop-up placed past the window manager", WS::XWayland, Kind::PopUp, M::On, true, P::Configure},
        {"XWayland, a tip before its map", WS::XWayland, Kind::Tip, M::Waiting, true, P::Configure},
        {"X11, moved on screen", WS::X11, Kind::Window, M::On, true, P::Configure},
        {"X11, moved before the map", WS::X11, Kind::Window, M::Waiting, true, P::Configure},
        {"Wayland, moved on screen", WS::Wayland, Kind::Window, M::On, true, P::Configure},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowPolicy::placing(r.ws, r.kind, r.mapping, r.moved), r.placing);
    }
}

// The work area under each window system, and where a window's top goes in it: its menu bar and
// drawn title inside, never under a panel or off the screen.
TEST(WindowPolicy, WorkAreaAndWhereAWindowsTopGoes) {
    using WS = WindowPolicy::WindowSystem;
    using Area = WindowPolicy::Area;
    const Area screen{0, 0, 1200, 740}, panel{0, 30, 1200, 710}, band{0, 40, 1200, 700};
    struct Row {
        const char* what;
        Area available;
        WS ws;
        bool published;
        Area work;
    } rows[] = {
        {"X11, a panel published", panel, WS::X11, true, panel},
        {"X11, no panels", screen, WS::X11, true, screen},
        {"XWayland, a work area published", screen, WS::XWayland, true, screen},
        {"XWayland, none published", screen, WS::XWayland, false, band},
        {"Wayland", screen, WS::Wayland, false, band},
        {"XWayland, a panel published", panel, WS::XWayland, true, panel},
        {"a low screen under Wayland: a quarter at most", {0, 0, 1200, 100}, WS::Wayland, false, {0, 25, 1200, 75}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowPolicy::workArea(r.available == panel ? screen : r.available, r.available, r.ws, r.published), r.work);
    }
    const double title = 22, menu = 24;
    struct Top {
        const char* what;
        double asked, bandHeight, expected;
    } tops[] = {
        {"inside: where asked", 200, menu + title, 200},
        {"above the work area: below the panel", 8, title, 40},
        {"off the top of the screen", -300, menu, 40},
        {"below the bottom: the title still on screen", 900, title, 740 - title},
        {"a frame of the window manager's: where asked", -300, 0, -300},
    };
    for (const Top& t : tops) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(WindowPolicy::topInWorkArea(t.asked, t.bandHeight, band), t.expected);
    }
}

// How long a window's content is laid out: a window recalled onto a screen too short for it keeps
// its content at what it needs, scrolled as a whole, never one of its parts squeezed.
TEST(WindowPolicy, AWindowFittedToAShortScreenScrollsItsContentAsAWhole) {
    struct Row {
        const char* what;
        double frame, needed, available, content;
    } rows[] = {
        {"room enough: the frame's", 798, 798, 1035, 798},
        {"larger than needed: the frame's", 900, 798, 1035, 900},
        {"fitted to a short screen: what the content needs", 700, 798, 700, 798},
        {"the window's minimum taller than the screen: what the content needs", 740, 764, 716, 764},
        {"the user made it shorter on a tall screen: the frame's", 700, 798, 1035, 700},
        {"no work area known: the frame's", 700, 798, 0, 700},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowPolicy::contentLength(r.frame, r.needed, r.available), r.content);
    }
}

// A pop-up placed at its control from its window's frame, the window lying elsewhere by what the
// X server says: it moves with the window and stays on the work area (y 40 to 740 of a 1200 x 740
// screen), its size kept.
TEST(WindowPolicy, APopUpGoesWithItsWindowAndStaysOnTheWorkArea) {
    using Area = WindowPolicy::Area;
    const Area work{0, 40, 1200, 700};
    struct Row {
        const char* what;
        Area asked;
        WindowPolicy::Point offset;
        Area placed;
    } rows[] = {
        {"the window where its frame says, the menu past the screen's right edge", {980, 200, 250, 300}, {0, 0}, {950, 200, 250, 300}},
        {"the window lower than its frame says, the menu fitted from the frame",
         {980, 40, 250, 688}, {0, 182}, {950, 52, 250, 688}},
        {"the window lower, the menu short enough to follow it", {100, 40, 250, 400}, {0, 182}, {100, 222, 250, 400}},
        {"the window left of its frame, past the screen's edge", {100, 300, 200, 100}, {-150, 0}, {0, 300, 200, 100}},
        {"the window above its frame, the menu's top under the panel", {100, 60, 200, 100}, {0, -50}, {100, 40, 200, 100}},
        {"a menu longer than the work area keeps its top in it", {100, 40, 200, 800}, {0, 30}, {100, 40, 200, 800}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowPolicy::popUpPlace(r.asked, r.offset, work), r.placed);
    }
}

// Whether the window takes the keyboard nobody holds, and whether the program asks the window
// system to activate a window at all.
TEST(WindowPolicy, AFreeKeyboardAndAskingForActivation) {
    struct Free {
        K keyboard;
        bool free;
    } frees[] = {{K::Nobody, true}, {K::Ours, false}, {K::Another, false}, {K::Unknown, false}};
    for (const Free& f : frees) {
        SCOPED_TRACE(static_cast<int>(f.keyboard));
        Situation s;
        s.keyboard = f.keyboard;
        EXPECT_EQ(WindowPolicy::keyboardFree(s), f.free);
    }
    struct Ask {
        const char* what;
        bool answeringReport, active, asks;
    } asks[] = {
        {"the program makes an inactive window key", false, false, true},
        {"the window is active already", false, true, false},
        {"the program answers the window system's report", true, false, false},
        {"both", true, true, false},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.what);
        EXPECT_EQ(WindowPolicy::asksActivation(a.answeringReport, a.active), a.asks);
    }
}

// Where a pop-up and a menu of the bar go: by the X server's account of where their window lies
// where it can be asked, else by Qt's; a window's own place as its frame learns it.
TEST(WindowPolicy, WhereAPopUpAndAMenuOfTheBarGo) {
    using P = WindowPolicy::Point;
    using WS = WindowPolicy::WindowSystem;
    using Kind = WindowPolicy::Kind;
    // Weston under XWayland: the window is at (984,40), Qt believes it inside the frame at
    // (952,8); the window's frame puts it at (984,40).
    const P xServer{984, 40}, qt{952, 8}, fromFrame{984, 40};
    struct Row {
        const char* what;
        std::optional<P> xServer;
        P qt, fromFrame, popUpOffset, barMenuShift;
    } rows[] = {
        {"X: the X server's account counts over Qt's", xServer, qt, fromFrame, {0, 0}, {32, 32}},
        {"X: both agree, the window not where its frame says", P{100, 200}, P{100, 200}, P{100, 180}, {0, 20}, {0, 0}},
        {"off X: Qt's account", std::nullopt, qt, fromFrame, {-32, -32}, {0, 0}},
        {"off X, Qt's account where the frame says", std::nullopt, fromFrame, fromFrame, {0, 0}, {0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowPolicy::popUpOffset(r.xServer, r.qt, r.fromFrame), r.popUpOffset);
        EXPECT_EQ(WindowPolicy::barMenuShift(r.xServer, r.qt), r.barMenuShift);
    }
    struct Place {
        WS ws;
        Kind kind;
        bool fromXServer;
    } places[] = {
        {WS::XWayland, Kind::Window, true}, {WS::XWayland, Kind::PopUp, false}, {WS::XWayland, Kind::Tip, false},
        {WS::X11, Kind::Window, false},     {WS::Wayland, Kind::Window, false},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(static_cast<int>(p.ws) * 10 + static_cast<int>(p.kind));
        EXPECT_EQ(WindowPolicy::placeFromXServer(p.ws, p.kind), p.fromXServer);
    }
    // Qt's Wayland platform places a pop-up only as it maps: one that moves is shown again.
    EXPECT_TRUE(WindowPolicy::popUpShownAgainToMove(true, {10, 20}, {10, 40}));
    EXPECT_FALSE(WindowPolicy::popUpShownAgainToMove(true, {10, 20}, {10, 20}));
    EXPECT_FALSE(WindowPolicy::popUpShownAgainToMove(false, {10, 20}, {10, 40}));
}

// What the window system is asked for each kind of window and its styles: the window manager's
// frame or none, the buttons its title bar offers, kept above (as a tool window without a title).
TEST(WindowPolicy, WhatTheWindowSystemIsAskedForAWindow) {
    using Kind = WindowPolicy::Kind;
    using Styles = WindowPolicy::Styles;
    using Asks = WindowPolicy::Asks;
    const Styles all{true, false, true, true, true};
    const Styles titledOnly{true, false, false, false, false};
    const Styles closableOnly{true, false, true, false, false};
    const Styles drawnTitle{true, true, true, true, true};
    const Styles untitled{false, false, true, false, true};
    // kind, frameless, noShadow, titleBar, close, minimize, maximize, keptAbove, tool, translucent
    struct Row {
        const char* what;
        Kind kind;
        Styles styles;
        int level;
        bool opaque;
        double alpha;
        Asks asks;
    } rows[] = {
        {"a titled window: every button its style names", Kind::Window, all, 0, true, 1,
         {Kind::Window, false, false, true, true, true, true, false, false, false}},
        {"a titled window without buttons", Kind::Window, titledOnly, 0, true, 1,
         {Kind::Window, false, false, true, false, false, false, false, false, false}},
        {"a window that can only close", Kind::Window, closableOnly, 0, true, 1,
         {Kind::Window, false, false, true, true, false, false, false, false, false}},
        {"a drawn title: frameless", Kind::Window, drawnTitle, 0, true, 1,
         {Kind::Window, true, false, false, false, false, false, false, false, false}},
        {"untitled: frameless", Kind::Window, untitled, 0, true, 1,
         {Kind::Window, true, false, false, false, false, false, false, false, false}},
        {"a titled window kept above", Kind::Window, all, 3, true, 1,
         {Kind::Window, false, false, true, true, true, true, true, false, false}},
        {"a drawn title kept above: no tool window", Kind::Window, drawnTitle, 3, true, 1,
         {Kind::Window, true, false, false, false, false, false, true, false, false}},
        {"an untitled panel kept above: a tool window", Kind::Window, untitled, 3, true, 1,
         {Kind::Window, true, false, false, false, false, false, true, true, false}},
        {"a level below the ordinary ones", Kind::Window, untitled, -1, true, 1,
         {Kind::Window, true, false, false, false, false, false, false, false, false}},
        {"a pop-up: frameless, no shadow, never kept above", Kind::PopUp, all, 3, true, 1,
         {Kind::PopUp, true, true, false, false, false, false, false, false, false}},
        {"a tip", Kind::Tip, untitled, 0, true, 1, {Kind::Tip, true, true, false, false, false, false, false, false, false}},
        {"not opaque: translucent", Kind::Window, untitled, 0, false, 1,
         {Kind::Window, true, false, false, false, false, false, false, false, true}},
        {"a background not wholly opaque: translucent", Kind::PopUp, untitled, 0, true, 0.95,
         {Kind::PopUp, true, true, false, false, false, false, false, false, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowPolicy::asks(r.kind, r.styles, r.level, r.opaque, r.alpha), r.asks);
    }
    EXPECT_TRUE(WindowPolicy::decorated(all));
    EXPECT_FALSE(WindowPolicy::decorated(drawnTitle));
    EXPECT_FALSE(WindowPolicy::decorated(untitled));
    EXPECT_TRUE(WindowPolicy::drawnTitle(drawnTitle));
    EXPECT_FALSE(WindowPolicy::drawnTitle(all));
    EXPECT_FALSE(WindowPolicy::drawnTitle({false, true, false, false, false}));
}

// The questions waiting for the user: a request from outside brings the innermost forward; when
// the user turns to the program they all come, the first asked first, the innermost on top.
TEST(WindowPolicy, WaitingDialogsComeForwardInnermostOnTop) {
    using Ids = std::vector<appkit::qt::WaitingDialogs::Id>;
    appkit::qt::WaitingDialogs waiting;
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(waiting.forUserRequest(), std::nullopt);
    EXPECT_EQ(waiting.onTurnTo(), Ids{});
    const auto outer = waiting.wait();
    EXPECT_EQ(waiting.forUserRequest(), outer);
    const auto inner = waiting.wait();
    EXPECT_NE(inner, outer);
    EXPECT_EQ(waiting.forUserRequest(), inner);
    EXPECT_EQ(waiting.onTurnTo(), (Ids{outer, inner}));
    // The inner one answered: the outer one is the program's question again.
    waiting.ended(inner);
    EXPECT_EQ(waiting.forUserRequest(), outer);
    EXPECT_EQ(waiting.onTurnTo(), Ids{outer});
    // One that went with its window meanwhile leaves the others in their order.
    const auto third = waiting.wait();
    const auto fourth = waiting.wait();
    waiting.ended(third);
    EXPECT_EQ(waiting.onTurnTo(), (Ids{outer, fourth}));
    EXPECT_EQ(waiting.forUserRequest(), fourth);
    waiting.ended(fourth);
    waiting.ended(outer);
    EXPECT_TRUE(waiting.empty());
    // A new question is never taken for one that went.
    EXPECT_NE(waiting.wait(), inner);
}

// Which button of an alert Escape presses, and what an alert answers that ends unanswered.
TEST(WindowPolicy, TheButtonEscapePressesAndTheAnswerOfAnAlertLeftUnanswered) {
    struct Row {
        std::vector<std::string> buttons;
        std::optional<std::size_t> escape;
        std::size_t unanswered;
    } rows[] = {
        {{"OK"}, 0, 0},
        {{}, 0, 0},
        {{"Save", "Cancel", "Don't Save"}, 1, 1},
        {{"Yes", "No"}, 1, 1},
        {{"Replace", "No", "Cancel"}, 1, 1},
        {{"Quit", "Keep Running"}, std::nullopt, 0},
        {{"Cancelled", "no"}, std::nullopt, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.buttons.empty() ? std::string("no buttons") : r.buttons.front());
        EXPECT_EQ(WindowPolicy::escapeButton(r.buttons), r.escape);
        EXPECT_EQ(WindowPolicy::unansweredButton(r.buttons), r.unanswered);
    }
}

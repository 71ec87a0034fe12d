#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
        EXPECT_EQ(WindowPolicy::raise(r.s), r.raised);
        EXPECT_EQ(WindowPolicy::bringKeyWindowForward(r.s, false), r.keyWindowForward);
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
        double dx, dy;
        Area placed;
    } rows[] = {
        {"the window where its frame says, the menu past the screen's right edge", {980, 200, 250, 300}, 0, 0, {950, 200, 250, 300}},
        {"the window lower than its frame says, the menu fitted from the frame",
         {980, 40, 250, 688}, 0, 182, {950, 52, 250, 688}},
        {"the window lower, the menu short enough to follow it", {100, 40, 250, 400}, 0, 182, {100, 222, 250, 400}},
        {"the window left of its frame, past the screen's edge", {100, 300, 200, 100}, -150, 0, {0, 300, 200, 100}},
        {"the window above its frame, the menu's top under the panel", {100, 60, 200, 100}, 0, -50, {100, 40, 200, 100}},
        {"a menu longer than the work area keeps its top in it", {100, 40, 200, 800}, 0, 30, {100, 40, 200, 800}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(WindowPolicy::popUpPlace(r.asked, r.dx, r.dy, work), r.placed);
    }
}

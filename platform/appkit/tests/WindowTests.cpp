#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/appkit/qt/QtHost.h"
#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/tests/Fixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/tests/BrokenPipe.h"
#include "platform/foundation/UserDefaults.h"

using namespace appkit;
using namespace appkit::test;

namespace {
struct Recorder : WindowDelegate {
    std::vector<std::string> log;
    std::string name;
    bool allowClose = true;
    explicit Recorder(std::string n) : name(std::move(n)) {}
    void windowDidBecomeKey(Window&) override { log.push_back(name + ":becomeKey"); }
    void windowDidResignKey(Window&) override { log.push_back(name + ":resignKey"); }
    void windowWillClose(Window&) override { log.push_back(name + ":willClose"); }
    void windowDidResize(Window&) override { log.push_back(name + ":resize"); }
    bool windowShouldClose(Window&) override {
        log.push_back(name + ":shouldClose");
        return allowClose;
    }
};
}  // namespace

using Windows = AppKitTest;

TEST_F(Windows, KeyChangesResignTheOldKeyWindowFirst) {
    auto a = window(), b = window();
    auto log = std::make_shared<Recorder>("A");
    auto logB = std::make_shared<Recorder>("B");
    a->setDelegate(log);
    b->setDelegate(logB);
    a->makeKeyAndOrderFront();
    EXPECT_TRUE(a->isKeyWindow());
    b->makeKeyAndOrderFront();
    EXPECT_TRUE(b->isKeyWindow());
    EXPECT_FALSE(a->isKeyWindow());
    EXPECT_EQ(log->log, (std::vector<std::string>{"A:becomeKey", "A:resignKey"}));
    // Hiding the key window resigns it at once; the next window takes over.
    b->orderOut();
    EXPECT_EQ(logB->log.back(), "B:resignKey");
    EXPECT_TRUE(a->isKeyWindow());
}

// What the user hid stays hidden until the user shows it: a window the program orders front
// meanwhile (a unit came back) comes back with the others, and one it ordered out stays out.
TEST_F(Windows, WhatTheUserHidStaysHiddenUntilShown) {
    auto shown = window(), later = window(), gone = window();
    shown->makeKeyAndOrderFront();
    gone->orderFront();
    Application::shared().hide();
    EXPECT_FALSE(shown->isVisible());
    later->makeKeyAndOrderFront();
    gone->orderOut();
    EXPECT_FALSE(later->isVisible()) << "shown while the program is hidden";
    EXPECT_TRUE(Application::shared().isHidden());
    Application::shared().unhide();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(later->isVisible());
    EXPECT_FALSE(gone->isVisible()) << "ordered out while hidden, it came back";
}

TEST_F(Windows, UntitledWindowsAreNotMadeKeyAndLevelsOrder) {
    auto tip = window({0, 0, 40, 20}, WindowStyle::Closable);
    auto normal = window();
    normal->makeKeyAndOrderFront();
    tip->setLevel(WindowLevel::Floating);
    tip->makeKeyAndOrderFront();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(normal->isKeyWindow());
    auto essentials = window();
    essentials->setLevel(4);
    essentials->orderFront();
    normal->orderFront();
    auto order = Application::shared().orderedWindows();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], essentials.get());
    EXPECT_EQ(order[1], tip.get());
    EXPECT_EQ(order[2], normal.get());
}

TEST_F(Windows, OnlyCloseTellsWillCloseAndClosedWindowsLiveOn) {
    auto w = window();
    auto log = std::make_shared<Recorder>("W");
    w->setDelegate(log);
    w->makeKeyAndOrderFront();
    w->setIsVisible(false);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(std::count(log->log.begin(), log->log.end(), "W:willClose"), 0);
    w->makeKeyAndOrderFront();
    log->allowClose = false;
    w->performClose();
    EXPECT_TRUE(w->isVisible());
    log->allowClose = true;
    w->performClose();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(std::count(log->log.begin(), log->log.end(), "W:willClose"), 1);
    w->makeKeyAndOrderFront();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Windows, ClosingTheLastWindowEndsTheProgramWhenTheDelegateSaysSo) {
    struct Delegate : ApplicationDelegate {
        bool quitAfterLast = true;
        bool applicationShouldTerminateAfterLastWindowClosed() override { return quitAfterLast; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto& app = Application::shared();
    app.setDelegate(delegate);
    int ended = 0;
    app.setTerminationHandler([&] { ++ended; });
    auto a = window(), b = window();
    auto panel = Window::make<Panel>(Rect{0, 0, 100, 100}, WindowStyle::Titled);
    a->makeKeyAndOrderFront();
    b->makeKeyAndOrderFront();
    panel->orderFront();
    a->performClose();
    EXPECT_EQ(ended, 0) << "another window is still open";
    b->orderOut();
    EXPECT_EQ(ended, 0) << "hiding is not closing";
    b->makeKeyAndOrderFront();
    b->close();
    EXPECT_EQ(ended, 1) << "a panel left open does not keep the program";
    Application::resetForTesting();
    app.setDelegate(delegate);
    app.setTerminationHandler([&] { ++ended; });
    delegate->quitAfterLast = false;
    a->makeKeyAndOrderFront();
    a->close();
    EXPECT_EQ(ended, 1);
}

TEST_F(Windows, TheSessionEndQuitsWithoutAskingButWaitsForWorkThatMustFinish) {
    struct Delegate : ApplicationDelegate {
        bool busy = false;
        int asked = 0, willTerminate = 0;
        TerminateReply applicationShouldTerminate() override {
            ++asked;
            return TerminateReply::Cancel;
        }
        void applicationWillTerminate() override { ++willTerminate; }
        bool applicationMustFinishBeforeSessionEnd() override { return busy; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto& app = Application::shared();
    app.setDelegate(delegate);
    int ended = 0;
    app.setTerminationHandler([&] { ++ended; });
    delegate->busy = true;
    app.terminateForSessionEnd();
    app.sessionEndMayProceed();  // the delegate says so only once its work is over
    EXPECT_EQ(ended, 0) << "work that must finish holds the quit";
    delegate->busy = false;
    app.sessionEndMayProceed();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(delegate->willTerminate, 1) << "the quit keeps what a quit keeps";
    EXPECT_EQ(delegate->asked, 0) << "nothing is asked at the session's end";
    app.sessionEndMayProceed();
    EXPECT_EQ(ended, 1);
}

// The display server can go while the program writes to it: the write must fail, not end the
// process with SIGPIPE before the lost display is noticed and the program quits its own way.
TEST_F(Windows, AWriteToAConnectionThatWentFailsInsteadOfEndingTheProgram) {
    qt::setDisplayLostHandler([] {});
    EXPECT_EQ(platform::test::writeToAClosedPeer(), EPIPE);
    qt::setDisplayLostHandler(nullptr);
}

TEST_F(Windows, EscapeThatNoViewTakesSendsCancelOperationAlongTheChain) {
    struct Delegate : ApplicationDelegate {
        int cancels = 0;
        Delegate() { setActionHandler("cancelOperation:", [this](Object*) { ++cancels; }); }
    };
    auto delegate = std::make_shared<Delegate>();
    Application::shared().setDelegate(delegate);
    auto w = window();
    w->makeKeyAndOrderFront();
    Event e = Event::key(EventType::KeyDown, KeyCode::Escape, "\x1b");
    Application::shared().sendEvent(e);
    EXPECT_EQ(delegate->cancels, 1);
}

TEST_F(Windows, FramesSizesAndResizeNotices) {
    auto w = window({100, 100, 400, 300}, WindowStyle::Titled | WindowStyle::Resizable);
    auto log = std::make_shared<Recorder>("W");
    w->setDelegate(log);
    EXPECT_EQ(w->frame(), Rect(100, 100, 400, 328));
    EXPECT_EQ(w->contentView()->frame(), Rect(0, 0, 400, 300));
    w->setFrameOrigin({0, 0});
    EXPECT_TRUE(log->log.empty());
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(Window::kDidResizeNotification, w.get(),
                                                                          [&](const platform::Notification&) { ++posted; });
    w->setFrame({0, 0, 500, 328}, true);
    w->setFrame({0, 0, 500, 328}, true);
    EXPECT_EQ(log->log, std::vector<std::string>{"W:resize"});
    EXPECT_EQ(posted, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    w->setStyleMask(w->styleMask() | WindowStyle::FullSizeContentView);
    EXPECT_EQ(w->contentView()->frame(), Rect(0, 0, 500, 328));
    w->center();
    EXPECT_EQ(w->frame().midX(), 720);
    EXPECT_GT(w->frame().midY(), 875 / 2.0);
}

TEST_F(Windows, SavedFramesRoundTripThroughStringsAndNames) {
    platform::UserDefaults defaults("com.zelmarworks.appkit-tests", std::filesystem::path(::testing::TempDir()) / "appkit-defaults");
    defaults.remove(Window::savedFrameKey("essentialsHorizontal"));
    platform::UserDefaults::setStandard(&defaults);
    auto w = window({50, 60, 300, 200});
    EXPECT_EQ(w->stringWithSavedFrame(), "50 60 300 228 0 0 1440 875");
    w->saveFrameUsingName("essentialsHorizontal");
    auto other = window({0, 0, 10, 10}, WindowStyle::Titled | WindowStyle::Resizable);
    EXPECT_TRUE(other->setFrameUsingName("essentialsHorizontal"));
    EXPECT_EQ(other->frame(), Rect(50, 60, 300, 228));
    EXPECT_FALSE(other->setFrameUsingName("essentialsVertical"));
    EXPECT_TRUE(other->setFrameFromString("{{1, 2}, {30, 40}}"));
    EXPECT_EQ(other->frame(), Rect(1, 2, 30, 40));
    EXPECT_FALSE(other->setFrameFromString("garbage"));
    EXPECT_EQ(other->frame(), Rect(1, 2, 30, 40));
    EXPECT_EQ(defaults.string("NSWindow Frame essentialsHorizontal"), "50 60 300 228 0 0 1440 875");
    platform::UserDefaults::setStandard(nullptr);
}

TEST_F(Windows, DrawnTitleBarButtonsCloseFullSizeWindows) {
    auto w = window({0, 0, 300, 200}, WindowStyle::Titled | WindowStyle::Closable | WindowStyle::FullSizeContentView);
    auto log = std::make_shared<Recorder>("W");
    w->setDelegate(log);
    w->makeKeyAndOrderFront();
    auto close = w->standardWindowButton(WindowButton::Close);
    ASSERT_TRUE(close);
    w->standardWindowButton(WindowButton::Zoom)->setHidden(true);
    const Point p = close->convertPointToView({close->bounds().midX(), close->bounds().midY()}, nullptr);
    EXPECT_GT(p.y, 200 - Window::kTitleBarHeight);
    click(*w, p);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(std::count(log->log.begin(), log->log.end(), "W:willClose"), 1);
    EXPECT_EQ(window({0, 0, 10, 10}, WindowStyle::Borderless)->standardWindowButton(WindowButton::Close), nullptr);
}

// A saved frame comes back as a usable window on the screen (1440 x 875 visible here): within the
// window's size limits, inside the visible area with its top edge first (below the minimum on a
// screen smaller than it), a fixed-size window at its own size; a frame that leaves no usable window
// is refused and the window stays where it is.
TEST_F(Windows, RestoredFramesAreClampedToTheLimitsAndTheScreen) {
    struct Case {
        unsigned style;
        Size min, max;
        const char* saved;
        std::optional<Rect> expected;
    };
    constexpr unsigned resizable = WindowStyle::Titled | WindowStyle::Resizable | WindowStyle::FullSizeContentView;
    constexpr unsigned fixed = WindowStyle::Titled | WindowStyle::Closable;
    const Size none{0, 0}, unbounded{1e9, 1e9};
    const Case cases[] = {
        {resizable, {200, 150}, {800, 600}, "0 0 0 28 0 0 1440 875", Rect{0, 0, 200, 150}},
        {resizable, {200, 150}, {800, 600}, "100 100 5000 5000 0 0 1440 875", Rect{100, 275, 800, 600}},
        {resizable, {200, 150}, {800, 600}, "3000 3000 400 300 0 0 2880 1800", Rect{1040, 575, 400, 300}},
        {resizable, {200, 150}, {800, 600}, "-500 -50 400 300", Rect{0, 0, 400, 300}},
        {resizable, {200, 150}, {800, 600}, "{{10, 20}, {300, 200}}", Rect{10, 20, 300, 200}},
        {resizable, none, unbounded, "0 0 3000 3000 0 0 1440 875", Rect{0, 0, 1440, 875}},
        // No limits to lift it: nothing usable.
        {resizable, none, unbounded, "0 0 0 28 0 0 1440 875", std::nullopt},
        {resizable, none, unbounded, "5 5 20 500 0 0 1440 875", std::nullopt},
        // A screen shorter than the window's minimum: fitted to the screen, below the minimum (the
        // content keeps its length and scrolls); narrower likewise.
        {resizable, {300, 1000}, unbounded, "10 10 300 1000 0 0 1440 875", Rect{10, 0, 300, 875}},
        {resizable, {2000, 150}, unbounded, "10 10 2000 300 0 0 1440 875", Rect{0, 10, 1440, 300}},
        // The program sizes a fixed window (400 x 300 content, 328 with its title bar): only the place comes back.
        {fixed, none, unbounded, "10 500 50 50 0 0 1440 875", Rect{10, 222, 400, 328}},
        {fixed, none, unbounded, "10 20 0 28 0 0 1440 875", Rect{10, 0, 400, 328}},
    };
    for (const auto& c : cases) {
        auto w = window({600, 400, 400, 300}, c.style);
        w->setMinSize(c.min);
        w->setMaxSize(c.max);
        const Rect before = w->frame();
        EXPECT_EQ(w->setFrameFromString(c.saved), c.expected.has_value()) << c.saved;
        EXPECT_EQ(w->frame(), c.expected.value_or(before)) << c.saved;
    }
}

// A window with a menu bar above its frame: a saved frame as high as the screen comes back lower by
// the bar, its top under the bar's band, so that the bar and the window both fit. A window taller
// than the screen by its minimum, centred, keeps its top edge (its title) on the screen.
TEST_F(Windows, RestoredAndCentredFramesKeepTheTopInReach) {
    struct BarHost : CountingHost {
        double menuBarHeight() const override { return 24; }
    };
    auto w = window({0, 0, 400, 300}, WindowStyle::Titled | WindowStyle::Resizable | WindowStyle::FullSizeContentView);
    w->setHost(std::make_unique<BarHost>());
    ASSERT_TRUE(w->setFrameFromString("20 0 1400 875 0 0 1440 875"));
    EXPECT_EQ(w->frame(), (Rect{20, 0, 1400, 851}));
    ASSERT_TRUE(w->setFrameFromString("20 100 1400 600 0 0 1440 875"));
    EXPECT_EQ(w->frame(), (Rect{20, 100, 1400, 600}));

    // Restored before it had a host (a window not shown yet), then given the bar: the window gives
    // up the bar's height at its bottom. One that fits with the bar stays as it is.
    for (const auto& [saved, before, after] : {std::tuple{"20 100 1400 875 0 0 1440 875", Rect{20, 0, 1400, 875}, Rect{20, 0, 1400, 851}},
                                               std::tuple{"20 100 1400 600 0 0 1440 875", Rect{20, 100, 1400, 600}, Rect{20, 100, 1400, 600}}}) {
        auto late = window({0, 0, 400, 300}, WindowStyle::Titled | WindowStyle::Resizable);
        ASSERT_TRUE(late->setFrameFromString(saved));
        EXPECT_EQ(late->frame(), before) << saved;
        late->menuBarCame(24);
        EXPECT_EQ(late->frame(), after) << saved;
    }

    auto tall = window({0, 0, 300, 1000}, WindowStyle::Titled | WindowStyle::Resizable);
    tall->setMinSize({300, 1000});
    tall->center();
    EXPECT_EQ(tall->frame().maxY(), 875);
    EXPECT_EQ(tall->frame().x(), 570);
}

// The window manager enforces the size limits: every change reaches the window on screen.
TEST_F(Windows, SizeLimitsReachTheWindowOnScreen) {
    auto w = window({0, 0, 400, 300}, WindowStyle::Titled | WindowStyle::Resizable);
    auto host = std::make_unique<CountingHost>();
    auto* counting = host.get();
    w->setHost(std::move(host));
    w->setMinSize({200, 100});
    w->setMaxSize({900, 700});
    w->setMinSize({200, 100});
    EXPECT_EQ(counting->limitChanges, 2);
    EXPECT_EQ(w->minSize(), (Size{200, 100}));
    EXPECT_EQ(w->maxSize(), (Size{900, 700}));
}

// Where the content reaches under the title bar, a control there takes its own clicks (a close
// button the window draws itself); a background across the window leaves the band to move it.
TEST_F(Windows, ControlsUnderAFullSizeTitleBarTakeTheirClicks) {
    struct ControlView : LoggingView {
        using LoggingView::LoggingView;
        bool mouseDownCanMoveWindow() const override { return false; }
    };
    auto w = window({100, 100, 300, 200}, WindowStyle::Titled | WindowStyle::Closable | WindowStyle::FullSizeContentView);
    for (auto b : {WindowButton::Close, WindowButton::Miniaturize, WindowButton::Zoom}) w->standardWindowButton(b)->setHidden(true);
    auto background = std::make_shared<ControlView>(Rect{0, 0, 300, 200}, "background");
    auto button = std::make_shared<ControlView>(Rect{0, 170, 40, 30}, "button");
    w->contentView()->addSubview(background);
    w->contentView()->addSubview(button);
    w->makeKeyAndOrderFront();
    click(*w, {20, 185});
    EXPECT_EQ(button->events(), (std::vector<std::string>{"button:down", "button:up"}));
    // Beside the button the band moves the window.
    mouse(*w, EventType::LeftMouseDown, {150, 185});
    mouse(*w, EventType::LeftMouseDragged, {160, 180});
    mouse(*w, EventType::LeftMouseUp, {150, 185});
    EXPECT_EQ(button->events().size(), 2u);
    EXPECT_TRUE(background->events().empty());
    EXPECT_EQ(w->frame().origin, (Point{110, 95}));
}

// A drag on the title, on the background of a window movable by it, or on an edge of a resizable
// window that draws its own frame is handed to the window system at its first move; the window
// moves itself only where the window system refuses, and a refused resize falls back to a move.
TEST_F(Windows, TitleAndEdgeDragsGoToTheWindowSystem) {
    struct AskingHost : CountingHost {
        bool takesMove = true, takesResize = true;
        int moves = 0;
        std::vector<unsigned> resizes;
        bool startSystemMove() override { return ++moves, takesMove; }
        bool startSystemResize(unsigned edges) override { return resizes.push_back(edges), takesResize; }
    };
    using namespace WindowEdge;
    const unsigned drawn = WindowStyle::Titled | WindowStyle::Resizable | WindowStyle::FullSizeContentView;
    struct Case {
        const char* what;
        unsigned style;
        bool byBackground;
        Point from;
        bool takesMove, takesResize;
        int moves;
        std::vector<unsigned> resizes;
        Point origin;  // where the window is after a drag by (+10, -5)
    };
    const std::vector<Case> cases = {
        {"title, taken", drawn, false, {150, 185}, true, true, 1, {}, {100, 100}},
        {"title, refused: moved by the program", drawn, false, {150, 185}, false, true, 1, {}, {110, 95}},
        {"background, taken", drawn, true, {150, 80}, true, true, 1, {}, {100, 100}},
        {"background of a window not movable by it", drawn, false, {150, 80}, true, true, 0, {}, {100, 100}},
        {"right edge, taken", drawn, false, {298, 80}, true, true, 0, {Right}, {100, 100}},
        {"bottom-left corner, taken", drawn, false, {1, 2}, true, true, 0, {Left | Bottom}, {100, 100}},
        {"top edge of the title", drawn, false, {150, 199}, true, true, 0, {Top}, {100, 100}},
        {"edge refused, title taken as a move", drawn, false, {150, 199}, true, false, 1, {Top}, {100, 100}},
        {"edge and move refused", drawn, false, {150, 199}, false, false, 1, {Top}, {110, 95}},
        {"edge of a window the program does not let resize", WindowStyle::Titled | WindowStyle::FullSizeContentView,
         true, {298, 80}, true, true, 1, {}, {100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window({100, 100, 300, 200}, c.style);
        w->setMovableByWindowBackground(c.byBackground);
        auto host = std::make_unique<AskingHost>();
        auto* asking = host.get();
        asking->takesMove = c.takesMove;
        asking->takesResize = c.takesResize;
        w->setHost(std::move(host));
        w->makeKeyAndOrderFront();
        // Points of the window: a window that moves with the pointer has it at the same point.
        mouse(*w, EventType::LeftMouseDown, c.from);
        mouse(*w, EventType::LeftMouseDragged, {c.from.x + 10, c.from.y - 5});
        mouse(*w, EventType::LeftMouseUp, w->frame().origin == Point{100, 100} ? Point{c.from.x + 10, c.from.y - 5} : c.from);
        EXPECT_EQ(asking->moves, c.moves);
        EXPECT_EQ(asking->resizes, c.resizes);
        EXPECT_EQ(w->frame().origin, c.origin);
        // A click that does not move asks nothing.
        mouse(*w, EventType::LeftMouseDown, c.from);
        mouse(*w, EventType::LeftMouseUp, c.from);
        EXPECT_EQ(asking->moves, c.moves);
    }
}

// The first click on the title of a window that is not key makes it key and still moves it.
TEST_F(Windows, TheFirstClickOnAnInactiveWindowsTitleMovesIt) {
    auto other = window({600, 100, 200, 200});
    auto w = window({100, 100, 300, 200}, WindowStyle::Titled | WindowStyle::FullSizeContentView);
    other->makeKeyAndOrderFront();
    w->orderFront();
    ASSERT_FALSE(w->isKeyWindow());
    mouse(*w, EventType::LeftMouseDown, {150, 185});
    mouse(*w, EventType::LeftMouseDragged, {160, 180});
    mouse(*w, EventType::LeftMouseUp, {150, 185});
    EXPECT_TRUE(w->isKeyWindow());
    EXPECT_EQ(w->frame().origin, (Point{110, 95}));
}

TEST_F(Windows, PanelsHideWhileTheApplicationIsInactive) {
    auto main = window();
    auto panel = Window::make<Panel>(Rect{0, 0, 100, 100}, WindowStyle::Titled);
    main->makeKeyAndOrderFront();
    panel->orderFront();
    Application::shared().setActive(false);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isKeyWindow());
    Application::shared().setActive(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(main->isKeyWindow());
}

// Two presses make a double click by the window system's time of each press, however long the
// program took between them: one held up for seconds between two quick presses still opens what a
// double click opens, and two presses far apart that it takes at once are still two clicks.
TEST_F(Windows, ClicksCountByWhenTheyWereMadeNotByWhenTheProgramTookThem) {
    struct ClickCounter : View {
        using View::View;
        std::vector<int> counts;
        void mouseDown(Event& e) override { counts.push_back(e.clickCount); }
    };
    qt::ensureApplication();
    auto w = window({100, 100, 400, 300});
    auto counter = std::make_shared<ClickCounter>(Rect{0, 0, 400, 300});
    w->contentView()->addSubview(counter);
    qt::makeHostIfNeeded(*w);
    w->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    auto* host = dynamic_cast<QWidget*>(w->host());
    ASSERT_NE(host, nullptr);
    QWidget* canvas = host->childAt(QPoint(200, 150));
    ASSERT_NE(canvas, nullptr);
    const QPointF at = canvas->mapFrom(host, QPointF(200, 150));
    const auto press = [&](quint64 ms) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, canvas->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            e.setTimestamp(ms);
            QCoreApplication::sendEvent(canvas, &e);
        }
    };
    const quint64 gap = static_cast<quint64>(Application::shared().doubleClickInterval() * 1000);
    press(10'000);
    clock.advance(gap / 1000.0 * 4);
    press(10'000 + gap / 5);
    // Far apart by the window system's time, taken in the same instant by the program.
    press(20'000);
    press(20'000 + gap * 4);
    EXPECT_EQ(counter->counts, (std::vector<int>{1, 2, 1, 1}));
}

// A window whose frame was restored as tall as the screen before it had a host, and that carries
// the menu bar: on screen, bar and window together fit the screen.
TEST_F(Windows, AWindowRestoredBeforeItsHostFitsWithItsMenuBar) {
    qt::ensureApplication();
    auto& app = Application::shared();
    app.setMainMenu(std::make_shared<Menu>("Main Menu"));
    auto file = std::make_shared<Menu>("File");
    file->addItem("Open", "", "o");
    app.mainMenu()->addItem("File", "", "")->setSubmenu(file);
    const Rect vf = Screen::mainScreen().visibleFrame();
    auto w = window({0, 0, 300, 200}, WindowStyle::Titled | WindowStyle::Resizable | WindowStyle::FullSizeContentView);
    w->setMinSize({100, 100});
    w->setShowsMainMenu(true);
    ASSERT_TRUE(w->setFrameFromString(stringWithSavedFrame(vf, vf)));
    qt::makeHostIfNeeded(*w);
    w->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto* widget = dynamic_cast<QWidget*>(w->host());
    ASSERT_NE(widget, nullptr);
    EXPECT_GT(w->host()->menuBarHeight(), 0);
    EXPECT_LE(widget->height(), vf.height());
    EXPECT_LE(w->frame().height() + w->host()->menuBarHeight(), vf.height());
}

// What the window system does with a window on its own reaches the window through its Qt
// host: minimised and restored by the window manager (Qt's window state), unmapped and mapped
// again (Qt's exposure). Each change of isOnScreen() is posted once; a minimised key window
// resigns.
TEST_F(Windows, TheWindowSystemsMinimiseAndUnmappingReachTheWindow) {
    qt::ensureApplication();
    auto w = window({100, 100, 400, 300}, WindowStyle::Titled | WindowStyle::Closable | WindowStyle::Miniaturizable);
    qt::makeHostIfNeeded(*w);
    int notices = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(Window::kDidChangeOcclusionStateNotification, w.get(),
                                          [&](const platform::Notification&) { ++notices; });
    w->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    auto* widget = dynamic_cast<QWidget*>(w->host());
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->windowHandle(), nullptr);
    EXPECT_TRUE(w->isOnScreen());
    EXPECT_EQ(notices, 1);

    widget->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isMiniaturized());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->isOnScreen());
    EXPECT_FALSE(w->isKeyWindow());
    EXPECT_EQ(notices, 2);

    widget->showNormal();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isMiniaturized());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isOnScreen());
    EXPECT_EQ(notices, 3);

    // The program's own minimise and restore go the same way, once each.
    w->miniaturize();
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->isMinimized());
    EXPECT_EQ(notices, 4);
    w->deminiaturize();
    QCoreApplication::processEvents();
    EXPECT_FALSE(widget->isMinimized());
    EXPECT_TRUE(w->isOnScreen());
    EXPECT_EQ(notices, 5);

    // Unmapped behind the program's back: still ordered in, but not on screen until mapped again.
    widget->windowHandle()->hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isOnScreen());
    EXPECT_EQ(notices, 6);
    widget->windowHandle()->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isOnScreen());
    EXPECT_EQ(notices, 7);

    w->close();
    EXPECT_FALSE(w->isOnScreen());
    EXPECT_EQ(notices, 8);
    center.removeObserver(token);
}

// Snapshots into a folder that cannot be made say so instead of writing nothing silently.
TEST_F(Windows, SnapshotIntoAnUnwritableFolderIsReported) {
    namespace fs = std::filesystem;
    auto w = window();
    w->makeKeyAndOrderFront();
    const fs::path dir = fs::temp_directory_path() / ("zelmar-snap-" + std::to_string(getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "plain-file") << "x"; }
    std::string error;
    // A regular file stands where the folder should be: no one, not even an administrator, can
    // make the folder.
    EXPECT_TRUE(Application::shared().snapshotWindows((dir / "plain-file" / "shots").string(), &error).empty());
    EXPECT_NE(error.find("cannot write snapshots into"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(Application::shared().snapshotWindows((dir / "shots").string(), &error).size(), 1u);
    EXPECT_TRUE(error.empty()) << error;
    fs::remove_all(dir);
}

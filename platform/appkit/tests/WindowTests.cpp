#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/appkit/tests/Fixture.h"
#include "platform/foundation/NotificationCenter.h"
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
    auto other = window({0, 0, 10, 10});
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

/*
 * Builds and tears down the process-wide state the program runs on: user defaults, output streams,
 * snapshot manager, application and audio backend. The constructor swaps in throwaway versions and
 * the destructor puts the earlier defaults and streams back. Between them launch and quit may
 * alternate, and settle drives the main loop by a virtual clock. The menu and view helpers work on
 * the shared application.
 */
#include "control/shell/tests/ShellTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "control/shell/tests/RecordingSnapshotManager.h"
#include "control/snapshots/SnapshotHost.h"
#include "emulator/Scenario.h"
#include "platform/appkit/ScrollView.h"
#include "platform/coreaudio/AudioHardware.h"

namespace zelmar::test {

AppFixture::AppFixture() {
    // Process ID and test name together keep the folders of parallel runs apart.
    folder = std::filesystem::temp_directory_path() /
             ("zelmar-control-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.ZelmarControl.test", folder);
    previousDefaults = platform::UserDefaults::setStandard(defaults.get());
    // Standard output and the diagnostic lines (standard error) go to buffers the tests read.
    previousOut = std::cout.rdbuf(out.rdbuf());
    previousDiagnostics = std::cerr.rdbuf(diagnostics.rdbuf());
    // The shell's calls of the snapshot manager are recorded, not carried out.
    setSnapshotManager(std::make_shared<RecordingSnapshotManager>());
}

AppFixture::~AppFixture() {
    // Goes first, while the streams and defaults the program uses are still the redirected ones.
    // The streams must be restored before their buffers, which are members, are destroyed.
    quit();
    setSnapshotManager(nullptr);
    std::cout.rdbuf(previousOut);
    std::cerr.rdbuf(previousDiagnostics);
    platform::UserDefaults::setStandard(previousDefaults);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Releases the program before the backend and emulator it runs on. It may run twice, as the
// destructor calls it again. It ends with a fresh recorder, so a test that needs another manager
// must install it anew.
void AppFixture::quit() {
    if (devicesManager) devicesManager.reset();
    viewController.reset();
    delegate.reset();
    setSnapshotHost(nullptr);
    audioDevices.clear();
    GLOBALlaunchedFromSnapshotFile = false;
    GLOBALlaunchSnapshotURL.clear();
    appkit::Application::resetForTesting();
    platform::AudioHardware::shared().removeAllListeners();
    platform::AudioHardware::shared().setBackend(nullptr);
    emulator.reset();
    setSnapshotManager(std::make_shared<RecordingSnapshotManager>());
}

void AppFixture::settle(double seconds) {
    // Pending work runs before the clock moves, so timers it starts count from the present time
    // and not from the later one.
    main.loop().runUntilIdle();
    clock.advance(seconds);
    main.loop().runUntilIdle();
}

void AppFixture::launch(const std::string& scenario, bool launchedBefore, const std::function<void()>& beforeArrival,
                        const std::vector<std::string>& openFiles) {
    auto parsed = emulator::Scenario::parse(scenario);
    ASSERT_TRUE(parsed) << scenario;
    emulator = emulator::Emulator::create(*parsed, main.loop());
    if (beforeArrival) beforeArrival();
    // False leaves the key alone. The defaults outlive quit, so a mark set by an earlier launch
    // stays.
    if (launchedBefore) defaults->set(kAppLaunchedBeforeKey, true);
    delegate = std::make_shared<AppDelegate>();
    appkit::Application::shared().setDelegate(delegate);
    appkit::Application::shared().finishLaunching(openFiles);
    settle();
}

std::shared_ptr<appkit::MenuItem> AppFixture::menuItem(const std::string& menu, const std::string& item) {
    auto mainMenu = appkit::Application::shared().mainMenu();
    if (!mainMenu) return nullptr;
    for (const auto& top : mainMenu->items())
        if (top->title() == menu && top->submenu()) return top->submenu()->itemWithTitle(item);
    return nullptr;
}

int AppFixture::menuState(const std::string& menu, const std::string& item) {
    auto i = menuItem(menu, item);
    // -1 for a missing item cannot be confused with an off mark, which is 0.
    return i ? static_cast<int>(i->state()) : -1;
}

bool AppFixture::choose(const std::string& menu, const std::string& item) {
    auto i = menuItem(menu, item);
    if (!i) return false;
    return i->menu()->performActionForItem(i);
}

std::vector<std::string> AppFixture::titles(const std::string& menu) {
    std::vector<std::string> result;
    auto mainMenu = appkit::Application::shared().mainMenu();
    if (!mainMenu) return result;
    for (const auto& top : mainMenu->items())
        if (top->title() == menu && top->submenu())
            for (const auto& i : top->submenu()->items()) result.push_back(i->isSeparatorItem() ? "-" : i->title());
    return result;
}

std::optional<appkit::Point> AppFixture::clickablePoint(appkit::View& view) {
    for (auto* v = view.superview(); v; v = v->superview())
        if (auto* clip = dynamic_cast<appkit::ClipView*>(v)) {
            const auto doc = clip->documentView();
            if (!doc) continue;
            // Converted anew for each clip view, from the innermost outwards, since scrolling an
            // inner one moves the view within the outer.
            const appkit::Rect r = view.convertRectToView(view.bounds(), doc.get());
            const appkit::Rect visible = clip->documentVisibleRect();
            if (visible.contains({r.midX(), r.midY()})) continue;
            // Centres the view but never scrolls below 0: with 200 visible, a centre at 500
            // scrolls to 400, one at 60 to 0.
            clip->scrollToPoint({std::max(0.0, r.midX() - visible.width() / 2), std::max(0.0, r.midY() - visible.height() / 2)});
        }
    auto& w = *view.window();
    w.layoutIfNeeded();
    const appkit::Rect b = view.bounds();
    // Tries 25 points, the centre first. A point counts only if the hit is the view itself, not a
    // subview or something covering it.
    for (double fy : {0.5, 0.3, 0.7, 0.15, 0.85})
        for (double fx : {0.5, 0.3, 0.7, 0.15, 0.85})
            if (const appkit::Point p = view.convertPointToView({b.minX() + b.width() * fx, b.minY() + b.height() * fy}, nullptr);
                w.hitTestWindowPoint(p) == &view)
                return p;
    return std::nullopt;
}

}  // namespace zelmar::test

// Zelmar Control's live meters, one tick at a time: a system of four Chorale units with every
// view populated, the Essentials window open and the mixer page (argument 0) or the output page
// (argument 1) shown, each shown window drawn into a backing of its own as its window host would
// draw it. One iteration is one 0.05 s tick of the program's clock: the meter timer reads the four
// units' meter blocks, applies the ballistics and runs the four meter callbacks, and the windows
// draw again what changed. With argument `qtHost` 1 the windows are drawn as the running program
// draws them: each on its Qt window (offscreen), the changed rectangles handed to Qt at the end of
// the tick's work and painted through Qt's backing store, as many paints as Qt makes.

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "control/access/AudioDevices.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/mixer/MixerMainView.h"
#include "control/shell/AppDelegate.h"
#include "control/shell/MainWindowView.h"
#include "control/shell/ViewController.h"
#include "control/snapshots/SnapshotHost.h"
#include "control/snapshots/SnapshotManager.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/qt/QtHost.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"

namespace {

using namespace zelmar;

// A window's backing: the window drawn whole once, then only what it marks as changed. The
// rectangles drawn again are counted, and apart those within `watched` (the page shown).
struct Backing {
    explicit Backing(appkit::Window& w, appkit::View* watchedView = nullptr)
        : window(w), bitmap(w.frame().size), context(bitmap) {
        window.drawInto(context);
        if (watchedView) watched = watchedView->convertRectToView(watchedView->bounds(), nullptr);
    }
    void update() {
        if (!window.isVisible() || !window.viewsNeedDisplay()) return;
        regions += window.dirtyRects().size();
        for (const auto& r : window.dirtyRects()) watchedRegions += watched.intersects(r);
        window.drawInto(context, {});
    }
    size_t regions = 0;
    size_t watchedRegions = 0;
    appkit::Rect watched;
    appkit::Window& window;
    appkit::Bitmap bitmap;
    appkit::PainterContext context;
};

// A window on its Qt window: what it marks is handed to Qt, which paints it into the window's
// backing store. The rectangles handed over are counted; so are ticks after which something
// marked was left unpainted (Qt painted nothing: the window is not exposed).
struct QtSide {
    explicit QtSide(appkit::Window& w) : window(w) {
        appkit::qt::makeHostIfNeeded(window);
        window.orderFront();
        QCoreApplication::processEvents();
    }
    void beforeEvents() {
        if (window.isVisible() && window.viewsNeedDisplay()) regions += window.dirtyRects().size();
    }
    void afterEvents() { unpainted += window.isVisible() && window.viewsNeedDisplay(); }
    size_t regions = 0;
    size_t unpainted = 0;
    appkit::Window& window;
};

void BM_ControlMeterTick(benchmark::State& state) {
    const bool outputPage = state.range(0) == 1;
    const bool qtHost = state.range(1) == 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto folder = std::filesystem::temp_directory_path() / ("zelmar-control-meter-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        platform::UserDefaults defaults("com.zelmarworks.ZelmarControl.bench", folder);
        auto* previousDefaults = platform::UserDefaults::setStandard(&defaults);
        defaults.set(kAppLaunchedBeforeKey, true);
        platform::VirtualClock clock;
        platform::ScopedMainRunLoop loop(clock);
        auto scenario = emulator::Scenario::parse("Chorale2+Chorale2+Chorale2+Chorale2");
        auto emu = emulator::Emulator::create(*scenario, loop.loop());

        auto& app = appkit::Application::shared();
        delegate = std::make_shared<AppDelegate>();
        app.setDelegate(delegate);
        app.finishLaunching();
        loop.loop().runUntilIdle();
        auto vc = std::dynamic_pointer_cast<ViewController>(viewController);
        if (!vc || audioDevices.size() != 4) {
            state.SkipWithError("the four units did not arrive");
        } else {
            vc->displayPrimaryWindow(true);
            vc->displayEssentialsWindow(true);
            if (outputPage)
                vc->primarySelectIOView();
            else
                vc->primarySelectMixerView();
            vc->layout();
            clock.advance(0.05);
            // The page shown must be the one asked for, populated with all four units.
            auto& surface = *vc->mainWindowView->cV;
            appkit::View* page = outputPage ? static_cast<appkit::View*>(surface.ioView.get()) : surface.mixerView.get();
            appkit::View* other = outputPage ? static_cast<appkit::View*>(surface.mixerView.get()) : surface.ioView.get();
            size_t outputStrips = 0;
            for (const auto& column : surface.ioView->cV->ioDeviceViews)
                for (const auto& row : column->outputViews) outputStrips += row->channelStrips.size();
            if (page->isHidden() || !other->isHidden() || surface.ioView->cV->ioDeviceViews.size() != 4 || outputStrips == 0) {
                state.SkipWithError("the page asked for is not shown with the four units");
            }
            state.counters["outputStrips"] = static_cast<double>(outputStrips);
            if (qtHost) {
                QtSide primary(*vc->primaryWindow), essentials(*vc->essentialsWindow);
                for (auto _ : state) {
                    clock.advance(0.05);
                    primary.beforeEvents();
                    essentials.beforeEvents();
                    // What the tick marked is handed to Qt by a posted call, which paints at once.
                    QCoreApplication::processEvents();
                    primary.afterEvents();
                    essentials.afterEvents();
                }
                state.counters["regionsPerTick"] = benchmark::Counter(
                    static_cast<double>(primary.regions + essentials.regions), benchmark::Counter::kAvgIterations);
                if (primary.unpainted + essentials.unpainted > 0) state.SkipWithError("Qt left marked rectangles unpainted");
            } else {
                Backing primary(*vc->primaryWindow, page), essentials(*vc->essentialsWindow);
                for (auto _ : state) {
                    clock.advance(0.05);
                    primary.update();
                    essentials.update();
                }
                // Rectangles drawn again per tick, to show that the meters move.
                state.counters["regionsPerTick"] = benchmark::Counter(
                    static_cast<double>(primary.regions + essentials.regions), benchmark::Counter::kAvgIterations);
                state.counters["pageRegionsPerTick"] =
                    benchmark::Counter(static_cast<double>(primary.watchedRegions), benchmark::Counter::kAvgIterations);
            }
        }
        devicesManager.reset();
        viewController.reset();
        delegate.reset();
        setSnapshotHost(nullptr);
        setSnapshotManager(nullptr);
        audioDevices.clear();
        platform::AudioHardware::shared().removeAllListeners();
        platform::AudioHardware::shared().setBackend(nullptr);
        emu.reset();
        platform::UserDefaults::setStandard(previousDefaults);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ControlMeterTick)
    ->ArgNames({"outputPage", "qtHost"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(10);

}  // namespace

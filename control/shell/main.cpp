// Zelmar Control: the mixer, outputs, monitors and settings of the connected Facet and Chorale
// units, on the emulated audio server.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/access/AudioDevices.h"
#include "control/access/ControllerAccessPoints.h"
#include "control/snapshots/SnapshotHost.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/shell/AppDelegate.h"
#include "control/shell/MainWindowView.h"
#include "control/shell/ViewController.h"
#include "emulator/EmbeddedEmulator.h"
#include "emulator/SystemCycling.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Bitmap.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"

namespace {

constexpr const char* kUsage =
    "usage: zelmar-control [--emulate UNITS] [--emulator shared|embedded] [SNAPSHOT-FILE]\n"
    "       zelmar-control [--emulate UNITS] --snapshot DIR\n"
    "\n"
    "The mixer, outputs, monitors and settings of the connected units. A second start hands its\n"
    "snapshot file to the running one.\n"
    "\n"
    "  --emulate UNITS   emulate these units, for example FacetC or FacetA+FacetB,Chorale2\n"
    "  --emulate-cycle S the emulated systems go away after S seconds and come back S seconds\n"
    "                    later, again and again (0.5 to 3600)\n"
    "  --emulate-offline-cycle S\n"
    "                    the last unit of the first system goes offline and comes back every\n"
    "                    S seconds (0.5 to 3600)\n"
    "  --snapshot DIR    write the primary window with the units (PrimaryWindow.png), the About\n"
    "                    box (About.png), the hover-help panel (HoverHelp.png), the Essentials\n"
    "                    window in both orientations (Essentials-horizontal.png,\n"
    "                    Essentials-vertical.png), the snapshot\n"
    "                    templates window (SnapshotTemplates.png), the primary window after\n"
    "                    the units are unplugged (PrimaryWindow-NoHardware.png), the settings\n"
    "                    sidebars of a Facet A and an offline Facet B (Sidebars.png) and the\n"
    "                    remote window of two Chorale units (Remote.png) into DIR, then quit\n"
    "  --help            show this text\n";

// Runs the main loop until `done` or 10 s of real time.
bool waitFor(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, platform::seconds(10));
}

void releaseGlobals() {
    // The windows go before the application object they tell of their going.
    zelmar::devicesManager.reset();
    zelmar::viewController.reset();
    zelmar::setSnapshotHost(nullptr);
    zelmar::setSnapshotManager(nullptr);
    zelmar::audioDevices.clear();
    appkit::Application::shared().setDelegate(nullptr);
    zelmar::delegate.reset();
}

// The left part of the device view: the system, device settings and channel sidebars.
bool writeSidebars(zelmar::ViewController& vc, const std::string& path) {
    vc.primaryWindow->layoutIfNeeded();
    auto& surface = *vc.mainWindowView->cV;
    // The window as it shows, the columns scrolled to their top, cut to their width.
    vc.mainWindowView->contentView()->scrollToPoint({0, 0});
    const appkit::Image window = vc.primaryWindow->renderToBitmap().toImage();
    const appkit::Size size = window.size();
    const double right = surface.channelSidebar->convertRectToView(surface.channelSidebar->bounds(), nullptr).maxX();
    appkit::Bitmap bitmap({right, size.height});
    appkit::PainterContext g(bitmap);
    g.drawImage(window, {0, 0, right, size.height}, {0, 0, right, size.height});
    return bitmap.writePNG(path);
}

// The primary window with the units, then without them, into `folder`; user defaults of its own
// in the folder, marked launched before, so that the user's settings are neither read nor changed.
int writeSnapshots(const std::filesystem::path& folder, zelmar::emulator::Emulator* emulator) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(folder / "defaults", ec);
    fs::create_directories(folder / "defaults", ec);
    platform::UserDefaults defaults("com.zelmarworks.ZelmarControl", folder / "defaults");
    platform::UserDefaults::setStandard(&defaults);
    defaults.set(zelmar::kAppLaunchedBeforeKey, true);

    auto& app = appkit::Application::shared();
    app.finishLaunching();
    auto vc = std::dynamic_pointer_cast<zelmar::ViewController>(zelmar::viewController);
    int status = 0;
    auto write = [&](const std::string& name) {
        vc->primaryWindow->layoutIfNeeded();
        const auto path = (folder / name).string();
        if (!vc->primaryWindow->writePNG(path)) {
            std::cerr << "zelmar-control: cannot write " << path << "\n";
            status = 1;
            return;
        }
        std::cout << path << std::endl;
    };
    if (!waitFor([] { return !zelmar::audioDevices.empty(); })) {
        std::cerr << "zelmar-control: no units arrived\n";
        status = 1;
    } else {
        write("PrimaryWindow.png");
        // The About box and the hover-help panel, each written as its own window.
        auto writeWindow = [&](appkit::Window& window, const std::string& name) {
            window.layoutIfNeeded();
            const auto path = (folder / name).string();
            if (!window.writePNG(path)) {
                std::cerr << "zelmar-control: cannot write " << path << "\n";
                status = 1;
                return;
            }
            std::cout << path << std::endl;
        };
        vc->displayAboutWindow(true);
        writeWindow(*vc->aboutWindow, "About.png");
        vc->displayAboutWindow(false);
        vc->displayHoverHelpWindow(true);
        writeWindow(*vc->hoverHelpWindow, "HoverHelp.png");
        vc->displayHoverHelpWindow(false);
        // The Essentials window in each orientation, left as it was found.
        auto& essentials = *vc->essentialsWindow;
        const bool horizontal = vc->horizontalEssentials;
        essentials.setOrientation(true);
        writeWindow(essentials, "Essentials-horizontal.png");
        essentials.setOrientation(false);
        writeWindow(essentials, "Essentials-vertical.png");
        essentials.setOrientation(horizontal);
        vc->displayTemplateWindow(true);
        writeWindow(*vc->snapshotsWindow, "SnapshotTemplates.png");
        vc->displayTemplateWindow(false);
        for (auto device : emulator->systemDevices()) emulator->unplugDevice(device);
        if (!waitFor([] { return zelmar::audioDevices.empty(); })) {
            std::cerr << "zelmar-control: the units did not go\n";
            status = 1;
        } else {
            write("PrimaryWindow-NoHardware.png");
        }
    }
    // The settings sidebars of two units, the second offline; the assignment window of two units
    // of the larger interface.
    auto check = [&](bool ok, const std::string& what) {
        if (ok) return true;
        std::cerr << "zelmar-control: " << what << "\n";
        status = 1;
        return false;
    };
    auto connect = [&](const std::vector<zelmar::catalogue::ZelmarModel>& units, std::optional<size_t> offline) {
        const auto system = emulator->addSystem(units);
        if (offline) emulator->setUnitOffline(emulator->unitIDs(system).at(*offline), true);
        emulator->publishTalkbackDevices();
        return check(waitFor([&] { return zelmar::audioDevices.size() == units.size(); }), "the units did not arrive");
    };
    auto disconnect = [&] {
        for (auto device : emulator->systemDevices()) emulator->unplugDevice(device);
        return check(waitFor([] { return zelmar::audioDevices.empty(); }), "the units did not go");
    };
    using zelmar::catalogue::ZelmarModel;
    if (status == 0 && connect({ZelmarModel::FacetA, ZelmarModel::FacetB}, 1)) {
        const auto path = (folder / "Sidebars.png").string();
        if (check(writeSidebars(*vc, path), "cannot write " + path)) std::cout << path << std::endl;
        disconnect();
    }
    if (status == 0 && connect({ZelmarModel::Chorale2, ZelmarModel::Chorale2}, std::nullopt)) {
        vc->displayRemoteWindow(true);
        const auto path = (folder / "Remote.png").string();
        if (check(vc->remoteWindow->writePNG(path), "cannot write " + path)) std::cout << path << std::endl;
        vc->displayRemoteWindow(false);
    }
    releaseGlobals();
    platform::UserDefaults::setStandard(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> snapshotFolder;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (args[i] == "--snapshot") {
            if (i + 1 >= args.size()) {
                std::cerr << "zelmar-control: --snapshot needs a folder\n" << kUsage;
                return 2;
            }
            snapshotFolder = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    platform::Bundle::main().setInfo("com.zelmarworks.ZelmarControl", "1.0.0", "Zelmar Control");
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator) {
        std::cerr << "zelmar-control: " << error << "\n" << kUsage;
        return 2;
    }
    bool cycleOk = true;
    const auto cycleSeconds = zelmar::emulator::systemCyclingFromArguments(args, cycleOk, &error);
    if (!cycleOk) {
        std::cerr << "zelmar-control: " << error << "\n" << kUsage;
        return 2;
    }
    const auto offlineSeconds =
        zelmar::emulator::cyclingSecondsFromArguments("--emulate-offline-cycle", args, cycleOk, &error);
    if (!cycleOk) {
        std::cerr << "zelmar-control: " << error << "\n" << kUsage;
        return 2;
    }
    if ((cycleSeconds || offlineSeconds) && !emulator.embedded()) {
        std::cerr << "zelmar-control: --emulate-cycle and --emulate-offline-cycle need its own emulated units "
                     "(--emulate UNITS)\n";
        return 2;
    }
    for (const auto& a : args)
        if (a.size() > 1 && a[0] == '-') {
            std::cerr << "zelmar-control: unknown option " << a << "\n" << kUsage;
            return 2;
        }
    if (args.size() > 1) {
        std::cerr << "zelmar-control: one snapshot file at most\n" << kUsage;
        return 2;
    }

    if (!snapshotFolder) {
        auto set = [](const char* name) {
            const char* v = std::getenv(name);
            return v && *v;
        };
        if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
            std::cerr << "zelmar-control: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                         "--snapshot DIR works without one\n";
            return 1;
        }
    }
    zelmar::delegate = std::make_shared<zelmar::AppDelegate>();
    appkit::Application::shared().setDelegate(zelmar::delegate);
    if (snapshotFolder) {
        if (!emulator.embedded()) {
            std::cerr << "zelmar-control: --snapshot needs its own emulated units (--emulate UNITS)\n";
            return 2;
        }
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return writeSnapshots(*snapshotFolder, emulator.embedded().get());
    }
    platform::TimerHandle cycling, offlineCycling;
    if (cycleSeconds) cycling = zelmar::emulator::startSystemCycling(emulator.embedded(), *cycleSeconds);
    if (offlineSeconds) offlineCycling = zelmar::emulator::startOfflineCycling(emulator.embedded(), *offlineSeconds);
    std::vector<char*> rest{argv[0]};
    for (auto& a : args) rest.push_back(a.data());
    rest.push_back(nullptr);
    const int status = appkit::Application::shared().run(static_cast<int>(rest.size() - 1), rest.data());
    releaseGlobals();
    return status;
}

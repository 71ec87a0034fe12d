// Zelmar Control: the mixer, outputs, monitors and settings of the connected Facet and Chorale
// units, on the emulated audio server.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "catalogue/ZelmarModel.h"
#include "control/access/AudioDevices.h"
#include "control/access/ControllerAccessPoints.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/mixer/MixerInputWindow.h"
#include "control/mixer/MixerLabelView.h"
#include "control/mixer/MixerMainView.h"
#include "control/settings/RemoteView.h"
#include "control/settings/RemoteWindow.h"
#include "control/settings/SettingsRows.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/snapshots/SnapshotHost.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/shell/AppDelegate.h"
#include "control/shell/MainWindowView.h"
#include "control/shell/ViewController.h"
#include "emulator/EmbeddedEmulator.h"
#include "emulator/SystemCycling.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Bitmap.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"

namespace {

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

// The remote window with every function assigned somewhere, so that each name is drawn on a
// menu button (Remote-assigned-1.png ...): page by page, the remote's nine controls take the
// next nine remote functions and each front-panel section of the larger units the next four of
// its unit's list, the last page wrapping round to the first names. Each page is written once
// every menu shows its function.
void writeAssignedRemote(zelmar::ViewController& vc, const std::filesystem::path& folder,
                         const std::function<bool(bool, const std::string&)>& check) {
    struct Assigned {
        zelmar::ValuePropertyPtr<uint32_t> assignment;
        std::shared_ptr<zelmar::CustomMenuButton> menu;
    };
    struct Group {
        std::vector<Assigned> controls;
        std::vector<std::string> names;
    };
    std::vector<Group> groups;
    auto system = zelmar::settings::firstSystemDevice();
    auto& view = *vc.remoteWindow->remoteView;
    if (!check(system != nullptr, "no system for the remote window")) return;
    auto group = [&](const std::vector<zelmar::ValuePropertyPtr<uint32_t>>& assignments,
                     const std::vector<std::shared_ptr<zelmar::CustomMenuButton>>& menus,
                     const std::shared_ptr<zelmar::CoreAudioTripletProperty>& list) {
        const auto names = list ? list->selections() : std::nullopt;
        if (!names || names->empty()) return;
        Group g{{}, *names};
        for (size_t i = 0; i < std::min(assignments.size(), menus.size()); ++i)
            if (assignments[i]) g.controls.push_back({assignments[i], menus[i]});
        if (!g.controls.empty()) groups.push_back(std::move(g));
    };
    group(system->remoteButtonAssignment(), view.buttons, system->remoteButtonFunction());
    for (const auto& sub : view.subviews())
        if (auto section = std::dynamic_pointer_cast<zelmar::ChoraleButtonView>(sub); section && section->device)
            group(section->device->fpButtonAssignment(), section->buttons, section->device->fpButtonFunction());
    size_t pages = 0;
    for (const auto& g : groups) pages = std::max(pages, (g.names.size() + g.controls.size() - 1) / g.controls.size());
    for (size_t page = 0; page < pages; ++page) {
        auto codeOf = [page](const Group& g, size_t i) { return (page * g.controls.size() + i) % g.names.size(); };
        for (const auto& g : groups)
            for (size_t i = 0; i < g.controls.size(); ++i) g.controls[i].assignment->setValue(static_cast<uint32_t>(codeOf(g, i)));
        const bool shown = waitFor([&] {
            for (const auto& g : groups)
                for (size_t i = 0; i < g.controls.size(); ++i)
                    if (g.controls[i].menu->customMenuWindow()->menuView->selectedText() != g.names[codeOf(g, i)])
                        return false;
            return true;
        });
        if (!check(shown, "the remote window did not show the functions assigned")) return;
        vc.remoteWindow->layoutIfNeeded();
        const auto path = (folder / ("Remote-assigned-" + std::to_string(page + 1) + ".png")).string();
        if (check(vc.remoteWindow->writePNG(path), "cannot write " + path)) std::cout << path << std::endl;
    }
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
        // The mixer page on its own, and the input picker opened beside the mixer side column.
        auto& surface = *vc->mainWindowView->cV;
        const auto pagePath = (folder / "MixerPage.png").string();
        if (surface.mixerView->writePNG(pagePath)) {
            std::cout << pagePath << std::endl;
        } else {
            std::cerr << "zelmar-control: cannot write " << pagePath << "\n";
            status = 1;
        }
        auto& sideColumn = *surface.channelSidebar->mixerSidebar;
        sideColumn.showMixerInputWindow(true);
        writeWindow(*sideColumn.mixerInputWindow, "MixerInputWindow.png");
        sideColumn.showMixerInputWindow(false);
        // The output page whole (every row, the digital outputs' row of a lone larger unit
        // included), where the emulated system has one.
        if (auto& page = *surface.ioView->cV; !page.ioDeviceViews.empty()) {
            page.layout();
            const auto outputPath = (folder / "OutputPage-emulated.png").string();
            if (page.writePNG(outputPath)) {
                std::cout << outputPath << std::endl;
            } else {
                std::cerr << "zelmar-control: cannot write " << outputPath << "\n";
                status = 1;
            }
        }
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
    // The monitor column of one unit with an alternate output, and of a system of two units.
    auto writeMonitorColumn = [&](const std::string& name) {
        vc->layout();
        vc->primaryWindow->layoutIfNeeded();
        const auto path = (folder / name).string();
        auto& column = vc->mainWindowView->cV->monitorSidebar;
        if (check(column && column->writePNG(path), "cannot write " + path)) std::cout << path << std::endl;
    };
    if (status == 0 && connect({ZelmarModel::FacetC}, std::nullopt)) {
        writeMonitorColumn("MonitorColumn-FacetC.png");
        disconnect();
    }
    if (status == 0 && connect({ZelmarModel::FacetA, ZelmarModel::FacetB}, std::nullopt)) {
        writeMonitorColumn("MonitorColumn-FacetA+FacetB.png");
        disconnect();
    }
    if (status == 0 && connect({ZelmarModel::Chorale2, ZelmarModel::Chorale2}, std::nullopt)) {
        // The primary window with the output page of the two units in front.
        vc->primarySelectIOView();
        vc->layout();
        write("OutputPage.png");
        // The page whole, every row of both units, as scrolling shows it: what lies below the
        // window's edge is drawn (and its texts checked) too.
        const auto wholePath = (folder / "OutputPage-whole.png").string();
        if (check(vc->mainWindowView->cV->ioView->cV->writePNG(wholePath), "cannot write " + wholePath))
            std::cout << wholePath << std::endl;
        vc->primarySelectMixerView();
        vc->displayRemoteWindow(true);
        const auto path = (folder / "Remote.png").string();
        if (check(vc->remoteWindow->writePNG(path), "cannot write " + path)) std::cout << path << std::endl;
        writeAssignedRemote(*vc, folder, check);
        vc->displayRemoteWindow(false);
    }
    releaseGlobals();
    platform::UserDefaults::setStandard(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ProgramStart start(
        {.name = "zelmar-control",
         .bundleIdentifier = "com.zelmarworks.ZelmarControl",
         .displayName = "Zelmar Control",
         .synopsis = "zelmar-control [--emulate UNITS | --emulator shared|embedded] [--emulate-cycle S] [SNAPSHOT-FILE]",
         .description = "The mixer, outputs, monitors and settings of the connected units. A second start hands its\n"
                        "snapshot file to the running one. With --snapshot DIR the primary window is written with\n"
                        "the units (PrimaryWindow.png), its mixer page (MixerPage.png), the mixer input window\n"
                        "(MixerInputWindow.png), the About box (About.png), the hover-help panel (HoverHelp.png), the\n"
                        "Essentials window in both orientations (Essentials-horizontal.png, Essentials-vertical.png),\n"
                        "the snapshot templates window (SnapshotTemplates.png),\n"
                        "the primary window after the units are unplugged (PrimaryWindow-NoHardware.png), the\n"
                        "settings sidebars of a Facet A and an offline Facet B (Sidebars.png), the monitor column\n"
                        "of a Facet C and of a Facet A with a Facet B (MonitorColumn-FacetC.png,\n"
                        "MonitorColumn-FacetA+FacetB.png), and the output page (OutputPage.png, and its whole\n"
                        "content in OutputPage-whole.png) and the remote window (Remote.png, and with every function\n"
                        "assigned page by page in Remote-assigned-1.png ...) of two Chorale units;\n"
                        "the whole output page of the emulated units too where they have one\n"
                        "(OutputPage-emulated.png).\n",
         .window = true,
         .units = true,
         .verboseSwitch = true,
         .minArguments = 0,
         .maxArguments = 1});
    double cycleSeconds = 0, offlineSeconds = 0;
    start.seconds("--emulate-cycle", "S",
                  "the emulated systems go away after S seconds and come back S seconds later, again and again",
                  &cycleSeconds, 0.5, 3600);
    start.seconds("--emulate-offline-cycle", "S",
                  "the last unit of the first system goes offline and comes back every S seconds", &offlineSeconds,
                  0.5, 3600);
    if (auto exit = start.parse(argc, argv)) return *exit;
    // A second start hands over before it builds emulated units it would not use.
    if (auto exit = appkit::Application::shared().handOverToRunningCopy(start)) return *exit;
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(start, &error);
    if (!emulator) return start.fail(error);
    if ((cycleSeconds > 0 || offlineSeconds > 0) && !emulator.embedded())
        return start.fail("--emulate-cycle and --emulate-offline-cycle need its own emulated units (--emulate UNITS)");

    zelmar::delegate = std::make_shared<zelmar::AppDelegate>();
    appkit::Application::shared().setDelegate(zelmar::delegate);
    if (auto folder = start.snapshotFolder()) {
        if (!emulator.embedded()) return start.fail("--snapshot needs its own emulated units (--emulate UNITS)");
        return writeSnapshots(*folder, emulator.embedded().get());
    }
    platform::TimerHandle cycling, offlineCycling;
    if (cycleSeconds > 0) cycling = zelmar::emulator::startSystemCycling(emulator.embedded(), cycleSeconds);
    if (offlineSeconds > 0) offlineCycling = zelmar::emulator::startOfflineCycling(emulator.embedded(), offlineSeconds);
    const int status = appkit::Application::shared().run(start);
    releaseGlobals();
    return status;
}

// Zelmar Firmware Updater: a window that finds the connected unit, shows its firmware versions
// beside the updater's and updates it; "--cli" works in the terminal instead.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "updater/AppDelegate.h"
#include "emulator/EmbeddedEmulator.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"
#include "updater/UpdaterCommandLine.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"

namespace {

// How long the emulated unit stays away when the updater asks for a replug.
constexpr double kDefaultReplugSeconds = 2.0;

// Writes the window in the connect view and in the main view as PNGs into `folder`.
int writeSnapshots(updater::AppDelegate& delegate, const std::string& folder) {
    namespace fs = std::filesystem;
    auto& app = appkit::Application::shared();
    auto snap = [&](const std::string& name) {
        const fs::path scratch = fs::path(folder) / (".snapshot-" + name);
        auto files = app.snapshotWindows(scratch.string());
        std::error_code ec;
        if (files.empty()) return false;
        fs::rename(files.front(), fs::path(folder) / (name + ".png"), ec);
        fs::remove_all(scratch, ec);
        if (!ec) std::cout << (fs::path(folder) / (name + ".png")).string() << "\n";
        return !ec;
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    app.finishLaunching();
    delegate.goToView(updater::updaterViewType::askToConnectThunderboltViewType);
    bool ok = snap("ConnectThunderboltView");
    delegate.goToView(updater::updaterViewType::mainUpdaterViewType);
    ok = snap("MainUpdaterView") && ok;
    delegate.abortScanningForUnit();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    updater::UpdaterArguments arguments;
    platform::ProgramStart start = updater::updaterStart(arguments);
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (auto exit = updater::checkUpdaterCommandLine(start, arguments)) return *exit;
    const bool cli = arguments.cli;
    const updater::CommandLineOptions& cliOptions = arguments.cliOptions;
    std::vector<std::string> replugArguments = arguments.replugArguments;

    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(start, &error);
    if (!emulator) return start.fail(error);
    // With the emulated unit nobody pulls a cable: it goes away and comes back on its own, the
    // same in the window and in the terminal.
    // (The shared server replugs as it was started.)
    if (!zelmar::emulator::firmware::startAutoReplug(emulator.embedded().get(), kDefaultReplugSeconds, replugArguments,
                                                     &error))
        return start.fail(error);

    if (cli) return updater::runUpdaterCommandLine(cliOptions, std::cout, std::cerr);

    updater::registerUpdaterInterfaceClasses();
    auto& engine = updater::FacetsFirmwareUpdateController::sharedController();
    auto delegate = std::make_shared<updater::AppDelegate>(engine, platform::RunLoop::main());
    engine.setApplicationDelegate(delegate);
    appkit::Application::shared().setDelegate(delegate);

    if (auto folder = start.snapshotFolder()) return writeSnapshots(*delegate, *folder);
    return appkit::Application::shared().run(start);
}

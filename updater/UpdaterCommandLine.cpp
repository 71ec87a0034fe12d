/*
 * Drives a firmware update from a terminal. runUpdaterCommandLine() joins the unit manager, the
 * shared engine and an UpdaterCommandLine, then turns list() or update() into an exit status.
 * update() hands the engine its unit, starts it and waits until the delegate call
 * endFirmwareUpdate() sets ended_. Between phases performUserAction() polls the unit list and
 * gives the engine the object that came back. Messages and the progress bar share outMutex_ and
 * lastPrintedStep_, which keeps a message off an open bar line.
 */
#include "updater/UpdaterCommandLine.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "catalogue/ModelTable.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/foundation/QuitOnSignal.h"
#include "platform/runloop/RunLoop.h"

namespace updater {

// Built once, on the first call, from kFacetsModels, so a model added to that table is looked for
// without a change here.
const std::vector<std::string>& updaterModelUIDs() {
    // Every model the updater updates (a filter: the order does not matter).
    static const std::vector<std::string> uids = [] {
        std::vector<std::string> list;
        for (const auto& [facets, model] : kFacetsModels) list.emplace_back(cat::modelInfo(model).modelUID);
        return list;
    }();
    return uids;
}

UpdaterCommandLine::UpdaterCommandLine(std::ostream& out, std::shared_ptr<UpdateDevicesManagerProtocol> manager,
                                       FacetsFirmwareUpdateController& engine, platform::RunLoop& mainLoop)
    : out_(out), manager_(std::move(manager)), engine_(engine), mainLoop_(mainLoop) {
    // Redrawing with a carriage return needs a terminal. Both tests count: isatty() speaks for
    // standard output only, so another stream gets separate lines.
    progressOnOneLine_ = &out == &std::cout && isatty(STDOUT_FILENO);
}

// Takes outMutex_, which is not recursive, so it must not be called with that lock held. In
// one-line mode a step of 0 or more means the bar's line is still open and has to be ended first.
// The reset to -1 also lets the next bar print in line mode when its step has not changed.
void UpdaterCommandLine::say(const std::string& line) {
    std::lock_guard lock(outMutex_);
    if (progressOnOneLine_ && lastPrintedStep_ >= 0) out_ << "\n";
    lastPrintedStep_ = -1;
    out_ << line << std::endl;
}

// The versions come from the engine and not from `unit`, so callers give the engine the same unit
// first. `unit` only decides whether the Resource row appears.
void UpdaterCommandLine::printVersions(const UpdateDevicePtr& unit) {
    std::ostringstream table;
    const bool chorale = unit->isChoraleSubDevice();
    // setw holds for the next item only, so each padded column sets it again; the last column
    // needs no padding.
    table << std::left << std::setw(12) << "" << std::setw(12) << "In unit" << "In updater\n";
    auto row = [&](const char* title, FacetFirmwareType type) {
        table << std::left << std::setw(12) << title << std::setw(12) << versionText(type, engine_.versionInHardware(type))
              << versionText(type, engine_.versionInFile(type)) << "\n";
    };
    row("Firmware:", FacetFirmwareType::PSoC);
    row("FPGA:", FacetFirmwareType::FPGA);
    if (chorale) row("Resource:", FacetFirmwareType::Resource);
    std::string text = table.str();
    text.pop_back();  // say() ends the line
    say(text);
}

int UpdaterCommandLine::list() {
    const auto units = manager_->devices();
    if (units.empty()) {
        say("No unit found. Connect a Facet or Chorale unit via Thunderbolt.");
        return 1;
    }
    for (size_t i = 0; i < units.size(); ++i) {
        const auto& unit = units[i];
        unit->updateHardwareVersionsAndTypes();
        engine_.setDevice(unit);
        say("Unit " + std::to_string(i + 1) + ": " + unit->nameForModel() + (unit->isOnline() ? "" : " (offline)"));
        printVersions(unit);
        // Without a usable version list nothing can be compared: say so, never "up to date".
        if (const auto problems = engine_.updateProblems(); !problems.empty()) {
            std::string text = "Cannot compare the versions of " + unit->nameForModel() + ":";
            for (const auto& p : problems) text += "\n  " + p;
            say(text);
            return 2;
        }
        say(engine_.isUpToDate() ? unit->nameForModel() + " is up to date, no firmware update required."
                                 : "A firmware update is available for " + unit->nameForModel() + ".");
    }
    return 0;
}

// Needs exactly one listed unit: the engine is given a single device, and after a replug the
// returning unit is recognised by a list of one.
int UpdaterCommandLine::update(bool force) {
    const auto units = manager_->devices();
    if (units.size() != 1) {
        say(units.empty() ? "No unit found. Connect a Facet or Chorale unit via Thunderbolt."
                          : "More than one unit is connected. Disconnect all but the unit to update.");
        return 1;
    }
    auto unit = units.front();
    unit->updateHardwareVersionsAndTypes();
    engine_.setDevice(unit);
    say("Unit: " + unit->nameForModel());
    printVersions(unit);
    // Checked before the version comparison and whatever `force` says: force overrides only the
    // up-to-date answer, not an unusable version list or image.
    const auto problems = engine_.updateProblems();
    if (!problems.empty()) {
        std::string text = "Cannot update " + unit->nameForModel() + ":";
        for (const auto& p : problems) text += "\n  " + p;
        say(text);
        return 2;
    }
    if (engine_.isUpToDate() && !force) {
        say(unit->nameForModel() + " is up to date, no firmware update required.");
        return 0;
    }
    say("Updating " + unit->nameForModel() + ". Do not disconnect the unit until asked to.");
    // SIGTERM, SIGINT or SIGHUP while the unit updates wait for the update's end, as the window
    // does (a unit left half-updated does not start); its result is the program's. A second one
    // ends the program at once.
    platform::QuitOnSignal finishFirst([this] { say("Interrupted: the update goes on to its end first."); });
    // Cleared before the start, because clearing it afterwards could erase an end reported during
    // the start and leave the wait to run to its limit.
    ended_ = false;
    engine_.startFirmwareUpdate();
    const std::function<bool()> ended = [this] { return ended_.load(); };
    // The loop's own bound is 4 * 3600 = 14400 s, four hours. ended_ is looked at afterwards
    // instead of the runner's answer, so both ways of waiting are judged alike.
    if (loopRunner_) loopRunner_(ended);
    else mainLoop_.runUntil(ended, platform::seconds(4 * 3600));
    if (!ended_) {
        say("The update did not end in time.");
        return 3;
    }
    // performUserAction() may have given the engine another object since the start, so the final
    // versions are printed for the engine's device, not for `unit`.
    auto now = engine_.device();
    if (now) printVersions(now);
    if (engine_.lastUpdateSucceeded()) {
        say(engine_.nameForModel() + " is up to date, no firmware update required.");
        return 0;
    }
    if (const std::string why = engine_.updateFailure(); !why.empty()) {
        say("The update failed: " + why);
        return 3;
    }
    say("The update ended, but " + engine_.nameForModel() + " does not run the updater's firmware.");
    return 3;
}

// Holds at most one activity: a second refusal ends the earlier one before it begins another, and
// permitting with none held does nothing.
void UpdaterCommandLine::permitAppNappOrSleep(bool permit) {
    auto& activity = platform::ProcessActivity::shared();
    if (!permit) {
        if (activity_) activity.end(*activity_);
        activity_ = activity.begin("FirmwareUpdateQRVX7");
    } else if (activity_) {
        activity.end(*activity_);
        activity_.reset();
    }
}

// Looks at the list before the clock, so even a zero limit gets one look. The deadline and the
// pauses use the main loop's clock, which keeps them in step when that clock is virtual. The
// default 600 s with 100 ms pauses makes about 6000 looks.
bool UpdaterCommandLine::waitForUnits(const std::function<bool(const std::vector<UpdateDevicePtr>&)>& done) {
    platform::Clock& clock = mainLoop_.clock();
    const auto deadline = platform::deadlineAfter(clock.now(), replugTimeLimit_);
    while (!done(manager_->devices())) {
        if (clock.now() >= deadline) return false;
        clock.sleepFor(platform::milliseconds(100));
    }
    return true;
}

namespace {
// "10 minutes", "90 s", "0.5 s": a wait's bound as the messages state it.
std::string describeBound(platform::Duration limit) {
    const double seconds = std::chrono::duration<double>(limit).count();
    char text[48];
    // From 120 s up, whole minutes are shown as minutes: 180 s gives "3 minutes", while 150 s
    // leaves 30 over and stays "150 s". The lower bound also keeps 60 s from reading "1 minutes".
    if (seconds >= 120 && std::fmod(seconds, 60.0) == 0.0) std::snprintf(text, sizeof text, "%g minutes", seconds / 60);
    else std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
}  // namespace

// Blocks until the unit is back or a wait runs out. Each of the two waits has the full
// replugTimeLimit_, so the default allows up to 20 minutes. After a timeout the engine keeps the
// device it had.
void UpdaterCommandLine::performUserAction(requiredUserAction) {
    const std::string name = engine_.nameForModel();
    const std::string bound = describeBound(replugTimeLimit_);
    say("Disconnect the Thunderbolt cable from " + name + " (waiting up to " + bound + ")");
    // The unit has gone once the list no longer holds the object the update runs on: the list
    // drops a unit that leaves and lists one that comes back as a new object, so a replug
    // quicker than the look between two waits is seen as well.
    const UpdateDevicePtr leaving = engine_.device();
    if (!waitForUnits([&](const auto& units) { return !unitIsListed(units, leaving); })) {
        say("The unit was not disconnected within " + bound + "; going on.");
        return;
    }
    say("Connect " + name + " to the computer via Thunderbolt (waiting up to " + bound + ")");
    // Being the only unit is not enough: it must also be another object than the one that left.
    // With two units listed the wait goes on.
    if (!waitForUnits([&](const auto& units) { return units.size() == 1 && units.front() != leaving; })) {
        say("The unit did not come back within " + bound + "; going on.");
        return;
    }
    // The unit that came back is a new object: the engine goes on with it.
    auto units = manager_->devices();
    // The list is read again and may have changed since the wait, so it is tested before front()
    // is used.
    if (!units.empty()) engine_.setDevice(units.front());
    say(name + " is connected again.");
}

void UpdaterCommandLine::setUpdatePercentage(float percent) {
    std::lock_guard lock(outMutex_);
    char text[64];
    // Rounds to the nearest of 30 cells: 42 % gives 12.6 + 0.5 = 13.1, cut to 13. The clamp keeps
    // a percentage outside 0 to 100 from asking for a negative or overlong bar.
    const int filled = static_cast<int>(percent / 100.0f * 30.0f + 0.5f);
    std::string bar(static_cast<size_t>(std::clamp(filled, 0, 30)), '#');
    bar.resize(30, '.');
    std::snprintf(text, sizeof text, "[%s] %0.1f%%", bar.c_str(), static_cast<double>(percent));
    if (progressOnOneLine_) {
        out_ << "\r" << text << std::flush;
        // Here the value only marks an open bar line for say() to end; no step is counted in this
        // mode.
        lastPrintedStep_ = 0;
        return;
    }
    // One line for each 5 %: 42 and 44.9 both give step 8, so the second prints nothing, and 45
    // gives step 9.
    const int step = static_cast<int>(percent / 5.0f);
    if (step == lastPrintedStep_) return;
    lastPrintedStep_ = step;
    out_ << text << "\n";
}

// ended_ is set last because it releases the wait in update(); the activity has to be closed by
// then. Being atomic, it may be set from a thread other than the waiting one.
void UpdaterCommandLine::endFirmwareUpdate() {
    permitAppNappOrSleep(true);
    ended_ = true;
}

int runUpdaterCommandLine(const CommandLineOptions& options, std::ostream& out, std::ostream& err) {
    if (options.verbose) setMyprintSink([&err](const std::string& line) { err << line << "\n"; });
    platform::RunLoop& mainLoop = platform::RunLoop::main();
    auto manager = CoreAudioUpdateDevicesManager::create(updaterModelUIDs(), mainLoop.clock());
    auto& engine = FacetsFirmwareUpdateController::sharedController();
    auto front = std::make_shared<UpdaterCommandLine>(out, manager, engine, mainLoop);
    // Set before the run, since update() learns of the end only through this delegate's
    // endFirmwareUpdate().
    engine.setApplicationDelegate(front);
    const int status = options.update ? front->update(options.force) : front->list();
    // The sink holds a reference to `err`, so it is removed before the caller can let that stream
    // go.
    if (options.verbose) setMyprintSink(nullptr);
    return status;
}

platform::ProgramStart updaterStart(UpdaterArguments& arguments) {
    platform::ProgramStart start(
        {.name = "zelmar-firmware-updater",
         .bundleIdentifier = "com.zelmarworks.Zelmar-Thunderbolt-Firmware-Updater",
         .displayName = "Zelmar Firmware Updater",
         .synopsis = "zelmar-firmware-updater [--emulate UNITS] [--snapshot DIR]\n"
                     "       zelmar-firmware-updater --cli [--update [--force]] [--verbose] [--resources DIR]",
         .description = "Finds the connected unit, shows its firmware versions beside the updater's and updates it;\n"
                        "--cli works in the terminal instead of a window.\n",
         .window = true,
         .units = true,
         .resources = true});
    CommandLineOptions& cli = arguments.cliOptions;
    start.headlessFlag("--cli", "work in the terminal: list the connected unit and its firmware versions",
                       &arguments.cli);
    start.flag("--update", "(--cli) update the one connected unit when its firmware differs", &cli.update);
    start.flag("--force", "(--cli) update even when the versions match", &cli.force);
    start.flag("--verbose", "(--cli) print the update engine's trace lines on standard error", &cli.verbose, "-v");
    start.option("--emulate-replug", "SECONDS",
                 "the emulated unit goes away and comes back this long after each update phase, as a user "
                 "following the updater's request would (0.1 to 600, default 2)",
                 [&arguments](const std::string& v, std::string& why) {
                     // The range is checked here, but the text is stored as it was given, paired
                     // with its option name. A refused value leaves replugArguments unchanged.
                     if (!platform::parseSeconds(v, 0.1, 600, &why)) return false;
                     arguments.replugArguments = {"--emulate-replug", v};
                     return true;
                 });
    return start;
}

// Nothing returned means the start-up may go on. --verbose without --cli is let through.
std::optional<int> checkUpdaterCommandLine(const platform::ProgramStart& start, const UpdaterArguments& arguments) {
    if (!arguments.cli && (arguments.cliOptions.update || arguments.cliOptions.force))
        return start.fail("--update and --force go with --cli");
    return std::nullopt;
}

}  // namespace updater

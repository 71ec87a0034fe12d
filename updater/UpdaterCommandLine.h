#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "updater/CoreAudioUpdateDevicesManager.h"
#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/UpdateEngineDelegate.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/runloop/RunLoop.h"

namespace updater {

// The model UIDs the updater looks for, in the order it asks for them.
const std::vector<std::string>& updaterModelUIDs();

// The updater without windows: lists the connected unit with its versions beside the versions the
// updater carries, and updates it with a progress bar, asking for (and waiting through) the
// disconnect and reconnect between update phases.
class UpdaterCommandLine : public UpdateEngineDelegate, public std::enable_shared_from_this<UpdaterCommandLine> {
public:
    UpdaterCommandLine(std::ostream& out, std::shared_ptr<UpdateDevicesManagerProtocol> manager,
                       FacetsFirmwareUpdateController& engine, platform::RunLoop& mainLoop);

    // Prints the units and their versions; answers the exit status (0 found one, 1 none).
    int list();
    // Updates the one connected unit; answers the exit status: 0 up to date at the end (or
    // already), 1 no single unit to update, 2 the version list or an image is unusable, 3 the
    // update ended without bringing the unit up to date.
    int update(bool force);

    // Runs the main loop until `ended` holds (tests run it in virtual time instead); answers ended().
    using LoopRunner = std::function<bool(const std::function<bool()>& ended)>;
    void setLoopRunner(LoopRunner runner) { loopRunner_ = std::move(runner); }

    // How long a disconnect or reconnect may take before the updater stops waiting.
    void setReplugTimeLimit(platform::Duration limit) { replugTimeLimit_ = limit; }

    // UpdateEngineDelegate
    void permitAppNappOrSleep(bool permit) override;
    void performUserAction(requiredUserAction action) override;
    void setUpdatePercentage(float percent) override;
    void endFirmwareUpdate() override;

private:
    void printVersions(const UpdateDevicePtr& unit);
    void say(const std::string& line);
    // Looks at the unit list every 100 ms until `done` holds for it or the time limit passes.
    bool waitForUnits(const std::function<bool(const std::vector<UpdateDevicePtr>&)>& done);

    std::ostream& out_;
    std::mutex outMutex_;
    std::shared_ptr<UpdateDevicesManagerProtocol> manager_;
    FacetsFirmwareUpdateController& engine_;
    platform::RunLoop& mainLoop_;
    platform::Duration replugTimeLimit_ = platform::seconds(600);
    LoopRunner loopRunner_;
    std::atomic<bool> ended_{false};
    bool progressOnOneLine_ = false;
    int lastPrintedStep_ = -1;
    std::optional<uint64_t> activity_;
};

// The program's command-line mode ("--cli"), once the start-up has read the options and the
// emulator runs: lists the unit or updates it. Answers the exit status.
struct CommandLineOptions {
    bool update = false;   // update the one connected unit
    bool force = false;    // even when the versions match
    bool verbose = false;  // the engine's trace lines on standard error
};
int runUpdaterCommandLine(const CommandLineOptions& options, std::ostream& out, std::ostream& err);

// What the updater's command line gives: the mode, the terminal mode's options, and the replug
// time of the emulated unit as it was given ("--emulate-replug", SECONDS).
struct UpdaterArguments {
    bool cli = false;
    CommandLineOptions cliOptions;
    std::vector<std::string> replugArguments;
};
// The updater's start-up with its options; `arguments` takes their values and must outlive it.
platform::ProgramStart updaterStart(UpdaterArguments& arguments);
// What the updater refuses once the start-up read the command line: the exit status, or nothing.
std::optional<int> checkUpdaterCommandLine(const platform::ProgramStart& start, const UpdaterArguments& arguments);

}  // namespace updater

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/UpdateDeviceProtocol.h"
#include "updater/UpdateEngineDelegate.h"
#include "updater/UpdaterTypes.h"
#include "platform/runloop/SerialQueue.h"

namespace updater {

// The update engine: brings one unit up to date with the firmware the updater carries, in
// phases. Each phase writes the parts whose version differs from the version list (or that the
// list forces) on the engine's serial queue, has the user replug the unit, reads the versions
// again, and then ends the update or starts the next phase.
class FacetsFirmwareUpdateController {
public:
    // The one engine of the program, made on first use with the main run loop.
    static FacetsFirmwareUpdateController& sharedController();

    // An engine reporting to `mainQueue`, waiting on `clock`. The program uses the shared one.
    FacetsFirmwareUpdateController(platform::DispatchQueue& mainQueue, platform::Clock& clock);
    ~FacetsFirmwareUpdateController();
    FacetsFirmwareUpdateController(const FacetsFirmwareUpdateController&) = delete;
    FacetsFirmwareUpdateController& operator=(const FacetsFirmwareUpdateController&) = delete;

    // The application delegate the engine reports to; nothing is called while none is set.
    void setApplicationDelegate(std::weak_ptr<UpdateEngineDelegate> delegate);

    UpdateDevicePtr device() const;
    void setDevice(UpdateDevicePtr device);

    std::vector<FacetFirmwareType> versionsToUpdate() const;
    std::vector<FacetFirmwareType> versionsUpdated() const;
    bool updateIsInProgress() const;
    int maximumPermittedNumberOfUpdatePhases() const;
    int updatePhaseCount() const;
    std::vector<requiredUserAction> requiredUserActions() const;
    // Whether the last update ended with the unit up to date (false when it ran out of phases).
    bool lastUpdateSucceeded() const;
    // Why the last update stopped at once (an image that cannot be read); "" when it did not.
    std::string updateFailure() const;

    // --- Comparison with the version list ---
    std::optional<ZelmarVersionInfo> versionInFile(FacetFirmwareType type) const;
    bool versionInFileIsForced(FacetFirmwareType type) const;
    std::optional<std::string> updateFileName(FacetFirmwareType type, FacetsModel model) const;
    std::optional<ZelmarVersionInfo> versionInHardware(FacetFirmwareType type) const;
    std::string nameForModel() const;
    bool isUpToDate() const;
    // What stands in the way of updating the bound unit from the version list and image files,
    // in words for the user; empty when nothing does.
    std::vector<std::string> updateProblems() const;

    // --- Phases ---
    // Starts an update of `device`. Returns once the first phase has been posted, or once the
    // update has ended because nothing needs writing.
    void startFirmwareUpdate();
    void doNextUpdatePhase();
    void setupUpdatePhase();
    void setupUpdatePhaseThunderbolt();
    void performUpdatePhase();
    void setUserAction(requiredUserAction action);
    void performRequiredTasksPriorToUpdateHardwareVersionsAndTypes();
    void completedUpdatePhase();
    void endFirmwareUpdate();
    // Reports the progress of the part being written (0 to 100) as the overall figure.
    void updatePercentage(FacetFirmwareType type, float percent);

    // --- Transfers (on the update queue) ---
    using TransferOperation = void (FacetsFirmwareUpdateController::*)();
    TransferOperation updateBlockFor(FacetFirmwareType type) const;
    void updateMainFPGAFirmware();
    void updateResourceFirmware();
    void updateMainPSoCFirmware();
    void updateFPGAImage(FacetFirmwareType type);
    void updatePSoCFirmware();
    bool waitUntillInProgress(FacetsFirmwareIndex index, int count = 30);
    bool waitUntilDone(FacetsFirmwareIndex index, int count = 30);
    // Polls until the PSoC part is in progress; no transfer uses it. Gives up after `maxPolls`.
    bool waitForPSoCBootloader(int maxPolls = 600);

    platform::SerialQueue& updateDispatchQueue();
    void setSimulateUpdate(bool simulate) { simulateUpdate_ = simulate; }

private:
    std::shared_ptr<UpdateEngineDelegate> delegate() const;
    void postToMain(std::function<void(UpdateEngineDelegate&)> call);
    void runPhase();
    void pause(platform::Duration d);
    std::optional<std::string> imagePath(FacetFirmwareType type, const UpdateDevicePtr& dev,
                                         const char* noNameMessage);
    std::optional<std::vector<uint8_t>> readImage(const std::string& path);
    // Marks the running phase failed: it writes nothing more and the update ends at once.
    void failTransfer(const std::string& message);
    std::string timeOfDay() const;

    platform::DispatchQueue& mainQueue_;
    platform::Clock& clock_;

    mutable std::mutex mutex_;
    UpdateDevicePtr device_;
    std::vector<FacetFirmwareType> versionsToUpdate_;
    std::vector<FacetFirmwareType> versionsUpdated_;
    bool updateIsInProgress_ = false;
    int maximumPermittedNumberOfUpdatePhases_ = 10;
    int updatePhaseCount_ = 0;
    std::vector<requiredUserAction> requiredUserActions_;
    bool lastUpdateSucceeded_ = false;
    std::string transferFailure_;
    std::weak_ptr<UpdateEngineDelegate> delegate_;
    bool simulateUpdate_ = SIMULATE_UPDATE;

    std::mutex queueMutex_;
    std::unique_ptr<platform::SerialQueue> updateDispatchQueue_;
};

// Hours, minutes and seconds of a duration in seconds.
struct HMS {
    long h = 0;
    long m = 0;
    long s = 0;
};
HMS secondsToHMS(double seconds);

}  // namespace updater

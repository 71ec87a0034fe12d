/*
 * Brings a unit's firmware to the versions in the version list, in repeated phases. A phase picks
 * the parts to send, transfers them one after another on the update queue, carries out any pending
 * user action, reads the versions again, and then either ends the update or starts the next phase.
 * Progress and the end of the update reach the delegate through the main queue, while user actions
 * and the sleep setting are direct calls on the current thread. mutex_ guards the update's state
 * and queueMutex_ the queue; methods release mutex_ before calling others that take it.
 */
#include "updater/FacetsFirmwareUpdateController.h"

#include <cmath>
#include <ctime>

#include "updater/FirmwareVersionList.h"
#include "platform/runloop/RunLoop.h"

namespace updater {

FacetsFirmwareUpdateController& FacetsFirmwareUpdateController::sharedController() {
    // Made once, safely against concurrent first use; lives until the process ends.
    static auto* shared = new FacetsFirmwareUpdateController(platform::RunLoop::main(), platform::RunLoop::main().clock());
    return *shared;
}

// Both arguments are kept as references, so the queue and the clock must outlive the controller.
FacetsFirmwareUpdateController::FacetsFirmwareUpdateController(platform::DispatchQueue& mainQueue,
                                                               platform::Clock& clock)
    : mainQueue_(mainQueue), clock_(clock) {}

FacetsFirmwareUpdateController::~FacetsFirmwareUpdateController() {
    // The queue is moved out under the lock but destroyed after it: a phase still running may call
    // updateDispatchQueue(), which takes the same mutex and would otherwise block against this
    // destructor.
    std::unique_ptr<platform::SerialQueue> queue;
    {
        std::lock_guard lock(queueMutex_);
        queue = std::move(updateDispatchQueue_);
    }
    queue.reset();
}

void FacetsFirmwareUpdateController::setApplicationDelegate(std::weak_ptr<UpdateEngineDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<UpdateEngineDelegate> FacetsFirmwareUpdateController::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void FacetsFirmwareUpdateController::postToMain(std::function<void(UpdateEngineDelegate&)> call) {
    // The delegate is chosen when the call is posted, not when it runs. It is held weakly, so a
    // call whose delegate has gone by then is dropped.
    std::weak_ptr<UpdateEngineDelegate> weak;
    {
        std::lock_guard lock(mutex_);
        weak = delegate_;
    }
    mainQueue_.async([weak, call = std::move(call)] {
        if (auto d = weak.lock()) call(*d);
    });
}

// Hands out a shared pointer, so a caller's unit stays alive even if setDevice() binds another one
// meanwhile. Callers that need one consistent unit fetch it once into a local.
UpdateDevicePtr FacetsFirmwareUpdateController::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}

void FacetsFirmwareUpdateController::setDevice(UpdateDevicePtr device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

std::vector<FacetFirmwareType> FacetsFirmwareUpdateController::versionsToUpdate() const {
    std::lock_guard lock(mutex_);
    return versionsToUpdate_;
}

std::vector<FacetFirmwareType> FacetsFirmwareUpdateController::versionsUpdated() const {
    std::lock_guard lock(mutex_);
    return versionsUpdated_;
}

bool FacetsFirmwareUpdateController::updateIsInProgress() const {
    std::lock_guard lock(mutex_);
    return updateIsInProgress_;
}

int FacetsFirmwareUpdateController::maximumPermittedNumberOfUpdatePhases() const {
    std::lock_guard lock(mutex_);
    return maximumPermittedNumberOfUpdatePhases_;
}

int FacetsFirmwareUpdateController::updatePhaseCount() const {
    std::lock_guard lock(mutex_);
    return updatePhaseCount_;
}

std::vector<requiredUserAction> FacetsFirmwareUpdateController::requiredUserActions() const {
    std::lock_guard lock(mutex_);
    return requiredUserActions_;
}

bool FacetsFirmwareUpdateController::lastUpdateSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastUpdateSucceeded_;
}

std::string FacetsFirmwareUpdateController::updateFailure() const {
    std::lock_guard lock(mutex_);
    return transferFailure_;
}

// Creates the queue on first use; the lock keeps two first callers from making two queues, which
// would let phases overlap.
platform::SerialQueue& FacetsFirmwareUpdateController::updateDispatchQueue() {
    std::lock_guard lock(queueMutex_);
    if (!updateDispatchQueue_)
        updateDispatchQueue_ = std::make_unique<platform::SerialQueue>("com.zelmarworks.firwmareUpdate", clock_);
    return *updateDispatchQueue_;
}

// Sleeps on the injected clock, so waits and measured durations follow the same time source.
void FacetsFirmwareUpdateController::pause(platform::Duration d) {
    clock_.sleepFor(d);
}

// ---------------------------------------------------------------------------------------------
// Comparison with the version list

std::optional<ZelmarVersionInfo> FacetsFirmwareUpdateController::versionInFile(FacetFirmwareType type) const {
    auto dev = device();
    if (!dev) return std::nullopt;
    auto entry = FirmwareVersionList::readPartEntry(dev->modelType(), type);
    if (!entry) return std::nullopt;
    return FirmwareVersionList::versionFromFileVersionDict(&*entry);
}

bool FacetsFirmwareUpdateController::versionInFileIsForced(FacetFirmwareType type) const {
    // Only these two parts can be forced; a Resource part is therefore chosen only when its
    // versions differ.
    if (type != FacetFirmwareType::PSoC && type != FacetFirmwareType::FPGA) return false;
    auto dev = device();
    if (!dev) return false;
    auto entry = FirmwareVersionList::readPartEntry(dev->modelType(), type);
    return entry && FirmwareVersionList::isForcedFromFile(&*entry);
}

std::optional<std::string> FacetsFirmwareUpdateController::updateFileName(FacetFirmwareType type,
                                                                          FacetsModel model) const {
    auto entry = FirmwareVersionList::readPartEntry(model, type);
    if (!entry) return std::nullopt;
    return FirmwareVersionList::fileNameFromEntry(&*entry);
}

std::optional<ZelmarVersionInfo> FacetsFirmwareUpdateController::versionInHardware(FacetFirmwareType type) const {
    auto dev = device();
    if (!dev) return std::nullopt;
    // The map is keyed by the firmware index, not by the type itself. A part missing from it gives
    // nothing, which callers treat differently from version 0.0.0.
    const VersionMap versions = dev->vers();
    auto it = versions.find(facetsFirmwareIndexForType(type));
    if (it == versions.end()) return std::nullopt;
    return it->second;
}

std::string FacetsFirmwareUpdateController::nameForModel() const {
    auto dev = device();
    return dev ? dev->nameForModel() : "nodevice";
}

namespace {
// The order here is also the order in which parts are compared and sent. Without a unit the two
// common parts are returned.
std::vector<FacetFirmwareType> partsToCompare(const UpdateDevicePtr& dev) {
    std::vector<FacetFirmwareType> parts{FacetFirmwareType::PSoC, FacetFirmwareType::FPGA};
    if (dev && dev->isChoraleSubDevice()) parts.push_back(FacetFirmwareType::Resource);
    return parts;
}
}  // namespace

bool FacetsFirmwareUpdateController::isUpToDate() const {
    auto dev = device();
    for (FacetFirmwareType part : partsToCompare(dev)) {
        auto inHardware = versionInHardware(part);
        if (!inHardware) return true;
        auto inFile = versionInFile(part);
        // A part without an entry in the version list has nothing to install, so it does not hold
        // back the result.
        if (!inFile) continue;
        if (*inHardware == *inFile) continue;
        return versionInFileIsForced(part);
    }
    return true;
}

std::vector<std::string> FacetsFirmwareUpdateController::updateProblems() const {
    auto dev = device();
    if (!dev) return {"no unit is connected"};
    return FirmwareVersionList::problemsFor(dev->modelType(), partsToCompare(dev));
}

// ---------------------------------------------------------------------------------------------
// Phases

void FacetsFirmwareUpdateController::startFirmwareUpdate() {
    {
        std::lock_guard lock(mutex_);
        // One update at a time: a second start while one runs would run two sets of phases on
        // the same unit.
        if (updateIsInProgress_) return;
    }
    myprint("Starting update procedure for unit");
    {
        // The old failure text must go before any work starts: runPhase() and endFirmwareUpdate()
        // both read it, and a leftover reason would end this update as failed after its first
        // transfer.
        std::lock_guard lock(mutex_);
        updateIsInProgress_ = true;
        lastUpdateSucceeded_ = false;
        transferFailure_.clear();
    }
    if (auto d = delegate()) d->permitAppNappOrSleep(false);
    // An image that is there but cannot be sent ends the update before the unit hears of it.
    if (auto dev = device()) {
        // Only the first problem is passed on as the reason. Going through endFirmwareUpdate()
        // clears the in-progress flag and tells the delegate, just as after a normal run.
        if (const auto problems = FirmwareVersionList::imageProblemsFor(dev->modelType(), partsToCompare(dev));
            !problems.empty()) {
            failTransfer(problems.front());
            endFirmwareUpdate();
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        maximumPermittedNumberOfUpdatePhases_ = 10;
        updatePhaseCount_ = 0;
    }
    doNextUpdatePhase();
}

void FacetsFirmwareUpdateController::doNextUpdatePhase() {
    int phase = 0;
    {
        std::lock_guard lock(mutex_);
        if (maximumPermittedNumberOfUpdatePhases_ == 0) {
            phase = -1;
        } else {
            // One counter runs down from 10 while the other runs up from 1, so phases 1 to 10 run
            // and the eleventh call ends the update. The outcome is carried out of the block in
            // phase because endFirmwareUpdate() takes mutex_ itself.
            --maximumPermittedNumberOfUpdatePhases_;
            phase = ++updatePhaseCount_;
        }
    }
    if (phase < 0) {
        // The unit has not taken its firmware after every phase the update may run: the update
        // ends, as not successful, rather than staying in progress for the rest of the run.
        myprint("Exceeded maximum number of update phases (10)");
        endFirmwareUpdate();
        return;
    }
    myprint("setupUpdatePhase " + std::to_string(phase));
    setupUpdatePhase();
    const auto parts = versionsToUpdate();
    // Also the way out when no unit is bound: no hardware version can be read, nothing is chosen,
    // and the update ends as not successful.
    if (parts.empty()) {
        endFirmwareUpdate();
        return;
    }
    myprint("Phase will update " + std::to_string(parts.size()) + " items");
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string line = "[";
        line += std::to_string(i);
        line += "] subtype:";
        line += descriptionForFirmware(parts[i]);
        myprint(line);
    }
    myprint("performUpdatePhase " + std::to_string(phase));
    performUpdatePhase();
}

void FacetsFirmwareUpdateController::setupUpdatePhase() {
    setupUpdatePhaseThunderbolt();
}

void FacetsFirmwareUpdateController::setupUpdatePhaseThunderbolt() {
    {
        std::lock_guard lock(mutex_);
        versionsToUpdate_.clear();
        versionsUpdated_.clear();
    }
    // Version 0.0.0 narrows the phase to the PSoC alone, without consulting the version list. The
    // replug is only noted here; the delegate is asked for it after the transfer, in
    // completedUpdatePhase().
    if (auto psoc = versionInHardware(FacetFirmwareType::PSoC); psoc && *psoc == ZelmarVersionInfo{0, 0, 0}) {
        // A unit without a running PSoC program gets that first; the rest waits for the next phase.
        setUserAction(requiredUserAction::replugThunderbolt);
        std::lock_guard lock(mutex_);
        versionsToUpdate_ = {FacetFirmwareType::PSoC};
        return;
    }
    std::vector<FacetFirmwareType> chosen;
    for (FacetFirmwareType part : partsToCompare(device())) {
        auto inHardware = versionInHardware(part);
        auto inFile = versionInFile(part);
        // A part needs both versions to be considered, so one absent from the unit or from the
        // list is left alone.
        if (!inHardware || !inFile) continue;
        // Versions are tested for equality, not order: hardware at 1.3.0 with 1.2.0 in the list is
        // chosen too. A forced part is chosen even when equal, but equal versions pass
        // isUpToDate(), so the flag alone does not lead to another phase.
        if (*inHardware == *inFile && !versionInFileIsForced(part)) continue;
        chosen.push_back(part);
        myprint("To be updated subtype:" + descriptionForFirmware(part));
    }
    std::lock_guard lock(mutex_);
    versionsToUpdate_ = std::move(chosen);
}

void FacetsFirmwareUpdateController::performUpdatePhase() {
    if (versionsToUpdate().empty()) return;
    // Returns at once; the transfers run on the update queue. Later phases are started from that
    // queue, so their runPhase() waits behind the current one instead of nesting inside it. The
    // task holds a bare this, so the controller must still exist when it runs.
    updateDispatchQueue().async([this] { runPhase(); });
}

void FacetsFirmwareUpdateController::runPhase() {
    // Works from a copy of the chosen parts, so mutex_ is not held during the transfers and
    // progress reports can take it.
    const auto parts = versionsToUpdate();
    if (auto dev = device()) dev->setUpdatesBegin();
    for (FacetFirmwareType part : parts) {
        TransferOperation operation = updateBlockFor(part);
        if (operation == nullptr) {
            myprint("not implemented yet: updateBlockFor: " + descriptionForFirmware(part));
        } else {
            const double started = clock_.nowSeconds();
            myprint("Start update for " + descriptionForFirmware(part) + " at : " + timeOfDay());
            (this->*operation)();
            // A transfer returns no result; it reports failure through the failure text. Leaving
            // here skips completedUpdatePhase(), so the versions are not read again and no further
            // phase starts.
            if (!updateFailure().empty()) {
                // Nothing a replug could mend: the update ends now, with the reason.
                if (auto dev = device()) dev->setUpdatesEnd();
                {
                    std::lock_guard lock(mutex_);
                    requiredUserActions_.clear();
                }
                endFirmwareUpdate();
                return;
            }
            // The two seconds count in the logged duration, because the clock is read again only
            // after them.
            pause(platform::seconds(2));
            const HMS took = secondsToHMS(clock_.nowSeconds() - started);
            myprint("End update for " + descriptionForFirmware(part) + " at : " + timeOfDay() + " duration: " +
                    std::to_string(took.h) + "h" + std::to_string(took.m) + "m" + std::to_string(took.s) + "s");
        }
        std::lock_guard lock(mutex_);
        // Appended only once the part is done, since updatePercentage() takes the size of this
        // list as the number of finished parts.
        versionsUpdated_.push_back(part);
    }
    if (auto dev = device()) dev->setUpdatesEnd();
    completedUpdatePhase();
}

// Replaces whatever was pending, so only the action set last remains to be performed.
void FacetsFirmwareUpdateController::setUserAction(requiredUserAction action) {
    std::lock_guard lock(mutex_);
    requiredUserActions_.clear();
    requiredUserActions_.push_back(action);
}

void FacetsFirmwareUpdateController::performRequiredTasksPriorToUpdateHardwareVersionsAndTypes() {
    for (;;) {
        requiredUserAction action;
        {
            // Each action is taken out under the lock and performed outside it, so the delegate
            // may call back into the controller. The last one added goes first, and one added
            // during a call is picked up by the next round. With no delegate, actions are removed
            // without being performed.
            std::lock_guard lock(mutex_);
            if (requiredUserActions_.empty()) return;
            action = requiredUserActions_.back();
            requiredUserActions_.pop_back();
        }
        if (auto d = delegate()) d->performUserAction(action);
    }
}

void FacetsFirmwareUpdateController::completedUpdatePhase() {
    myprint("completedUpdatePhase " + std::to_string(updatePhaseCount()));
    myprint("Refreshing version/type info from hardware");
    // The order matters: the user action may reconnect the unit, then its versions are read again,
    // and only then are they compared. Comparing earlier would judge the unit by what was read
    // before the transfer.
    performRequiredTasksPriorToUpdateHardwareVersionsAndTypes();
    // The unit bound now: after a replug the delegate binds the object listed after reconnection.
    if (auto dev = device()) dev->updateHardwareVersionsAndTypes();
    if (isUpToDate()) {
        myprint("Now the device is up to date!");
        endFirmwareUpdate();
    } else {
        myprint("The device is still not up to date!");
        doNextUpdatePhase();
    }
}

void FacetsFirmwareUpdateController::endFirmwareUpdate() {
    myprint("endFirmwareUpdate");
    // Worked out before the lock, as all three calls take mutex_ themselves. The device check is
    // needed because isUpToDate() answers true when no unit is bound.
    const bool succeeded = device() != nullptr && updateFailure().empty() && isUpToDate();
    {
        std::lock_guard lock(mutex_);
        updateIsInProgress_ = false;
        // The result is stored before the message is posted, so a delegate that asks
        // lastUpdateSucceeded() from its callback gets this update's outcome.
        lastUpdateSucceeded_ = succeeded;
    }
    postToMain([](UpdateEngineDelegate& d) { d.endFirmwareUpdate(); });
}

void FacetsFirmwareUpdateController::updatePercentage(FacetFirmwareType, float percent) {
    // The counts are taken with the report, so the figure belongs to the phase that made it.
    size_t updated = 0;
    size_t total = 0;
    {
        std::lock_guard lock(mutex_);
        updated = versionsUpdated_.size();
        total = versionsToUpdate_.size();
    }
    // Guards the division below when a report arrives while no part is chosen.
    if (total == 0) return;
    // Each part has an equal share of a scale that ends at 95. With two parts, one finished and
    // the second at 50 percent, the figure is (0.5 + 1) / 2 * 95 = 71.25.
    const float figure =
        (percent / 100.0f + static_cast<float>(updated)) / static_cast<float>(total) * 95.0f;
    postToMain([figure](UpdateEngineDelegate& d) { d.setUpdatePercentage(figure); });
}

std::string FacetsFirmwareUpdateController::timeOfDay() const {
    const std::time_t t = static_cast<std::time_t>(clock_.wallSeconds());
    std::tm local{};
    // localtime_r fills the caller's own struct, so a call from the update queue does not share a
    // static buffer with other threads.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Splits off whole minutes first, then hours, and rounds the seconds down: 3725.9 gives 62
// minutes, so 1 hour, 2 minutes and 5 seconds. Hours are not wrapped at 24.
HMS secondsToHMS(double x) {
    HMS r;
    const double minutes = std::floor(x / 60.0);
    r.h = static_cast<long>(std::floor(minutes / 60.0));
    r.m = static_cast<long>(minutes - 60.0 * static_cast<double>(r.h));
    r.s = static_cast<long>(std::floor(x - 60.0 * minutes));
    return r;
}

}  // namespace updater

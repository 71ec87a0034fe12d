#pragma once

#include "updater/UpdaterTypes.h"

namespace updater {

// What the update engine asks of the application delegate while it updates a unit.
class UpdateEngineDelegate {
public:
    virtual ~UpdateEngineDelegate() = default;

    // false at the start of an update (keep the machine awake), true at its end. Main thread.
    virtual void permitAppNappOrSleep(bool permit) = 0;
    // Runs on the engine's queue and returns only when the user has done the action and the
    // unit is listed again.
    virtual void performUserAction(requiredUserAction action) = 0;
    // The overall progress, 0 to 95. Main thread.
    virtual void setUpdatePercentage(float percent) = 0;
    // The update has ended. Main thread.
    virtual void endFirmwareUpdate() = 0;
};

}  // namespace updater

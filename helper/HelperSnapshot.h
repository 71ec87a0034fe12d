#pragma once

#include <memory>
#include <string>

#include "emulator/Emulator.h"
#include "helper/FacetHelperAppDelegate.h"

namespace zelmar::helper {

// Starts the helper without an event loop, lets the first device report arrive, then shows each
// dialog window in turn with the texts the dialog manager gives it for the first unit (the
// driver-dialog window with a sample request of the plug-in) and writes it into `folder` as
// DefaultIODialog.png, FirmwareDialog.png, NoMasterDialog.png and DriverDialog.png, then the
// network remote's permission window for a sample client as RemoteConnectionDialog.png. Nothing
// is launched. Prints each file written; answers the exit status.
int writeHelperSnapshots(FacetHelperAppDelegate& delegate, emulator::Emulator* emulator, const std::string& folder);

}  // namespace zelmar::helper

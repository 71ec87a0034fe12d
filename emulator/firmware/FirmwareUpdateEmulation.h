#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ElementRules.h"
#include "emulator/Emulator.h"
#include "emulator/firmware/FirmwareImages.h"

namespace zelmar::emulator::firmware {

// The firmware-update side of an emulated unit, as the updater drives it over "ZFFU":
// element 0 takes 1 to begin and 0 to end updating; a part's update element takes an empty value
// to start (or, while its transfer is open, to stop; after a failure, to close) the transfer, takes the image packets in
// order (the PSoC image as lines, its first line opening the transfer), and answers the part's
// progress status. A stopped transfer is checked whole; a good image becomes the part's version
// ("ZFt1") when the unit is next power-cycled (unplugged).
struct PartTransfer {
    catalogue::ZelmarProgressStatus status = catalogue::ZelmarProgressStatus::Idle;
    std::vector<uint8_t> bytes;       // FPGA and resource images
    std::vector<std::string> lines;   // the PSoC image
    std::vector<size_t> packetSizes;  // every packet as received
    std::string error;                // why the last transfer failed
    bool closed = false;              // a failed transfer was stopped
};

struct FirmwareUpdateState {
    bool updating = false;
    std::map<catalogue::FirmwarePart, PartTransfer> parts;
    std::map<catalogue::FirmwarePart, Version> pending;  // taken at the next power cycle
    std::map<catalogue::FirmwarePart, bool> refusesImages;
};

// Registers the "ZFFU" behaviour (EmulatorModules.cpp calls it).
void registerFirmwareUpdateHandlers(Emulator& emulator);

// ---- Test and scenario controls ----------------------------------------------------------------
// Sets the version a unit reports for a part, with its notice.
bool setFirmwareVersion(Emulator& emulator, uint32_t unitID, catalogue::FirmwarePart part, Version version);
std::optional<Version> firmwareVersion(Emulator& emulator, uint32_t unitID, catalogue::FirmwarePart part);
// The unit takes transfers of this part but never runs the new image.
void setRefusesImages(Emulator& emulator, uint32_t unitID, catalogue::FirmwarePart part, bool refuses);
// A copy of the unit's firmware-update state.
FirmwareUpdateState firmwareUpdateState(Emulator& emulator, uint32_t unitID);

// Unplugs a unit as a user pulling its cable does: the unit powers down, and the images it took
// become its versions when it comes back (plugUnit).
bool unplugForReplug(Emulator& emulator, uint32_t unitID);

// Makes every unit that ends an update go away `delay` later and come back `delay` after that,
// as a user following the updater's request would. Nothing: units stay until a test moves them.
void setAutoReplug(Emulator& emulator, std::optional<double> delaySeconds);

// Takes "--emulate-replug SECONDS" out of the arguments (else ZELMAR_EMULATE_REPLUG) and applies
// it. Answers false, with the reason, for a value that is not a number of seconds (0.1 to 600).
bool autoReplugFromArguments(Emulator& emulator, std::vector<std::string>& args, std::string* error = nullptr);

// A program's replugging: with its own emulator (`own`), after `defaultSeconds` or as
// "--emulate-replug" says; the shared server (`own` null) replugs as it was started, so there the
// option is refused.
bool startAutoReplug(Emulator* own, double defaultSeconds, std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace zelmar::emulator::firmware

// Every part of the emulated plug-in registers its handlers here, once per emulator. A new part
// declares its register function in its own header and adds one call below.

#include "emulator/Emulator.h"
#include "emulator/audio/AudioServerIO.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"

namespace zelmar::emulator {

void registerAllHandlers(Emulator& emulator) {
    registerStandardHandlers(emulator);
    registerSnapshotHandlers(emulator);
    firmware::registerFirmwareUpdateHandlers(emulator);
    registerAudioIOHandlers(emulator);
}

}  // namespace zelmar::emulator

// The image transfers of the update engine: FPGA and resource images in packets, the PSoC
// image line by line, with the status polls between them. All of it runs on the update queue.

#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/FirmwareImageReading.h"
#include "updater/FirmwareVersionList.h"
#include "updater/UpdaterBundle.h"
#include "platform/foundation/FileUtilities.h"

namespace updater {

namespace {

// FPGA and resource images are cut into pieces of this many bytes, the last one shorter: 600 bytes
// go out as 256, 256 and 88.
constexpr size_t kPacketSize = 256;
// This affects logging alone: a PSoC line of 769 characters has its length printed, one of 768
// does not, and both are sent.
constexpr size_t kLongestQuietLine = 768;

}  // namespace

// The result is a member pointer to be called on an engine. Hardware has no transfer and gives
// null, so a caller must test the result before calling through it.
FacetsFirmwareUpdateController::TransferOperation FacetsFirmwareUpdateController::updateBlockFor(
    FacetFirmwareType type) const {
    switch (type) {
        case FacetFirmwareType::PSoC: return &FacetsFirmwareUpdateController::updateMainPSoCFirmware;
        case FacetFirmwareType::FPGA: return &FacetsFirmwareUpdateController::updateMainFPGAFirmware;
        case FacetFirmwareType::Resource: return &FacetsFirmwareUpdateController::updateResourceFirmware;
        case FacetFirmwareType::Hardware: return nullptr;
    }
    return nullptr;
}

// The replug request is made before the transfer, so it stands even when the image then turns out
// to be missing or unreadable.
void FacetsFirmwareUpdateController::updateMainFPGAFirmware() {
    myprint("start updateMainFPGA");
    setUserAction(requiredUserAction::replugThunderbolt);
    updateFPGAImage(FacetFirmwareType::FPGA);
    myprint("end updateMainFPGA");
}

void FacetsFirmwareUpdateController::updateResourceFirmware() {
    myprint("start updateMainResource");
    setUserAction(requiredUserAction::replugThunderbolt);
    updateFPGAImage(FacetFirmwareType::Resource);
    myprint("end updateMainResource");
}

void FacetsFirmwareUpdateController::updateMainPSoCFirmware() {
    updatePSoCFirmware();
}

// The two failures differ. A part without a file name in the version list is only logged and
// skipped, while a name that leads to no file marks the phase failed through failTransfer. `dev`
// is dereferenced unchecked, so callers test it first.
std::optional<std::string> FacetsFirmwareUpdateController::imagePath(FacetFirmwareType type,
                                                                     const UpdateDevicePtr& dev,
                                                                     const char* noNameMessage) {
    auto fileName = updateFileName(type, dev->modelType());
    if (!fileName) {
        myprint(noNameMessage);
        return std::nullopt;
    }
    auto pieces = splitResourceFileName(*fileName);
    auto path = pieces ? UpdaterBundle::pathForResource(pieces->first, pieces->second) : std::nullopt;
    if (!path) {
        failTransfer("Could not open " + *fileName);
        return std::nullopt;
    }
    return path;
}

std::optional<std::vector<uint8_t>> FacetsFirmwareUpdateController::readImage(const std::string& path) {
    // Images are a few hundred kilobytes; the shared cap keeps out anything that is not one.
    std::string why;
    auto bytes = platform::readFile(path, &why);
    if (!bytes) failTransfer("Could not read firmware image " + why);
    return bytes;
}

// The first message is kept and later ones are only logged, so the reported reason is the one that
// began the trouble. The lock covers just the stored text, not the logging.
void FacetsFirmwareUpdateController::failTransfer(const std::string& message) {
    myprint(message);
    std::lock_guard lock(mutex_);
    if (transferFailure_.empty()) transferFailure_ = message;
}

// Sends an FPGA or resource image in the order start, packets, stop, polling the unit's status
// between steps. Every early return comes before the first call that writes, so an image that is
// missing or unreadable leaves the unit as it was. The caller gets no result: a transfer that
// breaks off shows only in the log.
void FacetsFirmwareUpdateController::updateFPGAImage(FacetFirmwareType type) {
    const std::string typeName = descriptionForFirmware(type);
    myprint("start updateFPGAImage subType:" + typeName);
    if (type != FacetFirmwareType::FPGA && type != FacetFirmwareType::Resource) {
        myprint("Can't update FPGA ImagesubType:" + typeName);
        return;
    }
    // Start, stop and status calls address the part by this index, whereas packets and progress
    // reports go by type.
    const FacetsFirmwareIndex index = facetsFirmwareIndexForType(type);
    auto dev = device();
    if (!dev) return;
    auto path = imagePath(type, dev, "Could not determine Main FPGA update filename");
    if (!path) return;
    auto image = readImage(*path);
    if (!image) return;
    // A simulated run still needs an image that can be found and read, but sends neither start nor
    // packets. It steps through six percentages, one second apart.
    if (simulateUpdate_) {
        for (float percent : {0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 100.0f}) {
            updatePercentage(type, percent);
            pause(platform::seconds(1));
        }
    } else {
        dev->sendUpdateStart(index);
        waitUntillInProgress(index, 30);
        // The status is read afresh because the wait above may have timed out or failed. Unless it
        // is in progress now, the loop sends nothing and the whole length is logged as not
        // written.
        ZelmarProgressStatus state = dev->getFirmwareStatus(index);
        const size_t length = image->size();
        size_t offset = 0;
        while (state == eZelmarProgressStatus_InProgress && offset < length) {
            // The minimum keeps the last slice inside the image. An empty image never enters the
            // loop, so the percentage below is not divided by zero.
            const size_t size = std::min(kPacketSize, length - offset);
            myprint("send packet size: " + std::to_string(size));
            dev->sendUpdatePacket(type, std::vector<uint8_t>(image->begin() + static_cast<long>(offset),
                                                             image->begin() + static_cast<long>(offset + size)));
            offset += size;
            pause(platform::Duration(std::chrono::microseconds(CORE_AUDIO_WRITE_DATA_SLEEP_INTERVAL_IN_US)));
            // Polling after each packet stops the loop before the next one if the unit leaves the
            // in-progress state.
            state = dev->getFirmwareStatus(index);
            // `offset` already includes the packet just sent, so a 600-byte image reports about
            // 42.7, 85.3 and then 100.
            updatePercentage(type, static_cast<float>(offset) / static_cast<float>(length) * 100.0f);
        }
        if (state == eZelmarProgressStatus_InProgress) {
            myprint("FPGA update end ok, eZelmarProgressStatus_InProgress");
        } else {
            myprint("ERROR FPGA update end before stopping status: " + std::to_string(state));
            myprint("ERROR FPGA offset : " + std::to_string(offset) + " with total length : " +
                    std::to_string(length) + " ....bytes not written: " + std::to_string(length - offset));
        }
    }
    // The stop also goes out after a loop that broke off early. The wait then gives the unit up to
    // 30 polls to report that it is done.
    dev->sendUpdateStop(index);
    waitUntilDone(index, 30);
    myprint("end updateMainFPGAFirmware");
}

// Sends the PSoC image one line per packet. There is no start call here: the first line that isn't
// empty opens the transfer, and only then is the unit expected to be in progress. The whole image
// is split and checked beforehand, so a bad line near its end is found before anything has been
// written.
void FacetsFirmwareUpdateController::updatePSoCFirmware() {
    myprint("start updatePSoCFirmware");
    setUserAction(requiredUserAction::replugThunderbolt);
    auto dev = device();
    if (!dev) return;
    auto path = imagePath(FacetFirmwareType::PSoC, dev, "Could not determine PSoC update filename");
    if (!path) return;
    auto bytes = readImage(*path);
    if (!bytes) return;
    std::string why;
    auto read = psocImageLines(*bytes, &why);
    if (!read) {
        failTransfer("Firmware image " + *path + " " + why);
        return;
    }
    std::vector<std::string>& lines = *read;
    const size_t count = lines.size();
    bool first = true;
    // Once the unit leaves the in-progress state this turns false and stays so. The remaining
    // lines are not sent, though the loop still walks over them and reports progress.
    bool sending = true;
    for (size_t i = 0; i < count; ++i) {
        const std::string& line = lines[i];
        if (const size_t chars = characterCount(line); chars > kLongestQuietLine)
            myprint("Leng:" + std::to_string(chars) + "\n");
        // Empty lines are not sent, but they do count in `i` and `count`, so the percentage jumps
        // slightly after a run of them.
        if (line.empty()) continue;
        if (sending) {
            pause(platform::Duration(std::chrono::microseconds(CORE_AUDIO_WRITE_DATA_SLEEP_INTERVAL_IN_US)));
            dev->sendUpdatePacket(FacetFirmwareType::PSoC, std::vector<uint8_t>(line.begin(), line.end()));
            // Only the first packet needs this wait. Without it, the status read next could come
            // before the unit has entered the in-progress state and would end the sending after
            // one line.
            if (first) waitUntillInProgress(FacetsFirmwareIndex::MainPSoC, 30);
            sending = dev->getFirmwareStatus(FacetsFirmwareIndex::MainPSoC) == eZelmarProgressStatus_InProgress;
            first = false;
        }
        // `i` counts from zero, so the last of 200 lines reports 99.5.
        updatePercentage(FacetFirmwareType::PSoC,
                         static_cast<float>(i) * 100.0f / static_cast<float>(count));
    }
    dev->sendUpdateStop(FacetsFirmwareIndex::MainPSoC);
    waitUntilDone(FacetsFirmwareIndex::MainPSoC, 30);
    myprint("end updatePSoCFirmware");
}

// Polls at once and then every second, at most `count` times. Failed and Invalid end the wait
// early with false; other statuses up to Invalid use up one poll each. The default of 30 therefore
// waits about half a minute.
bool FacetsFirmwareUpdateController::waitUntillInProgress(FacetsFirmwareIndex index, int count) {
    auto dev = device();
    if (!dev) return false;
    while (count > 0) {
        const int32_t state = dev->getFirmwareStatus(index);
        // A status numerically above Invalid is also taken as progress, so this test depends on
        // the order of the enum's values.
        if (state == eZelmarProgressStatus_InProgress || state > eZelmarProgressStatus_Invalid) {
            myprint("eZelmarProgressStatus_InProgress Success waiting for waitUntillInProgress");
            return true;
        }
        if (state == eZelmarProgressStatus_Failed) {
            myprint("waitUntillInProgress Error state eZelmarProgressStatus_Failed");
            return false;
        }
        if (state == eZelmarProgressStatus_Invalid) {
            myprint("waitUntillInProgress Error state eZelmarProgressStatus_Invalid)");
            return false;
        }
        --count;
        myprint("waitUntillInProgress, eZelmarProgressStatus_Done..." + std::to_string(count));
        pause(platform::seconds(1));
    }
    myprint("waitUntillInProgress timed out");
    return false;
}

// Works like waitUntillInProgress, but only Done counts as success. In-progress and idle statuses
// both use up a poll, and a status above Invalid gets no special treatment.
bool FacetsFirmwareUpdateController::waitUntilDone(FacetsFirmwareIndex index, int count) {
    auto dev = device();
    if (!dev) return false;
    while (count > 0) {
        const int32_t state = dev->getFirmwareStatus(index);
        if (state == eZelmarProgressStatus_Done) {
            myprint("eZelmarProgressStatus_Done Success waiting for Done");
            return true;
        }
        if (state == eZelmarProgressStatus_Failed) {
            myprint("waitUntilDone Error state eZelmarProgressStatus_Failed");
            return false;
        }
        if (state == eZelmarProgressStatus_Invalid) {
            myprint("waitUntilDone Error state eZelmarProgressStatus_Invalid)");
            return false;
        }
        --count;
        if (state == eZelmarProgressStatus_InProgress)
            myprint("waitUntilDone,eZelmarProgressStatus_InProgress..." + std::to_string(count));
        else
            myprint("waitUntilDone,eZelmarProgressStatus_Idle..." + std::to_string(count));
        pause(platform::seconds(1));
    }
    myprint("waituntillDone timed out");
    return false;
}

// Failed and Invalid do not end this wait, unlike the two above; it keeps polling through them.
// With 600 polls a second apart it gives up after about ten minutes.
bool FacetsFirmwareUpdateController::waitForPSoCBootloader(int maxPolls) {
    auto dev = device();
    if (!dev) return false;
    for (int i = 0; i < maxPolls; ++i) {
        if (dev->getFirmwareStatus(FacetsFirmwareIndex::MainPSoC) == eZelmarProgressStatus_InProgress) return true;
        pause(platform::seconds(1));
    }
    return false;
}

}  // namespace updater

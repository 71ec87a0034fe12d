// The image transfers of the update engine: FPGA and resource images in packets, the PSoC
// image line by line, with the status polls between them. All of it runs on the update queue.

#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/FirmwareVersionList.h"
#include "updater/UpdaterBundle.h"
#include "platform/foundation/FileUtilities.h"

namespace updater {

namespace {

constexpr size_t kPacketSize = 256;
constexpr size_t kLongestQuietLine = 768;

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        if (c < 0x80) n = 0;
        else if ((c >> 5) == 6) n = 1;
        else if ((c >> 4) == 14) n = 2;
        else if ((c >> 3) == 30) n = 3;
        else return false;
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n + 1;
    }
    return true;
}

// The image as text: UTF-16 when it starts with a byte-order mark, else UTF-8 (a mark dropped).
// Absent when the bytes are not text in that encoding.
std::optional<std::string> decodeText(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        if (bytes.size() % 2 != 0) return std::nullopt;
        std::string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            uint32_t unit = little ? (bytes[i] | (bytes[i + 1] << 8)) : ((bytes[i] << 8) | bytes[i + 1]);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 3 >= bytes.size()) return std::nullopt;
                i += 2;
                uint32_t low = little ? (bytes[i] | (bytes[i + 1] << 8)) : ((bytes[i] << 8) | bytes[i + 1]);
                if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return std::nullopt;
            }
            appendUtf8(out, unit);
        }
        return out;
    }
    size_t start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    std::string text(bytes.begin() + static_cast<long>(start), bytes.end());
    if (!validUtf8(text)) return std::nullopt;
    return text;
}

size_t characterCount(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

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

void FacetsFirmwareUpdateController::failTransfer(const std::string& message) {
    myprint(message);
    std::lock_guard lock(mutex_);
    if (transferFailure_.empty()) transferFailure_ = message;
}

void FacetsFirmwareUpdateController::updateFPGAImage(FacetFirmwareType type) {
    const std::string typeName = descriptionForFirmware(type);
    myprint("start updateFPGAImage subType:" + typeName);
    if (type != FacetFirmwareType::FPGA && type != FacetFirmwareType::Resource) {
        myprint("Can't update FPGA ImagesubType:" + typeName);
        return;
    }
    const FacetsFirmwareIndex index = facetsFirmwareIndexForType(type);
    auto dev = device();
    if (!dev) return;
    auto path = imagePath(type, dev, "Could not determine Main FPGA update filename");
    if (!path) return;
    auto image = readImage(*path);
    if (!image) return;
    if (simulateUpdate_) {
        for (float percent : {0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 100.0f}) {
            updatePercentage(type, percent);
            pause(platform::seconds(1));
        }
    } else {
        dev->sendUpdateStart(index);
        waitUntillInProgress(index, 30);
        ZelmarProgressStatus state = dev->getFirmwareStatus(index);
        const size_t length = image->size();
        size_t offset = 0;
        while (state == eZelmarProgressStatus_InProgress && offset < length) {
            const size_t size = std::min(kPacketSize, length - offset);
            myprint("send packet size: " + std::to_string(size));
            dev->sendUpdatePacket(type, std::vector<uint8_t>(image->begin() + static_cast<long>(offset),
                                                             image->begin() + static_cast<long>(offset + size)));
            offset += size;
            pause(platform::Duration(std::chrono::microseconds(CORE_AUDIO_WRITE_DATA_SLEEP_INTERVAL_IN_US)));
            state = dev->getFirmwareStatus(index);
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
    dev->sendUpdateStop(index);
    waitUntilDone(index, 30);
    myprint("end updateMainFPGAFirmware");
}

void FacetsFirmwareUpdateController::updatePSoCFirmware() {
    myprint("start updatePSoCFirmware");
    setUserAction(requiredUserAction::replugThunderbolt);
    auto dev = device();
    if (!dev) return;
    auto path = imagePath(FacetFirmwareType::PSoC, dev, "Could not determine PSoC update filename");
    if (!path) return;
    auto bytes = readImage(*path);
    if (!bytes) return;
    auto text = decodeText(*bytes);
    if (!text) {
        failTransfer("Firmware image " + *path + " is not text in UTF-8 or UTF-16");
        return;
    }
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
        failTransfer("Firmware image " + *path + " holds no lines");
        return;
    }

    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text->find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text->substr(start));
            break;
        }
        lines.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    const size_t count = lines.size();
    bool first = true;
    bool sending = true;
    for (size_t i = 0; i < count; ++i) {
        std::string& line = lines[i];
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (const size_t chars = characterCount(line); chars > kLongestQuietLine)
            myprint("Leng:" + std::to_string(chars) + "\n");
        if (line.empty()) continue;
        if (sending) {
            pause(platform::Duration(std::chrono::microseconds(CORE_AUDIO_WRITE_DATA_SLEEP_INTERVAL_IN_US)));
            dev->sendUpdatePacket(FacetFirmwareType::PSoC, std::vector<uint8_t>(line.begin(), line.end()));
            if (first) waitUntillInProgress(FacetsFirmwareIndex::MainPSoC, 30);
            sending = dev->getFirmwareStatus(FacetsFirmwareIndex::MainPSoC) == eZelmarProgressStatus_InProgress;
            first = false;
        }
        updatePercentage(FacetFirmwareType::PSoC,
                         static_cast<float>(i) * 100.0f / static_cast<float>(count));
    }
    dev->sendUpdateStop(FacetsFirmwareIndex::MainPSoC);
    waitUntilDone(FacetsFirmwareIndex::MainPSoC, 30);
    myprint("end updatePSoCFirmware");
}

bool FacetsFirmwareUpdateController::waitUntillInProgress(FacetsFirmwareIndex index, int count) {
    auto dev = device();
    if (!dev) return false;
    while (count > 0) {
        const int32_t state = dev->getFirmwareStatus(index);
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

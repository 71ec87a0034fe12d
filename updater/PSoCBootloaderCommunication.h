#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updater/PSoCBootloaderCommProtocol.h"
#include "platform/runloop/Clock.h"

namespace updater {

// The host side of the PSoC bootloader protocol: command packets, response checks, and the steps
// of writing one flash row, over any transport that implements PSoCBootloaderCommProtocol.
class PSoCBootloaderCommunication {
public:
    using Bytes = std::vector<uint8_t>;

    enum Command : uint8_t {
        kVerifyChecksum = 0x31,
        kGetFlashSize = 0x32,
        kGetApplicationStatus = 0x33,
        kSyncBootloader = 0x35,
        kSendData = 0x37,
        kEnterBootloader = 0x38,
        kProgramRow = 0x39,
        kVerifyRow = 0x3A,
        kExitBootloader = 0x3B,
        kGetMetadata = 0x3C,
    };
    // The layer's own status for a response that is not a well-formed packet.
    static constexpr int32_t kResponseFormatError = 254;

    struct _firmwareRowDescription {
        uint8_t updated = 0;
        uint16_t startRow = 0;
        uint16_t endRow = 0;
    };

    PSoCBootloaderCommunication() = default;
    explicit PSoCBootloaderCommunication(std::shared_ptr<PSoCBootloaderCommProtocol> comm,
                                         platform::Clock& clock = platform::Clock::real());
    static std::unique_ptr<PSoCBootloaderCommunication> initWithCommProtocol(
        std::shared_ptr<PSoCBootloaderCommProtocol> comm, platform::Clock& clock = platform::Clock::real());

    // 0 selects the sum checksum, 1 CRC-16; shared by every instance.
    static void setCheckSumType(int32_t type);
    static int32_t checkSumType();
    static std::string longDescriptionForPSoCErrorCode(int32_t code);

    // Where the layer's messages go; the system log unless replaced.
    using LogSink = std::function<void(const std::string&)>;
    static LogSink setLogSink(LogSink sink);

    // An empty result means the packet cannot be built (length beyond the data or the 16-bit field).
    Bytes createPacketWithCommand(int32_t command, const Bytes& data, uint64_t length) const;
    Bytes createPacketWithCommand(int32_t command) const { return createPacketWithCommand(command, {}, 0); }
    uint16_t CalculateChecksumFor(const uint8_t* bytes, uint64_t length) const;
    int32_t basicResponseCheck(const std::optional<Bytes>& response) const;
    int64_t responsePayLoadLengthForCommand(int32_t command) const;
    int64_t responsePacketSizeForCommand(int32_t command) const;
    std::optional<Bytes> getResponseForCommandSent(int32_t command);

    bool waitForUSBConnectionWithTimeOut(double timeOutSeconds);
    bool SyncBootloader();
    bool EnterBootloader();
    bool ExitBootloader();
    bool validatePSOCFirmwareRow(uint8_t arrayID, uint16_t rowNumber);
    bool programPSoCFirmwareRow(uint8_t arrayID, uint16_t rowNumber, const Bytes& rowData);
    bool verifyChecksumForRow(uint8_t arrayID, uint16_t rowNumber, uint8_t checksum);

    const _firmwareRowDescription& validFirmwareRow(uint8_t arrayID) const { return validFirmwareRows_.at(arrayID); }

private:
    bool send(const Bytes& packet);

    std::shared_ptr<PSoCBootloaderCommProtocol> comm_;
    std::array<_firmwareRowDescription, 64> validFirmwareRows_{};
    platform::Clock* clock_ = &platform::Clock::real();
};

}  // namespace updater

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace updater {

// The link to a PSoC bootloader, as the bootloader packet layer uses it.
class PSoCBootloaderCommProtocol {
public:
    virtual ~PSoCBootloaderCommProtocol() = default;
    // Sends one complete packet; true when it went out.
    virtual bool PSoCBootloaderComm_WritePacket(const std::vector<uint8_t>& packet) = 0;
    // One response packet of about `length` bytes; nothing when none arrived.
    virtual std::optional<std::vector<uint8_t>> PSoCBootloaderComm_ReadPacketWithLength(int64_t length) = 0;
    virtual bool PSoCBootloaderComm_IsConnected() = 0;
    // The largest packet the link carries, in bytes.
    virtual int64_t PSoCBootloaderComm_MaxPayloadSize() = 0;
};

}  // namespace updater

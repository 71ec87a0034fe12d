/*
 * Builds command packets, sends them over the link, checks the replies and from these steps writes
 * and verifies flash rows. A command that expects an answer goes through createPacketWithCommand,
 * send, getResponseForCommandSent and basicResponseCheck in that order. Row writes and row checks
 * first pass through validatePSOCFirmwareRow, which asks the unit for an array's row range once
 * and keeps it in the object. The checksum type and the log sink are shared by all instances.
 */
#include "updater/PSoCBootloaderCommunication.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace updater {

namespace {

// Used for outgoing packets and for replies alike, so a change between a command and its reply
// makes the reply fail its checksum.
std::atomic<int32_t> s_checkSumType{0};

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

// Hands out a reference to shared state: hold sinkMutex() while reading or replacing it.
PSoCBootloaderCommunication::LogSink& logSink() {
    static PSoCBootloaderCommunication::LogSink sink;
    return sink;
}

// The sink is copied under the lock and called after it is released, so a sink may itself call
// setLogSink without a deadlock.
void systemLog(const std::string& message) {
    PSoCBootloaderCommunication::LogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = logSink();
    }
    if (sink) {
        sink(message);
        return;
    }
    syslog(LOG_NOTICE, "%s", message.c_str());
}

// Text beyond 159 characters is cut off, since snprintf keeps one byte of the buffer for the
// terminator.
std::string format(const char* fmt, int a) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a);
    return text;
}

std::string format(const char* fmt, int a, int b) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

constexpr uint8_t kStartOfPacket = 0x01;
constexpr uint8_t kEndOfPacket = 0x17;
// Start byte, command or status byte, two length bytes, two checksum bytes and end byte: 7 bytes
// around the data.
constexpr size_t kPacketOverhead = 7;

}  // namespace

// Only the clock's address is kept, so the clock must outlive this object.
PSoCBootloaderCommunication::PSoCBootloaderCommunication(std::shared_ptr<PSoCBootloaderCommProtocol> comm,
                                                         platform::Clock& clock)
    : comm_(std::move(comm)), clock_(&clock) {}

std::unique_ptr<PSoCBootloaderCommunication> PSoCBootloaderCommunication::initWithCommProtocol(
    std::shared_ptr<PSoCBootloaderCommProtocol> comm, platform::Clock& clock) {
    return std::make_unique<PSoCBootloaderCommunication>(std::move(comm), clock);
}

void PSoCBootloaderCommunication::setCheckSumType(int32_t type) {
    s_checkSumType = type;
}

int32_t PSoCBootloaderCommunication::checkSumType() {
    return s_checkSumType;
}

// Answers the former sink so that the caller can put it back; an empty sink returns the messages
// to the system log.
PSoCBootloaderCommunication::LogSink PSoCBootloaderCommunication::setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    LogSink old = std::move(logSink());
    logSink() = std::move(sink);
    return old;
}

std::string PSoCBootloaderCommunication::longDescriptionForPSoCErrorCode(int32_t code) {
    switch (code) {
        case 0: return "The command was successfully received and executed.";
        case 3: return "The amount of data available is outside the expected range.";
        case 4: return "The data is not of the proper form.";
        case 5: return "The command is not recognized.";
        case 8: return "The packet checksum does not match the expected value.";
        case 9: return "The flash array ID is not valid.";
        case 10: return "The flash row number is not valid.";
        case 12: return "The application is not valid and cannot be set as active.";
        case 13: return "The application is currently marked as active or Golden image.";
        case 14: return "The callback function returns invalid data.";
        case 15: return "An unknown error occurred.";
        case kResponseFormatError: return "Response packet formatting error.";
        default: return format("Unknown code : 0x%02X", code & 0xFF);
    }
}

uint16_t PSoCBootloaderCommunication::CalculateChecksumFor(const uint8_t* bytes, uint64_t length) const {
    if (length == 0 || bytes == nullptr) return 0;
    if (s_checkSumType == 1) {
        // CRC-16/X-25, carried high byte first.
        uint16_t crc = 0xFFFF;
        for (uint64_t i = 0; i < length; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
        }
        crc = static_cast<uint16_t>(~crc);
        // The bytes are swapped because createPacketWithCommand writes the low byte first: a CRC
        // of 0x1234 is returned as 0x3412 and goes out as 12 34.
        return static_cast<uint16_t>((crc << 8) | (crc >> 8));
    }
    uint16_t sum = 0;
    for (uint64_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    // Two's complement of the 16-bit sum. The bytes 01 38 00 00 add up to 0x39, which gives
    // 0xFFC7; a sum of 0 gives 0 again after the cast.
    return static_cast<uint16_t>(0x10000 - sum);
}

PSoCBootloaderCommunication::Bytes PSoCBootloaderCommunication::createPacketWithCommand(int32_t command,
                                                                                         const Bytes& data,
                                                                                         uint64_t length) const {
    // The length field holds 16 bits, and the data must hold what the length claims.
    if (length > 0xFFFF || length > data.size()) return {};
    Bytes packet;
    packet.reserve(length + kPacketOverhead);
    packet.push_back(kStartOfPacket);
    packet.push_back(static_cast<uint8_t>(command & 0xFF));
    packet.push_back(static_cast<uint8_t>(length & 0xFF));
    packet.push_back(static_cast<uint8_t>((length >> 8) & 0xFF));
    packet.insert(packet.end(), data.begin(), data.begin() + static_cast<long>(length));
    // Taken before the checksum and end byte are appended, so it covers start byte, command,
    // length and data. With the sum checksum, command 0x38 without data becomes 01 38 00 00 C7 FF
    // 17.
    const uint16_t checksum = CalculateChecksumFor(packet.data(), packet.size());
    packet.push_back(static_cast<uint8_t>(checksum & 0xFF));
    packet.push_back(static_cast<uint8_t>(checksum >> 8));
    packet.push_back(kEndOfPacket);
    return packet;
}

int32_t PSoCBootloaderCommunication::basicResponseCheck(const std::optional<Bytes>& response) const {
    // At least 7 bytes are required here, which keeps r[6] and the offsets counted back from the
    // end within the packet.
    if (!response || response->size() < kPacketOverhead) return kResponseFormatError;
    const Bytes& r = *response;
    if (r[0] != kStartOfPacket) {
        systemLog(format("Response start expecting 0x01 ...was 0x%02X\n", r[0]));
        return kResponseFormatError;
    }
    size_t length = r.size();
    if (r.back() != kEndOfPacket) {
        systemLog(format("A Response end expecting 0x17 ...was 0x%02X\n", r.back()));
        // A short error packet inside a longer read.
        if (r[6] == kEndOfPacket) {
            // From here on only the first 7 bytes count: in a 15-byte read with 0x17 at r[6], the
            // other 8 are ignored, and the length field must then claim no data.
            length = kPacketOverhead;
        } else {
            systemLog(format("B Response end expecting 0x17 ...was 0x%02X\n", r[6]));
            return kResponseFormatError;
        }
    }
    // Leaves out the two checksum bytes and the end byte, the same span the sender's checksum
    // covers.
    const uint16_t checksum = CalculateChecksumFor(r.data(), length - 3);
    if (r[length - 3] != (checksum & 0xFF) || r[length - 2] != (checksum >> 8)) {
        systemLog("Response has bad checksum\n");
        return kResponseFormatError;
    }
    // The length field counts data bytes only: r[2] = 8 and r[3] = 0 claim 15 bytes in all.
    const int claimed = r[2] + 256 * r[3] + static_cast<int>(kPacketOverhead);
    if (claimed != static_cast<int>(length)) {
        systemLog(format("Response length in packet : %d ...expecting:%d\n", claimed, static_cast<int>(length)));
        return kResponseFormatError;
    }
    // Looked at last, so a status is passed on only from a packet whose framing, checksum and
    // length agree.
    if (r[1] != 0) {
        systemLog("Response received with code: " + longDescriptionForPSoCErrorCode(r[1]) + "\n");
        return r[1];
    }
    return 0;
}

int64_t PSoCBootloaderCommunication::responsePayLoadLengthForCommand(int32_t command) const {
    switch (command) {
        case kVerifyChecksum: return 1;
        case kGetFlashSize: return 4;
        case kGetApplicationStatus: return 2;
        case kEnterBootloader: return 8;
        case kVerifyRow: return 1;
        case kGetMetadata: return 56;
        // Commands without reply data, such as kSendData and kProgramRow, are answered by a bare
        // 7-byte packet.
        default: return 0;
    }
}

int64_t PSoCBootloaderCommunication::responsePacketSizeForCommand(int32_t command) const {
    return responsePayLoadLengthForCommand(command) + static_cast<int64_t>(kPacketOverhead);
}

std::optional<PSoCBootloaderCommunication::Bytes> PSoCBootloaderCommunication::getResponseForCommandSent(
    int32_t command) {
    if (!comm_) return std::nullopt;
    return comm_->PSoCBootloaderComm_ReadPacketWithLength(responsePacketSizeForCommand(command));
}

// An empty packet, createPacketWithCommand's sign of failure, counts as not sent. comm_ is not
// tested here, so callers must have done so.
bool PSoCBootloaderCommunication::send(const Bytes& packet) {
    return !packet.empty() && comm_->PSoCBootloaderComm_WritePacket(packet);
}

bool PSoCBootloaderCommunication::waitForUSBConnectionWithTimeOut(double timeOutSeconds) {
    // A timeout of zero or less answers false without asking the link even once.
    if (!comm_ || timeOutSeconds <= 0) return false;
    // Counts polls of 10 ms, not elapsed time.
    for (double counted = 0; counted < timeOutSeconds; counted += 0.01) {
        if (comm_->PSoCBootloaderComm_IsConnected()) return true;
        clock_->sleepFor(platform::milliseconds(10));
    }
    return false;
}

// Success means only that the link took the packet; no reply is read. Failed writes are repeated
// at once, up to ten times in all.
bool PSoCBootloaderCommunication::SyncBootloader() {
    if (!comm_) return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        systemLog("send SyncBootloader\n");
        if (send(createPacketWithCommand(kSyncBootloader))) return true;
    }
    return false;
}

// Like SyncBootloader, ends at the first packet that goes out and reads no reply, but gives up
// after five attempts.
bool PSoCBootloaderCommunication::ExitBootloader() {
    if (!comm_) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (send(createPacketWithCommand(kExitBootloader))) return true;
    }
    return false;
}

// True only after a well-formed reply with status 0. A failed write or an absent reply is retried
// at once, while a reply that fails the check is followed by a 500 ms pause.
bool PSoCBootloaderCommunication::EnterBootloader() {
    if (!comm_) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        systemLog("send EnterBootloader\n");
        if (!send(createPacketWithCommand(kEnterBootloader))) continue;
        auto response = getResponseForCommandSent(kEnterBootloader);
        if (!response) continue;
        if (basicResponseCheck(response) == 0) return true;
        clock_->sleepFor(platform::milliseconds(500));
    }
    return false;
}

bool PSoCBootloaderCommunication::validatePSOCFirmwareRow(uint8_t arrayID, uint16_t rowNumber) {
    if (!comm_) return false;
    systemLog(format("validatePSOCFirmwareRow:%d rowNumber:%d\n", arrayID, rowNumber));
    // The table of row ranges has 64 entries, so 63 is the last index it can take.
    if (arrayID > 63) return false;
    _firmwareRowDescription& rows = validFirmwareRows_[arrayID];
    // Asked once per array for the life of this object. A failed query leaves `updated` at 0, so
    // the next call asks again.
    if (!rows.updated) {
        if (!send(createPacketWithCommand(kGetFlashSize, {arrayID}, 1))) return false;
        auto response = getResponseForCommandSent(kGetFlashSize);
        if (!response || basicResponseCheck(response) != 0) return false;
        const Bytes& r = *response;
        // A short error packet can pass the check; the range needs four data bytes.
        if (r.size() < 8 || r[2] + 256 * r[3] < 4) return false;
        rows.updated = 1;
        // Both row numbers arrive low byte first: data bytes 00 00 FF 01 mean rows 0 to 511, both
        // ends included.
        rows.startRow = static_cast<uint16_t>(r[4] | (r[5] << 8));
        rows.endRow = static_cast<uint16_t>(r[6] | (r[7] << 8));
    }
    return rows.startRow <= rowNumber && rowNumber <= rows.endRow;
}

bool PSoCBootloaderCommunication::programPSoCFirmwareRow(uint8_t arrayID, uint16_t rowNumber, const Bytes& rowData) {
    systemLog(format("programPSoCFirmwareRow:%d rowNumber:%d\n", arrayID, rowNumber));
    if (!comm_) return false;
    if (!validatePSOCFirmwareRow(arrayID, rowNumber)) {
        systemLog(format("rowID %d, rowNumber %d cannot proceed because it is not validated", arrayID, rowNumber));
        return false;
    }
    // The final packet carries 3 address bytes besides the 7 of framing, so 11 leaves one byte
    // spare. A 64-byte link gives chunks of 53, and the largest final packet is 63 bytes.
    const int64_t chunk = comm_->PSoCBootloaderComm_MaxPayloadSize() - 11;
    // Must come before the loop: a chunk of 0 would never move the offset on, and a negative one
    // would turn into a huge unsigned number in the comparison.
    if (chunk <= 0) {
        // A link this small cannot carry a single byte of row data: the row cannot be programmed.
        systemLog(format("payload size of the link is %d bytes, more than 11 are needed\n",
                         static_cast<int>(chunk + 11)));
        return false;
    }
    size_t offset = 0;
    while (offset < rowData.size()) {
        const size_t remaining = rowData.size() - offset;
        int32_t command = 0;
        Bytes data;
        // Strictly greater, so a remainder of exactly one chunk still goes out with kProgramRow,
        // the command that names the row. With chunks of 53, a 128-byte row is sent as 53 and 53
        // bytes by kSendData, then 22 by kProgramRow.
        if (remaining > static_cast<uint64_t>(chunk)) {
            command = kSendData;
            data.assign(rowData.begin() + static_cast<long>(offset),
                        rowData.begin() + static_cast<long>(offset + static_cast<size_t>(chunk)));
            offset += static_cast<size_t>(chunk);
        } else {
            command = kProgramRow;
            data = {arrayID, static_cast<uint8_t>(rowNumber & 0xFF), static_cast<uint8_t>(rowNumber >> 8)};
            data.insert(data.end(), rowData.begin() + static_cast<long>(offset), rowData.end());
            offset = rowData.size();
        }
        if (!send(createPacketWithCommand(command, data, data.size()))) return false;
        auto response = getResponseForCommandSent(command);
        // Each packet needs a good reply before the next one goes out. After a failure the offset
        // is lost, so another call sends the row from its first byte.
        if (!response || basicResponseCheck(response) != 0) return false;
    }
    return true;
}

bool PSoCBootloaderCommunication::verifyChecksumForRow(uint8_t arrayID, uint16_t rowNumber, uint8_t checksum) {
    systemLog(format("verifyChecksumForRow:%d rowNumber:%d\n", arrayID, rowNumber));
    // Also covers an absent link: it answers false without comm_, before send would use it.
    if (!validatePSOCFirmwareRow(arrayID, rowNumber)) return false;
    const Bytes data{arrayID, static_cast<uint8_t>(rowNumber & 0xFF), static_cast<uint8_t>(rowNumber >> 8)};
    if (!send(createPacketWithCommand(kVerifyRow, data, data.size()))) return false;
    auto response = getResponseForCommandSent(kVerifyRow);
    if (!response || basicResponseCheck(response) != 0) return false;
    const Bytes& r = *response;
    // A reply without data can pass the check, and r[4] would then be a checksum byte instead of
    // the row's value.
    if (r[2] + 256 * r[3] < 1) return false;
    return r[4] == checksum;
}

}  // namespace updater

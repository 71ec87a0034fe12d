/*
 * Checks and builds the two firmware image formats the emulated units take: a binary one with
 * header, payload and CRC, and a text one with a header line and checksummed hexadecimal rows.
 * Each builder lays out exactly what its checker reads, so a change to a format has to be made in
 * both. The checkers stop at the first fault and return its text, or the version from the header
 * when everything fits.
 */
#include "emulator/firmware/FirmwareImages.h"

#include "catalogue/ModelTable.h"
#include "catalogue/ZelmarModel.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace zelmar::emulator::firmware {

namespace cat = catalogue;

namespace {

constexpr char kMagic[8] = {'Z', 'F', 'I', 'M', 'A', 'G', 'E', '\0'};
constexpr size_t kHeaderSize = 20;

int modelNumber(cat::ZelmarModel model) { return cat::modelInfo(model).imageModel; }

// Only the FPGA and resource parts have a number of their own; every other part gives 0.
int kindNumber(cat::FirmwarePart part) {
    return part == cat::FirmwarePart::MainFPGA ? 2 : part == cat::FirmwarePart::MainResource ? 3 : 0;
}

// Takes bare hexadecimal digits, with no sign, prefix or spaces. The limit is tested after each
// digit: "1F" gives 1, then 31, while "100" with limit 0xFF is refused when it reaches 256.
std::optional<unsigned> parseHex(const std::string& text, unsigned limit) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    unsigned v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
        if (v > limit) return std::nullopt;
    }
    return v;
}

}  // namespace

// The common reflected CRC-32, worked bit by bit: it starts from all ones and is complemented at
// the end, so no data gives 0.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

ImageCheck checkBinaryImage(const std::vector<uint8_t>& image, cat::FirmwarePart part, cat::ZelmarModel model) {
    // Must come first, as the fixed offsets below and the subtraction in the length test depend on
    // it. An empty payload, 24 bytes in all, passes.
    if (image.size() < kHeaderSize + 4) return {std::nullopt, "image too short"};
    if (std::memcmp(image.data(), kMagic, sizeof kMagic) != 0) return {std::nullopt, "not an image"};
    if (image[8] != kindNumber(part)) return {std::nullopt, "image of another part"};
    if (image[9] != modelNumber(model)) return {std::nullopt, "image of another model"};
    uint32_t length = 0;
    std::memcpy(&length, image.data() + 16, 4);
    // The length counts the payload alone: an image of 100 bytes has to say 76.
    if (static_cast<size_t>(length) != image.size() - kHeaderSize - 4) return {std::nullopt, "image length mismatch"};
    uint32_t stored = 0;
    std::memcpy(&stored, image.data() + image.size() - 4, 4);
    // The checksum covers the header as well, so an altered version byte is refused too.
    if (crc32(image.data(), image.size() - 4) != stored) return {std::nullopt, "image checksum mismatch"};
    return {Version{image[10], image[11], image[12]}, {}};
}

ImageCheck checkPSoCImage(const std::vector<std::string>& lines, cat::ZelmarModel model) {
    if (lines.empty()) return {std::nullopt, "no lines"};
    std::istringstream header(lines[0]);
    std::string tag, modelName, major, minor, build, rows;
    // Missing words stay empty, and parseHex turns those down, so a short header ends as a bad
    // header line.
    header >> tag >> modelName >> major >> minor >> build >> rows;
    auto vMajor = parseHex(major, 0xFF), vMinor = parseHex(minor, 0xFF), vBuild = parseHex(build, 0xFF);
    auto rowCount = parseHex(rows, 0xFFFF);
    if (tag != "@ZPSOC" || !vMajor || !vMinor || !vBuild || !rowCount) return {std::nullopt, "bad header line"};
    if (modelName != cat::modelInfo(model).updaterName) return {std::nullopt, "image of another model"};
    if (lines.size() - 1 != *rowCount) return {std::nullopt, "row count mismatch"};
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // A colon and then whole pairs of digits, which makes the length of a valid line odd.
        if (line.size() < 3 || line[0] != ':' || (line.size() - 1) % 2 != 0) return {std::nullopt, "bad row line"};
        std::vector<uint8_t> bytes;
        for (size_t k = 1; k + 2 <= line.size(); k += 2) {
            auto b = parseHex(line.substr(k, 2), 0xFF);
            if (!b) return {std::nullopt, "bad row line"};
            bytes.push_back(static_cast<uint8_t>(*b));
        }
        if (bytes.size() < 6) return {std::nullopt, "bad row line"};
        // The length is stored high byte first. The 6 other bytes are the array ID, two of row
        // number, two of length and the checksum: 8 data bytes make a row of 14.
        const size_t dataLength = (bytes[3] << 8) | bytes[4];
        if (bytes.size() != dataLength + 6) return {std::nullopt, "row length mismatch"};
        // The checksum byte is chosen so that all bytes of the row add up to 0 modulo 256.
        uint8_t sum = 0;
        for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) return {std::nullopt, "row checksum mismatch"};
    }
    return {Version{static_cast<uint8_t>(*vMajor), static_cast<uint8_t>(*vMinor), static_cast<uint8_t>(*vBuild)}, {}};
}

std::vector<uint8_t> makeBinaryImage(cat::FirmwarePart part, cat::ZelmarModel model, Version version,
                                     size_t payloadSize, uint8_t seed) {
    std::vector<uint8_t> image(kMagic, kMagic + sizeof kMagic);
    image.push_back(static_cast<uint8_t>(kindNumber(part)));
    image.push_back(static_cast<uint8_t>(modelNumber(model)));
    image.insert(image.end(), version.begin(), version.end());
    // The reserved bytes bring the header to offset 16, where the checker expects the length.
    image.insert(image.end(), 3, 0);
    const auto length = static_cast<uint32_t>(payloadSize);
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(length >> (8 * i)));
    // A repeatable pattern that wraps at 256: seed 1 gives 1, 32, 63 and so on.
    for (size_t i = 0; i < payloadSize; ++i) image.push_back(static_cast<uint8_t>(seed + i * 31));
    const uint32_t crc = crc32(image.data(), image.size());
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return image;
}

// Rows must stay within 0xFFFF, since the row number has two bytes and the checker takes no larger
// count. With 0 rows the header stands alone and still passes.
std::vector<std::string> makePSoCImageLines(cat::ZelmarModel model, Version version, int rows) {
    char header[64];
    std::snprintf(header, sizeof header, "@ZPSOC %s %X %X %X %X", std::string(cat::modelInfo(model).updaterName).c_str(),
                  version[0], version[1], version[2], static_cast<unsigned>(rows));
    std::vector<std::string> lines{header};
    for (int row = 0; row < rows; ++row) {
        std::vector<uint8_t> record{0, static_cast<uint8_t>(row >> 8), static_cast<uint8_t>(row), 0, 8};
        for (int i = 0; i < 8; ++i) record.push_back(static_cast<uint8_t>(row * 7 + i));
        uint8_t sum = 0;
        for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
        // For row 1 the five leading bytes add up to 9 and the data 7 to 14 to 84; 93 is 0x5D, so
        // the checksum is 0xA3.
        record.push_back(static_cast<uint8_t>(-sum));
        std::string line = ":";
        char hex[3];
        for (uint8_t b : record) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            line += hex;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zelmar::emulator::firmware

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelmar::catalogue {
enum class ZelmarModel;  // catalogue/ZelmarModel.h
enum class FirmwarePart;
}  // namespace zelmar::catalogue


namespace zelmar::emulator::firmware {

using Version = std::array<uint8_t, 3>;  // major, minor, build

// What an emulated unit makes of a complete image: the version it carries, or why it refuses it.
struct ImageCheck {
    std::optional<Version> version;
    std::string error;
};

// An FPGA or resource image: a 20-byte header ("ZFIMAGE\0", kind 2 or 3, model, major, minor,
// build, three reserved bytes, payload length little-endian), the payload, and a CRC-32 of all
// that before it (little-endian).
ImageCheck checkBinaryImage(const std::vector<uint8_t>& image, catalogue::FirmwarePart part,
                            catalogue::ZelmarModel model);

// A PSoC image as the lines the unit received: "@ZPSOC <model> <major> <minor> <build> <rows>"
// (hexadecimal), then one ":"-line per flash row (array ID, row number, data length, data,
// checksum), each checked.
ImageCheck checkPSoCImage(const std::vector<std::string>& lines, catalogue::ZelmarModel model);

uint32_t crc32(const uint8_t* data, size_t size);

// Builds a valid binary image (tests and tools).
std::vector<uint8_t> makeBinaryImage(catalogue::FirmwarePart part, catalogue::ZelmarModel model, Version version,
                                     size_t payloadSize, uint8_t seed = 1);
// Builds valid PSoC image lines (tests and tools).
std::vector<std::string> makePSoCImageLines(catalogue::ZelmarModel model, Version version, int rows);

}  // namespace zelmar::emulator::firmware

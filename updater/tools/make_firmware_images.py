#!/usr/bin/env python3
"""Writes the firmware images that ship with the updater, and its version list.

The images are small stand-ins made for the emulated units:
- FPGA and resource images: a 20-byte header (magic "ZFIMAGE\\0", kind, model, major, minor,
  build, three reserved bytes, payload length as 32-bit little-endian), the payload, and a CRC-32
  of everything before it (little-endian).
- PSoC images: text with CR LF line ends. A header line "@ZPSOC <model> <major> <minor> <build>
  <rows>" (hexadecimal fields), then one line per flash row: ":" and the hexadecimal bytes of
  array ID (1), row number (2, big-endian), data length (2, big-endian), data, and a checksum byte
  (two's complement of the sum of the bytes before it).

Run it from anywhere: python3 updater/tools/make_firmware_images.py [output folder]
"""

import os
import plistlib
import random
import struct
import sys
import zlib

# The model byte of each model's images: the model table's (catalogue/ModelTable.h), as
# scripts/check_structure.py models checks.
MODELS = {"FacetA": 0, "FacetB": 1, "FacetC": 2, "Chorale": 3}

# The versions the updater carries (hexadecimal fields), per model and part.
VERSIONS = {
    "FacetA": {"PSoC": (0x1, 0xA, 0x0), "FPGA": (0x0, 0x32, 0x0)},
    "FacetB": {"PSoC": (0x1, 0xA, 0x0), "FPGA": (0x0, 0x32, 0x0)},
    "FacetC": {"PSoC": (0x1, 0xA, 0x0), "FPGA": (0x0, 0x32, 0x0)},
    "Chorale": {"PSoC": (0x1, 0x8, 0x0), "FPGA": (0x0, 0x2D, 0x0), "Resource": (0x0, 0x6, 0x0)},
}
KIND = {"FPGA": 2, "Resource": 3}
SIZES = {"FPGA": 3000, "Resource": 1800}
PSOC_ROWS = 40
ROW_BYTES = 32


def binary_image(model, part, version, rng):
    payload = bytes(rng.getrandbits(8) for _ in range(SIZES[part]))
    header = b"ZFIMAGE\0" + bytes([KIND[part], MODELS[model], *version, 0, 0, 0]) + struct.pack("<I", len(payload))
    body = header + payload
    return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)


def psoc_image(model, version, rng):
    lines = ["@ZPSOC %s %X %X %X %X" % (model, version[0], version[1], version[2], PSOC_ROWS)]
    for row in range(PSOC_ROWS):
        data = bytes(rng.getrandbits(8) for _ in range(ROW_BYTES))
        record = bytes([0]) + struct.pack(">HH", row, len(data)) + data
        checksum = (-sum(record)) & 0xFF
        lines.append(":" + (record + bytes([checksum])).hex().upper())
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "updater")
    os.makedirs(out, exist_ok=True)
    rng = random.Random(0x5A)
    version_list = {}
    for model, parts in VERSIONS.items():
        entry = {}
        for part, version in parts.items():
            if part == "PSoC":
                name = "%s_PSoC.cyacd" % model
                data = psoc_image(model, version, rng)
            else:
                name = "%s_%s.bin" % (model, part)
                data = binary_image(model, part, version, rng)
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
            entry[part] = {
                "version": {"major": "%X" % version[0], "minor": "%X" % version[1], "build": "%X" % version[2]},
                "force": False,
                "filename": name,
            }
        version_list[model] = entry
    with open(os.path.join(out, "FacetsUpdateVersionInfo.plist"), "wb") as f:
        plistlib.dump(version_list, f, sort_keys=False)


if __name__ == "__main__":
    main()

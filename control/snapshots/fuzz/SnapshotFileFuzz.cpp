// Snapshot files come from anywhere (mail, downloads): whatever the reader accepts is written
// again and must read back equal (one input in 64, the first always: the writer syncs to disk).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/snapshots/SnapshotFile.h"
#include "platform/foundation/fuzz/FuzzSupport.h"

namespace {

std::filesystem::path folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    folder = std::filesystem::temp_directory_path() / ("zelmar-fuzz-snapshot-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = folder / "in.zmr";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    const auto snapshot = zelmar::readSnapshotFile(file, &error);
    if (!snapshot) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    static unsigned long runs = 0;
    if (runs++ % 64 != 0) return 0;
    const auto copy = folder / "out.zmr";
    if (!zelmar::writeSnapshotFile(copy, *snapshot, &error)) {
        std::fprintf(stderr, "a snapshot read could not be written: %s\n", error.c_str());
        std::abort();
    }
    const auto again = zelmar::readSnapshotFile(copy, &error);
    if (!again || !zelmar::fuzz::sameValue(*snapshot, *again, true)) {
        std::fprintf(stderr, "a snapshot written reads back different: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

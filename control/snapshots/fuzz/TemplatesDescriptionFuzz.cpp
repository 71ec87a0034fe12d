// The snapshot-templates description: any text is read into the list of templates (or stops at
// the first error, the entries before it kept).
#include <cstdint>
#include <filesystem>
#include <string>

#include "control/snapshots/SnapshotManager.h"
#include "platform/foundation/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder without a description: the list starts empty and holds what this document gives.
    zelmar::SnapshotManager manager(std::filesystem::path("/nonexistent-zelmar-templates"));
    manager.readTemplatesDescription(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& entry : manager.thumbnailInfo) manager.templateURL(entry.snapshotPath);
    return 0;
}

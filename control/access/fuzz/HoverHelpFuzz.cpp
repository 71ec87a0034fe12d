// The hover-help document: any text is read into the table (or stops at the first error, the
// entries before it kept), and every key it names can be looked up.
#include <cstdint>
#include <optional>
#include <string>

#include "control/access/HoverHelpContentManager.h"
#include "platform/foundation/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No file: the table starts empty and holds what this document gives.
    zelmar::HoverHelpContentManager manager(std::optional<std::filesystem::path>{});
    manager.readDocument(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& info : manager.helpInfoArray) manager.textsForKey(info.UITag);
    manager.textsForKey("");
    return 0;
}

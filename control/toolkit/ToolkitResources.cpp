/*
 * Looks up the application's artwork by name, registering its image folders before the first
 * lookup.
 */
#include "control/toolkit/ToolkitResources.h"

#include <filesystem>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace zelmar {

namespace {
// call_once also covers first lookups from several threads. The error_code overload makes a
// missing or unreadable folder count as absent instead of throwing.
void addSearchPathsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& folder : platform::Bundle::main().resourceFolders()) {
            std::error_code ec;
            const auto images = folder / "control" / "images";
            if (std::filesystem::is_directory(images, ec)) appkit::Image::addSearchPath(images.string());
        }
    });
}
}  // namespace

std::optional<appkit::Image> toolkitImageNamed(const std::string& name) {
    addSearchPathsOnce();
    return appkit::Image::named(name);
}

appkit::Image toolkitImageOrEmpty(const std::string& name) {
    auto image = toolkitImageNamed(name);
    return image ? *image : appkit::Image();
}

}  // namespace zelmar

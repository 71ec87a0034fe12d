#pragma once

#include <optional>
#include <string>

namespace updater {

// The updater's own resources (the version list, the firmware images, its interface files),
// looked up by resource name and type: in the folder set here when one is set (tests, and the
// command line's --resources), else in the "updater" folder of the main bundle's resources.
class UpdaterBundle {
public:
    // An empty text goes back to the default lookup.
    static void setResourceDirectory(const std::string& directory);

    // The path of "<name>.<type>" (or "<name>" when the type is empty) when that file exists.
    static std::optional<std::string> pathForResource(const std::string& name, const std::string& type);
};

}  // namespace updater

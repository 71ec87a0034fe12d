#pragma once

#include <optional>
#include <string>

namespace updater {

// The updater's own resources (the version list, the firmware images and later its interface
// files), looked up by resource name and type in one folder: the folder set here, else
// $ZELMAR_RESOURCES/updater, else the source tree's resources/updater.
class UpdaterBundle {
public:
    static std::string resourceDirectory();
    // An empty text goes back to the default lookup.
    static void setResourceDirectory(const std::string& directory);

    // The path of "<name>.<type>" (or "<name>" when the type is empty) when that file exists.
    static std::optional<std::string> pathForResource(const std::string& name, const std::string& type);
};

}  // namespace updater

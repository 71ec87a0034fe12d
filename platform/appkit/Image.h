#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Color.h"
#include "platform/appkit/Geometry.h"

namespace appkit {

// A bitmap image with its size in points. Images by name come from the program's resource
// folders (each one's "images" folder, then the folder itself), then any folder added with
// addSearchPath. A name may carry an extension ("dot-meter-off.png") or a scale suffix
// ("icon_app_128x128@2x", whose size in points is half its pixel size).
class Image {
public:
    struct Data;

    Image() = default;  // the empty image
    static std::optional<Image> named(const std::string& name);
    // An image that reads its file when first drawn or measured.
    static Image byReferencingFile(const std::string& path);
    static std::optional<Image> fromFile(const std::string& path);
    // A blank transparent image of the size, with scale 1.
    static Image blank(Size size);

    static void addSearchPath(const std::string& folder);
    static std::vector<std::string> searchPaths();
    static void clearNameCache();

    bool isEmpty() const;
    Size size() const;
    const std::string& name() const;
    // For the backends.
    const std::shared_ptr<Data>& data() const { return data_; }
    // Reads one pixel (pixel coordinates, y down). Answers clear outside the image.
    Color pixel(int x, int y) const;
    bool operator==(const Image& o) const { return data_ == o.data_; }

private:
    std::shared_ptr<Data> data_;
};

}  // namespace appkit

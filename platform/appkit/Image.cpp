/*
 * Finds bitmap files by name or path, decodes them with Qt, and answers their size in points and
 * single pixels. A lookup by name walks the search folders in order, takes the first candidate
 * that decodes and caches the answer until the cache is cleared or a folder is added. Decoding
 * waits until the pixels are first needed; copies of an Image share one data block and so share
 * that decode. One mutex guards the added folders and the cache.
 */
#include "platform/appkit/Image.h"

#include <QImageReader>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/appkit/qt/QtSupport.h"

namespace appkit {

namespace fs = std::filesystem;

const QImage& Image::Data::get() const {
    if (!loaded) {
        // Set before the read, so a file that is missing or does not decode leaves a null image
        // and is not tried again.
        loaded = true;
        if (!path.empty()) {
            QImageReader reader(qt::qs(path));
            image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    return image;
}

namespace {
std::mutex gMutex;
std::vector<std::string> gExtraPaths;
std::map<std::string, std::optional<Image>> gCache;

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

void Image::addSearchPath(const std::string& folder) {
    std::lock_guard lock(gMutex);
    gExtraPaths.push_back(folder);
    gCache.clear();
}

std::vector<std::string> Image::searchPaths() {
    std::vector<std::string> out;
    for (const auto& r : platform::Bundle::main().resourceFolders()) {
        out.push_back((r / "images").string());
        out.push_back(r.string());
    }
    std::lock_guard lock(gMutex);
    out.insert(out.end(), gExtraPaths.begin(), gExtraPaths.end());
    return out;
}

void Image::clearNameCache() {
    std::lock_guard lock(gMutex);
    gCache.clear();
}

std::optional<Image> Image::fromFile(const std::string& path) {
    auto img = byReferencingFile(path);
    if (img.data_->get().isNull()) return std::nullopt;
    return img;
}

Image Image::byReferencingFile(const std::string& path) {
    Image img;
    img.data_ = std::make_shared<Data>();
    img.data_->path = path;
    fs::path p(path);
    std::string stem = p.stem().string();
    img.data_->name = stem;
    if (endsWith(stem, "@2x")) img.data_->scale = 2.0;
    if (endsWith(stem, "@3x")) img.data_->scale = 3.0;
    return img;
}

Image Image::blank(Size size) {
    qt::ensureApplication();
    Image img;
    img.data_ = std::make_shared<Data>();
    img.data_->loaded = true;
    // Fractions are cut off and each side is at least one pixel: 10.7 by 0 gives 10 by 1. A zero
    // side would make the QImage null.
    img.data_->image = QImage(std::max(1, static_cast<int>(size.width)), std::max(1, static_cast<int>(size.height)),
                              QImage::Format_ARGB32_Premultiplied);
    img.data_->image.fill(Qt::transparent);
    return img;
}

std::optional<Image> Image::named(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return std::nullopt;
    {
        // This lock must end before searchPaths runs, which takes the same non-recursive mutex.
        std::lock_guard lock(gMutex);
        auto it = gCache.find(name);
        if (it != gCache.end()) return it->second;
    }
    static const char* kTypes[] = {".png", ".tif", ".tiff", ".jpg", ".jpeg", ".bmp"};
    std::optional<Image> found;
    for (const auto& folder : searchPaths()) {
        std::vector<std::string> candidates;
        candidates.push_back(folder + "/" + name);
        for (auto* t : kTypes) candidates.push_back(folder + "/" + name + t);
        for (auto* t : kTypes) candidates.push_back(folder + "/" + name + "@2x" + t);
        for (const auto& c : candidates) {
            std::error_code ec;
            if (!fs::is_regular_file(c, ec)) continue;
            auto img = fromFile(c);
            if (!img) continue;
            img->data_->name = name;
            found = img;
            break;
        }
        if (found) break;
    }
    std::lock_guard lock(gMutex);
    // Misses are cached too, as an empty optional: a file added to a folder later is found only
    // after the cache is cleared.
    gCache[name] = found;
    return found;
}

bool Image::isEmpty() const {
    return !data_ || data_->get().isNull();
}

Size Image::size() const {
    if (!data_) return {};
    const QImage& q = data_->get();
    return {q.width() / data_->scale, q.height() / data_->scale};
}

const std::string& Image::name() const {
    static const std::string empty;
    return data_ ? data_->name : empty;
}

Color Image::pixel(int x, int y) const {
    if (!data_) return Color::clear();
    const QImage& q = data_->get();
    // A null image has width and height 0, so this test also covers a file that did not decode.
    if (x < 0 || y < 0 || x >= q.width() || y >= q.height()) return Color::clear();
    QColor c = q.pixelColor(x, y);
    return Color::deviceRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

}  // namespace appkit

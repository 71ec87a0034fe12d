/*
 * Settles where the snapshot open and save panels start, runs them, clears leftover temporary
 * files and switches the Save menu items. Each panel has its own user-defaults key, written after
 * a confirmed choice, and the clean-up reads both keys, so it follows the folders the user last
 * worked in. Stored folders pass through expandTilde before use. Without a stored folder the save
 * panel and the clean-up use the folder derived from the XDG settings, while the open panel uses a
 * fixed path under the home folder.
 */
#include "control/snapshots/SnapshotPanels.h"

#include <cstdlib>
#include <iostream>
#include <set>
#include <system_error>

#include "control/snapshots/SnapshotFile.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"

namespace zelmar {

namespace fs = std::filesystem;

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// The value of XDG_DOCUMENTS_DIR in the user's folder settings, with "$HOME" expanded.
std::optional<fs::path> xdgDocumentsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset, so the search then falls back to
    // ~/.config.
    const fs::path dirs = (config && *config ? fs::path(config) : fs::path(homeFolder()) / ".config") / "user-dirs.dirs";
    auto bytes = platform::readFile(dirs, nullptr, 64 * 1024);
    if (!bytes) return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // A last line without a newline has end at text.size(), so pos passes the end and the loop
        // stops.
        pos = end + 1;
        const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
        // The size test asks for one character beyond the prefix, so the prefix's own opening
        // quote is not taken for the closing one and the length below cannot wrap. With home
        // /home/u, the line XDG_DOCUMENTS_DIR="$HOME/Papers" gives /home/u/Papers.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.rfind("$HOME", 0) == 0) value = homeFolder() + value.substr(5);
        // An empty or relative value is passed over and the search goes on; the first absolute one
        // wins.
        if (value.empty() || value.front() != '/') continue;
        return fs::path(value);
    }
    return std::nullopt;
}

fs::path parentFolderOf(const std::string& file) { return fs::path(file).parent_path(); }

}  // namespace

std::string expandTilde(const std::string& path) {
    // substr(1) keeps the slash, so "~/Music" becomes the home folder plus "/Music". "~name/x" is
    // left unchanged.
    if (path == "~" || path.rfind("~/", 0) == 0) return homeFolder() + path.substr(1);
    return path;
}

fs::path documentsFolder() {
    if (auto xdg = xdgDocumentsFolder()) return *xdg;
    return fs::path(homeFolder()) / "Documents";
}

fs::path defaultSnapshotFolder() { return documentsFolder() / "Zelmar" / "Snapshots"; }

fs::path openFile_URL() {
    auto& defaults = platform::UserDefaults::standard();
    const std::string folder = expandTilde(defaults.string(openPathKey).value_or("~/Documents/Zelmar/Snapshots"));
    appkit::OpenPanel panel;
    panel.directory = folder;
    panel.allowsMultipleSelection = false;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.canCreateDirectories = false;
    panel.allowedFileTypes = {saveFileExtension};
    if (panel.runModal() != appkit::ModalResponse::OK || panel.path().empty()) return {};
    defaults.set(openPathKey, parentFolderOf(panel.path()).string());
    return panel.path();
}

size_t removeStaleSnapshotTemporaries() {
    auto& defaults = platform::UserDefaults::standard();
    // A set, so a stored folder spelled like the default one is scanned once.
    std::set<std::string> folders{defaultSnapshotFolder().string()};
    for (const char* key : {savePathKey, openPathKey})
        if (auto folder = defaults.string(key)) folders.insert(expandTilde(*folder));
    size_t removed = 0;
    for (const auto& folder : folders) removed += removeStaleSnapshotTemporariesIn(folder);
    return removed;
}

size_t removeStaleSnapshotTemporariesIn(const fs::path& folder) {
    // The parent path of a bare file name is empty and means the current folder.
    return platform::removeStaleTemporaryFiles(folder.empty() ? fs::path(".") : folder,
                                               std::string(".") + saveFileExtension);
}

fs::path saveFile_URL() {
    auto& defaults = platform::UserDefaults::standard();
    const fs::path defaultFolder = defaultSnapshotFolder();
    const std::string folder = expandTilde(defaults.string(savePathKey).value_or(defaultFolder.string()));
    std::error_code ec;
    // Only the default folder is created; a folder the user chose earlier and removed is not. A
    // failure is logged and the panel still opens.
    if (folder == defaultFolder.string() && !fs::exists(folder, ec)) {
        std::string why;
        if (!platform::createPrivateDirectories(folder, &why))
            std::cerr << "Could not create the folder " << folder << ": " << why << std::endl;
    }
    appkit::SavePanel panel;
    panel.directory = folder;
    panel.canCreateDirectories = true;
    panel.allowedFileTypes = {saveFileExtension};
    panel.allowsOtherFileTypes = false;
    if (panel.runModal() != appkit::ModalResponse::OK || panel.path().empty()) return {};
    defaults.set(savePathKey, parentFolderOf(panel.path()).string());
    return panel.path();
}

void setSaveMenuItemEnabled(bool enabled) {
    auto menu = appkit::Application::shared().mainMenu();
    if (!menu) return;
    for (const auto& item : menu->items()) {
        if (item->title() != "File" || !item->submenu()) continue;
        for (const auto& sub : item->submenu()->items())
            if (sub->title() == "Save...") sub->setAction(enabled ? "saveSnapshot:" : "");
    }
}

}  // namespace zelmar

#pragma once

// PLACEHOLDER of the snapshot manager (control/snapshots): replace this file's content by
//   #include "control/snapshots/SnapshotManager.h"
//   #include "control/snapshots/SnapshotPanels.h"
// (the members used here are named as there), link zelmar_snapshots and make the main window
// controller its SnapshotHost.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Alert.h"
#include "platform/foundation/PlistValue.h"

namespace zelmar {

// Records what it is asked; stores an empty window state, loads and saves nothing.
class SnapshotManagerPlaceholder {
public:
    platform::PlistDictionary masterDictionary;
    const std::string masterDictkey = "masterDictionary";
    const std::string modelDictKey = "ModelSnapshotData";
    const std::string guiDictKey = "GUISettingsData";
    std::optional<std::string> sessionName;
    std::optional<std::filesystem::path> currentSnapshotPath;

    std::vector<std::string> calls;
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    void checkDirtyGUISnapshot() { calls.push_back("checkDirtyGUISnapshot"); }
    void storeGUIInfo(bool = false) {
        calls.push_back("storeGUIInfo");
        masterDictionary.set(guiDictKey, platform::PlistDictionary{});
    }
    bool offerSaveSnapshot() {
        calls.push_back("offerSaveSnapshot");
        return false;
    }
    void loadSnapshotFromFile(const std::filesystem::path& url, bool isTemplate) {
        calls.push_back("loadSnapshotFromFile " + url.string() + (isTemplate ? " template" : ""));
    }
    void saveSnapshot() { calls.push_back("saveSnapshot"); }
    bool saveSnapshotToFile(const std::filesystem::path& url) {
        calls.push_back("saveSnapshotToFile " + url.string());
        return true;
    }
    void populate() { calls.push_back("populate"); }
};
using SnapshotManager = SnapshotManagerPlaceholder;

namespace placeholder {
inline std::shared_ptr<SnapshotManager>& snapshotManagerSlot() {
    static std::shared_ptr<SnapshotManager> manager;
    return manager;
}
}  // namespace placeholder

// The one manager of the application, made on first use.
inline std::shared_ptr<SnapshotManager> snapshotManager() {
    auto& manager = placeholder::snapshotManagerSlot();
    if (!manager) manager = std::make_shared<SnapshotManager>();
    return manager;
}
// Replaces it (tests; nullptr makes a new one on next use).
inline void setSnapshotManager(std::shared_ptr<SnapshotManager> manager) {
    placeholder::snapshotManagerSlot() = std::move(manager);
}

// The snapshot panels: the chosen file, or the empty path when cancelled.
inline std::filesystem::path openFile_URL() {
    appkit::OpenPanel panel;
    panel.allowedFileTypes = {"zmr"};
    if (panel.runModal() != appkit::ModalResponse::OK) return {};
    return panel.path();
}
inline std::filesystem::path saveFile_URL() {
    appkit::SavePanel panel;
    panel.allowedFileTypes = {"zmr"};
    if (panel.runModal() != appkit::ModalResponse::OK) return {};
    return panel.path();
}

}  // namespace zelmar

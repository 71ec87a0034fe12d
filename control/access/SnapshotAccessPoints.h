#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace zelmar {

// The members of the snapshot manager that the windows, pages and sidebars reach through
// `snapshotManager`: the open snapshot, the whole-state dictionary kept in user defaults, and the
// comparison of the window state with the stored one that every change of what is visible ends
// with. The snapshot manager of control/snapshots is one of these.
class SnapshotAccessPoints {
public:
    SnapshotAccessPoints();
    virtual ~SnapshotAccessPoints();
    SnapshotAccessPoints(const SnapshotAccessPoints&) = delete;
    SnapshotAccessPoints& operator=(const SnapshotAccessPoints&) = delete;

    // The user-defaults key of the whole-state dictionary and, inside it, of the window state.
    static constexpr const char* masterDictkey = "masterDictionary";
    static constexpr const char* guiDictKey = "GUISettingsData";
    static constexpr const char* modelDictKey = "ModelSnapshotData";

    // The whole-state dictionary: model data and window state.
    platform::PlistDictionary masterDictionary;
    // The open snapshot; the program works in snapshot mode while sessionName has a value.
    std::optional<std::string> sessionName;
    std::optional<std::filesystem::path> currentSnapshotPath;

    // Compares the windows as they are with the window state of the open snapshot and sets or
    // clears its changed mark.
    virtual void checkDirtyGUISnapshot() = 0;
    // Stores the state of the windows under guiDictKey in masterDictionary.
    virtual void storeGUIInfo() = 0;
    // Offers to save a changed snapshot; true when the user cancelled (the caller stops).
    virtual bool offerSaveSnapshot() = 0;
    virtual void loadSnapshotFromFile(const std::filesystem::path& file, bool isTemplate) = 0;
    virtual void saveSnapshot() = 0;
    virtual void saveSnapshotToFile(const std::filesystem::path& file) = 0;
};

// The snapshot manager of the process; absent until the application delegate makes it.
extern std::shared_ptr<SnapshotAccessPoints> snapshotManager;

// Runs the snapshot manager's window-state comparison; nothing while there is none.
void checkDirtyGUISnapshot();

}  // namespace zelmar

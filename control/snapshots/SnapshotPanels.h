#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zelmar {

// User-defaults keys: the folder of the last file confirmed in the open and in the save panel.
inline constexpr const char* openPathKey = "openPathKey";
inline constexpr const char* savePathKey = "savePathKey";

// The user's documents folder: XDG_DOCUMENTS_DIR of the user's folder settings
// ($XDG_CONFIG_HOME/user-dirs.dirs), else ~/Documents.
std::filesystem::path documentsFolder();
// A leading "~" becomes the user's home folder.
std::string expandTilde(const std::string& path);
// <documents>/Zelmar/Snapshots: where the save panel opens before the user has saved anywhere.
std::filesystem::path defaultSnapshotFolder();

// The open panel for one snapshot file: starts in the folder last confirmed (else
// ~/Documents/Zelmar/Snapshots), accepts "zmr" files only and remembers the chosen file's folder.
// Answers the file, or an empty path when the user cancels (nothing is remembered then).
std::filesystem::path openFile_URL();
// The save panel for a snapshot file: starts in the folder last confirmed, else in the default
// folder, which it creates when nothing is there; the panel adds the "zmr" extension.
std::filesystem::path saveFile_URL();

// Removes what a save cut short by a kill left beside the snapshot files ("<name>.zmr.tmp-<pid>-<n>"
// of a process that is gone) in the default folder and the folders last confirmed; the count.
size_t removeStaleSnapshotTemporaries();
// The same in one folder: the one a snapshot is saved into or opened from.
size_t removeStaleSnapshotTemporariesIn(const std::filesystem::path& folder);

// Gives every "Save..." item of the main menu's "File" menus the action "saveSnapshot:", or
// removes the action (the item then shows disabled).
void setSaveMenuItemEnabled(bool enabled);

}  // namespace zelmar

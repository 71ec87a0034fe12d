#pragma once

// PLACEHOLDER of the snapshot manager (control/snapshots): replace this file's content by the
// include of the real header.

#include <filesystem>
#include <string>
#include <vector>

#include "control/access/SnapshotAccessPoints.h"

namespace zelmar {

// Records what it is asked; stores an empty window state, loads and saves nothing.
class SnapshotManagerPlaceholder : public SnapshotAccessPoints {
public:
    std::vector<std::string> calls;
    void checkDirtyGUISnapshot() override { calls.push_back("checkDirtyGUISnapshot"); }
    void storeGUIInfo() override {
        calls.push_back("storeGUIInfo");
        masterDictionary.set(guiDictKey, platform::PlistDictionary{});
    }
    bool offerSaveSnapshot() override {
        calls.push_back("offerSaveSnapshot");
        return false;
    }
    void loadSnapshotFromFile(const std::filesystem::path& file, bool isTemplate) override {
        calls.push_back("loadSnapshotFromFile " + file.string() + (isTemplate ? " template" : ""));
    }
    void saveSnapshot() override { calls.push_back("saveSnapshot"); }
    void saveSnapshotToFile(const std::filesystem::path& file) override {
        calls.push_back("saveSnapshotToFile " + file.string());
    }
};
using SnapshotManager = SnapshotManagerPlaceholder;

}  // namespace zelmar

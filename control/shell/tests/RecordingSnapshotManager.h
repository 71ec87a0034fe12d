#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "control/snapshots/SnapshotManager.h"

namespace zelmar::test {

// A snapshot manager that records what the shell asks of it and does nothing else: stores an
// empty window state, loads and saves nothing, offers nothing. No templates.
class RecordingSnapshotManager : public SnapshotManager {
public:
    RecordingSnapshotManager() : SnapshotManager(std::filesystem::path()) {}

    std::vector<std::string> calls;
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    void checkDirtyGUISnapshot() override { calls.push_back("checkDirtyGUISnapshot"); }
    void storeGUIInfo(bool = false) override {
        calls.push_back("storeGUIInfo");
        masterDictionary.set(guiDictKey, platform::PlistDictionary{});
    }
    // Answers `cancelAtOffer`: true stands for a Cancel in the offer, which stops a quit.
    bool offerSaveSnapshot() override {
        calls.push_back("offerSaveSnapshot");
        return cancelAtOffer;
    }
    bool cancelAtOffer = false;
    // Answers `loads`: false stands for a file that could not be used.
    bool loadSnapshotFromFile(const std::filesystem::path& url, bool isTemplate) override {
        calls.push_back("loadSnapshotFromFile " + url.string() + (isTemplate ? " template" : ""));
        return loads;
    }
    bool loads = true;
    void saveSnapshot() override { calls.push_back("saveSnapshot"); }
    bool saveSnapshotToFile(const std::filesystem::path& url) override {
        calls.push_back("saveSnapshotToFile " + url.string());
        return true;
    }
    void populate() override { calls.push_back("populate"); }
};

}  // namespace zelmar::test

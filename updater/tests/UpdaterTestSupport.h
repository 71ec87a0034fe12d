#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/UpdateDeviceProtocol.h"
#include "platform/foundation/PlistValue.h"

namespace updater::testing {

// A folder of updater resources for one test; the updater looks there while it lives.
class TempResources {
public:
    TempResources();
    ~TempResources();
    const std::string& dir() const { return dir_; }
    void writeFile(const std::string& name, const std::string& content) const;
    void writeVersionList(const platform::PlistValue& list) const;
    void removeFile(const std::string& name) const;

private:
    std::string dir_;
};

// A part entry of the version list.
platform::PlistValue partEntry(const std::string& major, const std::string& minor, const std::string& build,
                               std::optional<bool> force, std::optional<std::string> filename);

// A unit that takes images as the emulated one does: a start (or the first PSoC line) puts the
// part in progress, packets are collected, the stop makes it done; the versions it was given to
// take become its versions at the next replug.
class FakeUnit : public UpdateDeviceProtocol {
public:
    explicit FakeUnit(FacetsModel model, bool chorale = false) : model_(model), chorale_(chorale) {}

    bool setUpdatesBegin() override;
    bool setUpdatesEnd() override;
    bool sendUpdateStart(FacetsFirmwareIndex index) override;
    bool sendUpdateStop(FacetsFirmwareIndex index) override;
    bool sendUpdatePacket(FacetFirmwareType type, const std::vector<uint8_t>& bytes) override;
    ZelmarProgressStatus getFirmwareStatus(FacetsFirmwareIndex index) override;
    std::optional<ZelmarVersionInfo> getVersionInfoFromHardware(FacetsFirmwareIndex index) override;
    VersionMap vers() const override;
    void setVers(VersionMap versions) override;
    bool automaticPowerDownIfCapable() override { return false; }
    std::string nameForModel() const override;
    FacetsModel modelType() const override { return model_; }
    bool isOnline() override { return true; }
    bool deleteUnit() override { return false; }
    bool setIdentify() override { return true; }
    bool hasAutolaunchSet() override { return false; }
    bool isChoraleSubDevice() const override { return chorale_; }

    // What the unit runs now, and what it will run after a replug once a part was written.
    void setHardwareVersion(FacetsFirmwareIndex index, std::optional<ZelmarVersionInfo> v);
    void setVersionAfterUpdate(FacetFirmwareType type, ZelmarVersionInfo v);
    // The part stops taking packets (reports failure) after this many.
    void failAfterPackets(FacetFirmwareType type, size_t count);
    // A part never leaves this state when started.
    void setStuckStatus(FacetsFirmwareIndex index, ZelmarProgressStatus status);
    void replug();

    std::vector<std::string> calls() const;
    std::vector<std::vector<uint8_t>> packets(FacetFirmwareType type) const;
    int statusReads() const;

private:
    mutable std::mutex mutex_;
    FacetsModel model_;
    bool chorale_;
    VersionMap cached_;
    std::map<FacetsFirmwareIndex, std::optional<ZelmarVersionInfo>> hardware_;
    std::map<FacetFirmwareType, ZelmarVersionInfo> afterUpdate_;
    std::map<FacetFirmwareType, ZelmarVersionInfo> pending_;
    std::map<FacetsFirmwareIndex, ZelmarProgressStatus> status_;
    std::map<FacetsFirmwareIndex, ZelmarProgressStatus> stuck_;
    std::map<FacetFirmwareType, size_t> failAfter_;
    std::map<FacetFirmwareType, std::vector<std::vector<uint8_t>>> packets_;
    std::vector<std::string> calls_;
    int statusReads_ = 0;
};

// The application delegate as the engine sees it: records what it is told; a user action replugs
// the fake unit at once.
class FakeEngineDelegate : public UpdateEngineDelegate {
public:
    explicit FakeEngineDelegate(std::shared_ptr<FakeUnit> unit, platform::Clock& clock)
        : unit_(std::move(unit)), clock_(clock) {}
    void permitAppNappOrSleep(bool permit) override;
    void performUserAction(requiredUserAction action) override;
    void setUpdatePercentage(float percent) override;
    void endFirmwareUpdate() override;

    std::vector<bool> permits;
    std::vector<float> percentages;
    int ends = 0;
    std::atomic<int> userActions{0};
    // While set, a user action waits (polling the clock each second) before the replug.
    std::atomic<bool> holdUserAction{false};

private:
    std::shared_ptr<FakeUnit> unit_;
    platform::Clock& clock_;
};

// Collects the texts handed to myprint while it lives.
class MyprintCapture {
public:
    MyprintCapture();
    ~MyprintCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace updater::testing

/*
 * Backs the updater tests with a throwaway resource folder, a scripted unit, a recording delegate
 * and a capture of myprint lines. In the unit, a start or first PSoC line sets a part's status,
 * packets are stored, and a stop moves the scripted version to pending_. Only replug() turns
 * pending_ into the hardware versions that later reads return. The delegate closes that loop by
 * replugging the unit when the engine asks for a user action.
 */
#include "updater/tests/UpdaterTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "updater/UpdaterBundle.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace updater::testing {

using platform::PlistDictionary;
using platform::PlistValue;

TempResources::TempResources() {
    std::string pattern = (std::filesystem::temp_directory_path() / "updater-res-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // The setting is shared rather than per object, so two overlapping instances would override
    // each other and the first to end would reset it for both.
    UpdaterBundle::setResourceDirectory(dir_);
}

TempResources::~TempResources() {
    UpdaterBundle::setResourceDirectory("");
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(dir_, ec);
}

void TempResources::writeFile(const std::string& name, const std::string& content) const {
    // Binary mode keeps "\r\n" exactly as given, which matters for PSoC images; opening also
    // truncates, so a second write replaces the file.
    std::ofstream out(std::filesystem::path(dir_) / name, std::ios::binary);
    out << content;
}

void TempResources::writeVersionList(const PlistValue& list) const {
    auto data = platform::PropertyListSerialization::dataFromValue(list, platform::PropertyListSerialization::Format::XML);
    if (!data) throw std::runtime_error("cannot encode version list");
    writeFile("FacetsUpdateVersionInfo.plist", std::string(data->begin(), data->end()));
}

void TempResources::removeFile(const std::string& name) const {
    std::filesystem::remove(std::filesystem::path(dir_) / name);
}

// An empty string or nullopt leaves its key out instead of storing an empty value, so
// partEntry("1", "", "0", ...) yields a version with only major and build.
PlistValue partEntry(const std::string& major, const std::string& minor, const std::string& build,
                     std::optional<bool> force, std::optional<std::string> filename) {
    PlistDictionary version;
    if (!major.empty()) version.set("major", major);
    if (!minor.empty()) version.set("minor", minor);
    if (!build.empty()) version.set("build", build);
    PlistDictionary entry;
    entry.set("version", version);
    if (force) entry.set("force", *force);
    if (filename) entry.set("filename", *filename);
    return entry;
}

// --- FakeUnit ---

namespace {
// The cast relies on both enums numbering the parts alike; UpdaterTypesTests checks that for all
// four types.
FacetFirmwareType typeForIndex(FacetsFirmwareIndex index) {
    return static_cast<FacetFirmwareType>(rawValue(index));
}
}  // namespace

bool FakeUnit::setUpdatesBegin() {
    std::lock_guard lock(mutex_);
    calls_.push_back("begin");
    return true;
}

bool FakeUnit::setUpdatesEnd() {
    std::lock_guard lock(mutex_);
    calls_.push_back("end");
    return true;
}

bool FakeUnit::sendUpdateStart(FacetsFirmwareIndex index) {
    std::lock_guard lock(mutex_);
    calls_.push_back("start " + descriptionForFirmware(typeForIndex(index)));
    // A status set by setStuckStatus takes the place of InProgress here.
    status_[index] = stuck_.count(index) ? stuck_[index] : eZelmarProgressStatus_InProgress;
    return true;
}

bool FakeUnit::sendUpdateStop(FacetsFirmwareIndex index) {
    std::lock_guard lock(mutex_);
    const FacetFirmwareType type = typeForIndex(index);
    calls_.push_back("stop " + descriptionForFirmware(type));
    // Only a part in progress completes. One that has Failed keeps that status and gets no pending
    // version, so a replug leaves its hardware version as it was.
    if (status_[index] == eZelmarProgressStatus_InProgress) {
        status_[index] = eZelmarProgressStatus_Done;
        if (afterUpdate_.count(type)) pending_[type] = afterUpdate_[type];
    }
    return true;
}

bool FakeUnit::sendUpdatePacket(FacetFirmwareType type, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    const FacetsFirmwareIndex index = facetsFirmwareIndexForType(type);
    calls_.push_back("packet " + descriptionForFirmware(type));
    // The PSoC part starts with its first line.
    if (type == FacetFirmwareType::PSoC && packets_[type].empty())
        status_[index] = stuck_.count(index) ? stuck_[index] : eZelmarProgressStatus_InProgress;
    packets_[type].push_back(bytes);
    // The packet is stored before the count is checked, so a count of 3 fails on the third packet.
    // The call still returns true; the failure shows only in getFirmwareStatus().
    if (failAfter_.count(type) && packets_[type].size() >= failAfter_[type]) status_[index] = eZelmarProgressStatus_Failed;
    return true;
}

ZelmarProgressStatus FakeUnit::getFirmwareStatus(FacetsFirmwareIndex index) {
    std::lock_guard lock(mutex_);
    ++statusReads_;
    auto it = status_.find(index);
    return it == status_.end() ? eZelmarProgressStatus_Idle : it->second;
}

std::optional<ZelmarVersionInfo> FakeUnit::getVersionInfoFromHardware(FacetsFirmwareIndex index) {
    std::lock_guard lock(mutex_);
    auto it = hardware_.find(index);
    // Nullopt comes back both for a part never set and for one set to nullopt explicitly.
    return it == hardware_.end() ? std::nullopt : it->second;
}

VersionMap FakeUnit::vers() const {
    std::lock_guard lock(mutex_);
    return cached_;
}

void FakeUnit::setVers(VersionMap versions) {
    std::lock_guard lock(mutex_);
    cached_ = std::move(versions);
}

std::string FakeUnit::nameForModel() const {
    // Indexed by the raw model value, so the order must follow FacetsModel and the value must lie
    // between 0 and 3.
    static const char* names[] = {"FacetA", "FacetB", "FacetC", "Chorale"};
    return names[rawValue(model_)];
}

void FakeUnit::setHardwareVersion(FacetsFirmwareIndex index, std::optional<ZelmarVersionInfo> v) {
    std::lock_guard lock(mutex_);
    hardware_[index] = v;
}

void FakeUnit::setVersionAfterUpdate(FacetFirmwareType type, ZelmarVersionInfo v) {
    std::lock_guard lock(mutex_);
    afterUpdate_[type] = v;
}

void FakeUnit::failAfterPackets(FacetFirmwareType type, size_t count) {
    std::lock_guard lock(mutex_);
    failAfter_[type] = count;
}

void FakeUnit::setStuckStatus(FacetsFirmwareIndex index, ZelmarProgressStatus status) {
    std::lock_guard lock(mutex_);
    stuck_[index] = status;
}

// Clearing status_ and packets_ makes the next phase start from Idle, with the next PSoC line
// counted as the first again. The scripted afterUpdate_, failAfter_ and stuck_ entries stay and
// apply to later phases too.
void FakeUnit::replug() {
    std::lock_guard lock(mutex_);
    calls_.push_back("replug");
    for (auto& [type, version] : pending_) hardware_[facetsFirmwareIndexForType(type)] = version;
    pending_.clear();
    status_.clear();
    packets_.clear();
}

std::vector<std::string> FakeUnit::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::vector<uint8_t>> FakeUnit::packets(FacetFirmwareType type) const {
    std::lock_guard lock(mutex_);
    auto it = packets_.find(type);
    return it == packets_.end() ? std::vector<std::vector<uint8_t>>{} : it->second;
}

int FakeUnit::statusReads() const {
    std::lock_guard lock(mutex_);
    return statusReads_;
}

// --- FakeEngineDelegate ---

void FakeEngineDelegate::permitAppNappOrSleep(bool permit) { permits.push_back(permit); }
void FakeEngineDelegate::performUserAction(requiredUserAction) {
    // Counted before the wait, so a test can see that the action was requested while
    // holdUserAction still delays the replug.
    ++userActions;
    while (holdUserAction) clock_.sleepFor(platform::seconds(1));
    if (unit_) unit_->replug();
}
void FakeEngineDelegate::setUpdatePercentage(float percent) { percentages.push_back(percent); }
void FakeEngineDelegate::endFirmwareUpdate() { ++ends; }

// --- MyprintCapture ---

MyprintCapture::MyprintCapture() {
    // The sink captures this, so the object must stay in place until the destructor removes the
    // sink.
    setMyprintSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

MyprintCapture::~MyprintCapture() { setMyprintSink(nullptr); }

std::vector<std::string> MyprintCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Matches a whole captured line, not a part of one.
bool MyprintCapture::contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
}

}  // namespace updater::testing

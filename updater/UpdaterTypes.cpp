/*
 * Converts raw integers to the updater's part numberings, turns versions and parts into text, and
 * passes trace lines to one process-wide sink. The numberings differ, so a raw value must go
 * through the converter of its own numbering: 1 is the PSoC in the first, the FPGA in the second
 * and the resource in the third.
 */
#include "updater/UpdaterTypes.h"

#include <cstdio>
#include <mutex>

namespace updater {

std::optional<FacetsFirmwareIndex> facetsFirmwareIndexFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<FacetsFirmwareIndex>(raw);
}

std::optional<ChoraleFirmwareIndex> choraleFirmwareIndexFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ChoraleFirmwareIndex>(raw);
}

std::optional<ChoraleUpdateFirmwareIndex> choraleUpdateFirmwareIndexFromRaw(int raw) {
    // The bound is 2, not 3, because this numbering has no hardware entry.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<ChoraleUpdateFirmwareIndex>(raw);
}

std::string longVersionText(const std::optional<ZelmarVersionInfo>& version) {
    if (!version) return "TBD";
    char text[16];
    // The fields print in hexadecimal: minor 18 shows as "12". The longest text, "FF.FF.FF", fits
    // the buffer with its end mark.
    std::snprintf(text, sizeof text, "%X.%X.%X", version->major, version->minor, version->build);
    return text;
}

std::string shortVersionText(const std::optional<ZelmarVersionInfo>& version) {
    if (!version) return "TBD";
    char text[8];
    std::snprintf(text, sizeof text, "%X", version->minor);
    return text;
}

std::string versionText(FacetFirmwareType type, const std::optional<ZelmarVersionInfo>& version) {
    return type == FacetFirmwareType::PSoC ? longVersionText(version) : shortVersionText(version);
}

FacetsFirmwareIndex facetsFirmwareIndexForType(FacetFirmwareType type) {
    switch (type) {
        case FacetFirmwareType::Hardware: return FacetsFirmwareIndex::MainHardware;
        case FacetFirmwareType::PSoC: return FacetsFirmwareIndex::MainPSoC;
        case FacetFirmwareType::FPGA: return FacetsFirmwareIndex::MainFPGA;
        case FacetFirmwareType::Resource: return FacetsFirmwareIndex::MainResource;
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return FacetsFirmwareIndex::MainHardware;
}

std::string descriptionForFirmware(FacetFirmwareType type) {
    switch (type) {
        case FacetFirmwareType::Hardware: return "Hardware";
        case FacetFirmwareType::PSoC: return "PSoC";
        case FacetFirmwareType::FPGA: return "FPGA";
        case FacetFirmwareType::Resource: return "Resource";
    }
    return "Hardware";
}

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
MyprintSink& sink() {
    static MyprintSink s;
    return s;
}
}  // namespace

// Calls a copy of the sink after releasing the lock, so a sink may itself call myprint() or
// setMyprintSink() without a deadlock. A sink replaced meanwhile can therefore still receive this
// one text.
void myprint(const std::string& text) {
    MyprintSink s;
    {
        std::lock_guard lock(sinkMutex());
        s = sink();
    }
    if (s) s(text);
}

MyprintSink setMyprintSink(MyprintSink newSink) {
    std::lock_guard lock(sinkMutex());
    MyprintSink old = std::move(sink());
    sink() = std::move(newSink);
    return old;
}

}  // namespace updater

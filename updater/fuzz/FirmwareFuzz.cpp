// Firmware files: the updater's version list, the PSoC image as the updater reads it into lines
// and an emulated unit checks them, and FPGA and resource images as a unit checks them. The first
// byte chooses what the rest is read as, and the model and kind it is meant for.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/ModelTable.h"
#include "catalogue/ZelmarModel.h"
#include "emulator/firmware/FirmwareImages.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "updater/FirmwareImageReading.h"
#include "updater/FirmwareVersionList.h"

using namespace updater;
namespace firmware = zelmar::emulator::firmware;
using zelmar::catalogue::FirmwarePart;
using zelmar::catalogue::ZelmarModel;

namespace {

void versionList(const std::vector<uint8_t>& bytes) {
    const auto list = platform::PropertyListSerialization::valueFromData(bytes);
    if (!list) return;
    for (auto model : {FacetsModel::facetA, FacetsModel::facetB, FacetsModel::facetC, FacetsModel::chorale}) {
        for (auto type : {FacetFirmwareType::Hardware, FacetFirmwareType::PSoC, FacetFirmwareType::FPGA,
                          FacetFirmwareType::Resource}) {
            const platform::PlistValue* entry = FirmwareVersionList::partEntry(*list, model, type);
            FirmwareVersionList::versionFromFileVersionDict(entry);
            FirmwareVersionList::isForcedFromFile(entry);
            if (auto name = FirmwareVersionList::fileNameFromEntry(entry)) splitResourceFileName(*name);
        }
    }
}

void psocImage(const std::vector<uint8_t>& bytes, ZelmarModel model) {
    const auto lines = psocImageLines(bytes);
    if (!lines) return;
    std::vector<std::string> sent;
    for (const auto& line : *lines) {
        characterCount(line);
        if (!line.empty()) sent.push_back(line);
    }
    const auto check = firmware::checkPSoCImage(sent, model);
    if (check.version.has_value() == !check.error.empty()) std::abort();  // a version or a reason, never both
}

void binaryImage(const std::vector<uint8_t>& bytes, FirmwarePart part, ZelmarModel model) {
    const auto check = firmware::checkBinaryImage(bytes, part, model);
    if (check.version.has_value() == !check.error.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    static constexpr ZelmarModel kModels[] = {ZelmarModel::FacetA, ZelmarModel::FacetB, ZelmarModel::FacetC,
                                              ZelmarModel::Chorale2};
    const ZelmarModel model = kModels[(selector >> 2) % 4];
    switch (selector % 4) {
    case 0: versionList(bytes); break;
    case 1: psocImage(bytes, model); break;
    case 2: binaryImage(bytes, FirmwarePart::MainFPGA, model); break;
    default: binaryImage(bytes, FirmwarePart::MainResource, model); break;
    }
    return 0;
}

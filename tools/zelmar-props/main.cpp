// zelmar-props: lists the devices and units of the (emulated) audio system, and reads, writes and
// watches any setting by selector, scope and element.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EmbeddedEmulator.h"
#include "coreaudio/AudioHardware.h"
#include "coreaudio/EnvelopeCoding.h"
#include "runloop/RunLoop.h"

using namespace platform;
namespace cat = zelmar::catalogue;

namespace {

const char* kUsage =
    "usage: zelmar-props [--emulate UNITS] COMMAND\n"
    "commands:\n"
    "  list      the devices and units of the audio system with their model UIDs\n"
    "UNITS: for example FacetC, FacetA+FacetB, Chorale2+Chorale2, none (default: ZELMAR_EMULATE, else FacetC)\n";

std::optional<std::string> readString(AudioObjectID object, uint32_t selector, uint32_t element = 0) {
    const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, element};
    PlistRef ref;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &ref) != 0 || !ref) return std::nullopt;
    if (const PlistValue* payload = envelopePayload(ref); payload && payload->string()) return *payload->string();
    if (ref->string()) return *ref->string();
    return std::nullopt;
}

std::vector<uint32_t> readIDs(AudioObjectID object, uint32_t selector, bool custom) {
    const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, 0};
    std::vector<uint32_t> ids;
    if (custom) {
        PlistRef ref;
        UInt32 size = kReferenceDataSize;
        if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &ref) != 0) return ids;
        const PlistValue* payload = envelopePayload(ref);
        if (!payload || !payload->data()) return ids;
        ids.resize(payload->data()->size() / 4);
        if (!ids.empty()) std::memcpy(ids.data(), payload->data()->data(), ids.size() * 4);
        return ids;
    }
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(object, &a, 0, nullptr, &size) != 0) return ids;
    ids.resize(size / 4);
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, ids.data()) != 0) return {};
    ids.resize(size / 4);
    return ids;
}

int list() {
    const auto owned = readIDs(kAudioObjectSystemObject, cat::kOwnedObjects, false);
    int devices = 0;
    for (AudioObjectID id : owned) {
        uint32_t classID = 0;
        UInt32 size = 4;
        const AudioObjectPropertyAddress clas{cat::kClass, kAudioObjectPropertyScopeGlobal, 0};
        if (AudioObjectGetPropertyData(id, &clas, 0, nullptr, &size, &classID) != 0) continue;
        if (classID != cat::kClassDevice && classID != cat::kClassAggregateDevice) continue;
        ++devices;
        std::printf("device %u \"%s\" model \"%s\"\n", id, readString(id, cat::kObjectName).value_or("?").c_str(),
                    readString(id, cat::kModelUID).value_or("?").c_str());
        if (readString(id, cat::kModelUID) != std::string(cat::kSystemDeviceModelUID)) continue;
        const auto units = readIDs(id, cat::kUnitList, true);
        for (size_t i = 0; i < units.size(); ++i) {
            const uint32_t el = cat::subDeviceElement(units[i], 0);
            std::printf("  unit %zu id 0x%08X \"%s\" model \"%s\"\n", i, units[i],
                        readString(id, cat::kUnitName, el).value_or("?").c_str(),
                        readString(id, cat::kModelUID, el).value_or("?").c_str());
        }
    }
    if (devices == 0) std::printf("no devices\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator) {
        std::fprintf(stderr, "zelmar-props: %s\n", error.c_str());
        return 2;
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "list") return list();
    std::fprintf(stderr, "zelmar-props: unknown command \"%s\"\n%s", args[0].c_str(), kUsage);
    return 2;
}

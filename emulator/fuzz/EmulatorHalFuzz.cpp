// The six HAL calls into the emulated plug-in with any object, address, size and data, as a
// program may make them: a run of calls decoded from the input against an emulator of two systems
// (four units). Making an emulator takes far longer than a run of calls, so one serves every
// input: values one input set stay for the next, as they would in a running program. Values the
// plug-in passes by reference are given as the reference slots the calls' contract asks for; what
// they hold, and every size, is the input's.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/CustomSelectors.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;
namespace cat = zelmar::catalogue;
using zelmar::emulator::Emulator;

namespace {

struct World {
    VirtualClock clock;
    ScopedMainRunLoop loop{clock};
    std::shared_ptr<Emulator> emulator;
    std::vector<AudioObjectID> objects;
};
World* world = nullptr;

PlistValue fuzzedValue(FuzzedDataProvider& in, int depth = 0) {
    switch (in.ConsumeIntegralInRange<int>(0, depth < 2 ? 7 : 5)) {
    case 0: return PlistValue(in.ConsumeIntegral<int64_t>());
    case 1: return PlistValue(in.ConsumeFloatingPoint<double>());
    case 2: return PlistValue(in.ConsumeRandomLengthString(64));
    case 3: return PlistValue(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64)));
    case 4: return PlistValue(in.ConsumeBool());
    case 5: return PlistValue(Bytes{});
    case 6: {
        PlistArray a;
        for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) a.push_back(fuzzedValue(in, depth + 1));
        return PlistValue(std::move(a));
    }
    default: {
        PlistDictionary d;
        for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n)
            d.set(in.ConsumeRandomLengthString(16), fuzzedValue(in, depth + 1));
        return PlistValue(std::move(d));
    }
    }
}

// A reference slot: nothing, a bare value, or the custom envelope around one.
PlistRef fuzzedReference(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return nullptr;
    case 1: return makePlistRef(fuzzedValue(in));
    default: return makeEnvelopeRef(fuzzedValue(in));
    }
}

AudioObjectPropertyAddress fuzzedAddress(FuzzedDataProvider& in) {
    AudioObjectPropertyAddress a{};
    const size_t known = in.ConsumeIntegralInRange<size_t>(0, cat::kCustomSelectors.size() - 1);
    a.mSelector = in.ConsumeBool() ? cat::kCustomSelectors[known].selector : in.ConsumeIntegral<uint32_t>();
    static constexpr uint32_t kScopes[] = {kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyScopeInput,
                                           kAudioObjectPropertyScopeOutput, kAudioObjectPropertyScopeWildcard};
    a.mScope = in.ConsumeBool() ? kScopes[in.ConsumeIntegralInRange<size_t>(0, 3)] : in.ConsumeIntegral<uint32_t>();
    // Elements: small numbers, a unit's top byte, or anything.
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: a.mElement = in.ConsumeIntegralInRange<uint32_t>(0, 40); break;
    case 1:
        a.mElement = (in.ConsumeIntegralInRange<uint32_t>(0, 5) << 24) | in.ConsumeIntegralInRange<uint32_t>(0, 40);
        break;
    default: a.mElement = in.ConsumeIntegral<uint32_t>(); break;
    }
    return a;
}

UInt32 fuzzedSize(FuzzedDataProvider& in, UInt32 natural) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return natural;
    case 1: return 0;
    case 2: return in.ConsumeIntegralInRange<UInt32>(0, 64);
    default: return in.ConsumeIntegral<UInt32>();
    }
}

void oneCall(FuzzedDataProvider& in) {
    AudioObjectID object = in.ConsumeBool() && !world->objects.empty()
                               ? world->objects[in.ConsumeIntegralInRange<size_t>(0, world->objects.size() - 1)]
                               : in.ConsumeIntegral<uint32_t>();
    const AudioObjectPropertyAddress address = fuzzedAddress(in);
    AudioDataShape shape;
    if (world->emulator->dataShape(object, address, &shape) != 0) shape = {};

    // The qualifier: a reference slot where the plug-in takes one, else raw bytes.
    PlistRef qualifierRef;
    std::vector<uint8_t> qualifierBytes;
    const void* qualifier = nullptr;
    UInt32 qualifierSize = 0;
    if (in.ConsumeBool()) {
        if (shape.referenceQualifier) {
            qualifierRef = fuzzedReference(in);
            qualifier = &qualifierRef;
            qualifierSize = fuzzedSize(in, kReferenceDataSize);
        } else {
            qualifierBytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
            qualifier = qualifierBytes.data();
            qualifierSize = static_cast<UInt32>(qualifierBytes.size());
        }
    }

    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
        UInt32 size = 0;
        AudioObjectGetPropertyDataSize(object, &address, qualifierSize, qualifier, &size);
        break;
    }
    case 1: {
        if (shape.get == AudioDataPassing::Bytes) {
            // The buffer is as large as the size the call is told, up to a bound.
            const UInt32 told = fuzzedSize(in, 4) % 4096;
            std::vector<uint8_t> buffer(told);
            UInt32 size = told;
            AudioObjectGetPropertyData(object, &address, qualifierSize, qualifier, &size, buffer.data());
            if (size > told) std::abort();  // never more written than the buffer holds
        } else if (shape.get == AudioDataPassing::Reference) {
            PlistRef slot;
            UInt32 size = fuzzedSize(in, kReferenceDataSize);
            AudioObjectGetPropertyData(object, &address, qualifierSize, qualifier, &size, &slot);
        } else {
            const auto input = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 8));
            PlistRef output;
            AudioValueTranslation t{input.data(), static_cast<UInt32>(input.size()), &output, kReferenceDataSize};
            UInt32 size = fuzzedSize(in, kAudioValueTranslationDataSize);
            AudioObjectGetPropertyData(object, &address, qualifierSize, qualifier, &size, &t);
        }
        break;
    }
    case 2: {
        if (shape.set == AudioDataPassing::Reference) {
            PlistRef slot = fuzzedReference(in);
            AudioObjectSetPropertyData(object, &address, qualifierSize, qualifier, fuzzedSize(in, kReferenceDataSize),
                                       &slot);
        } else {
            const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
            AudioObjectSetPropertyData(object, &address, qualifierSize, qualifier, static_cast<UInt32>(bytes.size()),
                                       bytes.data());
        }
        break;
    }
    case 3: {
        bool settable = false;
        AudioObjectIsPropertySettable(object, &address, &settable);
        break;
    }
    default: AudioObjectHasProperty(object, &address); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    world = new World;
    world->emulator = Emulator::create(*zelmar::emulator::Scenario::parse("Chorale2+FacetC,FacetA+FacetB"),
                                       world->loop.loop());
    world->clock.advance(0.0);
    world->loop.loop().runUntilIdle();
    world->objects = {1, 2};
    for (AudioObjectID device : world->emulator->systemDevices()) world->objects.push_back(device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    for (int calls = 0; calls < 32 && in.remaining_bytes() > 0; ++calls) oneCall(in);
    // Notices and timers (the meter block, the self-ending beep) run as the program's loop would.
    world->clock.advance(in.ConsumeIntegralInRange<int>(0, 3) * 0.1);
    world->loop.loop().runUntilIdle();
    return 0;
}

/*
 * Makes emulated audio devices inside this process out of properties read through the HAL calls.
 * The provider registered by the constructor leads to device(), which returns a device io_ already
 * has or lets make() build one; make() then has followChanges() subscribe to the properties that
 * may change later. mutex_ is held while devices are looked up, made or changed, and alive_ tells
 * callbacks that outlast the object to do nothing.
 */
#include "emulator/audio/SharedServerAudioIO.h"

#include "catalogue/StandardSelectors.h"

#include <cstring>
#include <optional>

namespace zelmar::emulator {

namespace cat = catalogue;
using namespace platform;

namespace {

// Empty when the call fails or the answer is not exactly sizeof(T) bytes, so a 4-byte answer is
// never taken for a Float64.
template <typename T>
std::optional<T> read(AudioObjectID object, uint32_t selector, uint32_t scope) {
    const AudioObjectPropertyAddress address{selector, scope, 0};
    T value{};
    UInt32 size = sizeof(T);
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value) != 0 || size != sizeof(T))
        return std::nullopt;
    return value;
}

// The channels of a stream configuration: a buffer count, padding, then 16 bytes per buffer
// starting with its channel count.
UInt32 channels(AudioObjectID object, uint32_t scope) {
    const AudioObjectPropertyAddress address{cat::kStreamConfiguration, scope, 0};
    UInt32 size = 0;
    // Below 8 bytes there is no room for the buffer count and its padding; the upper bound limits
    // what is allocated on the server's word.
    if (AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != 0 || size < 8 || size > 65536) return 0;
    Bytes b(size);
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, b.data()) != 0) return 0;
    // The second call may return less than the size announced, so the parsing below goes by what
    // really arrived.
    b.resize(size);
    if (b.size() < 8) return 0;
    UInt32 buffers = 0, total = 0;
    std::memcpy(&buffers, b.data(), 4);
    // The count is not relied on alone: with 24 bytes and a count of 2, the first entry ends at 24
    // and is read, the second would end at 40 and stops the loop.
    for (size_t i = 0; i < buffers && 8 + (i + 1) * 16 <= b.size(); ++i) {
        UInt32 n = 0;
        std::memcpy(&n, b.data() + 8 + i * 16, 4);
        total += n;
    }
    return total;
}

}  // namespace

SharedServerAudioIO::SharedServerAudioIO(DispatchQueue& queue) : queue_(queue), io_(queue.clock()) {
    std::weak_ptr<bool> alive = alive_;
    // The callback holds a weak copy of the flag, so the registry does not keep it alive; once the
    // flag has expired, `this` must not be touched.
    providerToken_ = AudioDeviceIORegistry::shared().addProvider([this, alive](AudioObjectID id) -> std::shared_ptr<AudioDeviceIO> {
        if (alive.expired()) return nullptr;
        return device(id);
    });
}

SharedServerAudioIO::~SharedServerAudioIO() {
    *alive_ = false;
    // Drops the sole owner of the flag, which expires the weak copies in the provider and the
    // listener blocks, before either is unregistered.
    alive_.reset();
    AudioDeviceIORegistry::shared().removeProvider(providerToken_);
    for (const auto& l : listeners_) AudioObjectRemovePropertyListenerBlock(l.device, &l.address, &queue_, l.block);
}

std::shared_ptr<EmulatedAudioDevice> SharedServerAudioIO::device(AudioObjectID id) {
    // Held across lookup and making, so two callers asking for the same new ID cannot both build
    // it.
    std::lock_guard lock(mutex_);
    if (auto d = io_.device(id)) return d;
    return make(id);
}

std::shared_ptr<EmulatedAudioDevice> SharedServerAudioIO::make(AudioObjectID id) {
    // Only devices answer the class of a device and a nominal rate.
    const auto classID = read<UInt32>(id, cat::kClass, cat::kScopeGlobal);
    const auto rate = read<Float64>(id, cat::kNominalSampleRate, cat::kScopeGlobal);
    if (!classID || *classID != cat::kClassDevice || !rate) return nullptr;
    EmulatedAudioDeviceConfig config;
    config.deviceID = id;
    const AudioObjectPropertyAddress nameAddress{cat::kObjectName, cat::kScopeGlobal, 0};
    PlistRef name;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(id, &nameAddress, 0, nullptr, &size, &name) == 0 && name && name->string())
        config.name = *name->string();
    // From here on, channel counts that can't be read become 0, and the buffer size and safety
    // offsets fall back to 512 and 0; only the class and the rate are required.
    config.nominalSampleRate = *rate;
    config.inputChannels = channels(id, cat::kScopeInput);
    config.outputChannels = channels(id, cat::kScopeOutput);
    config.bufferFrameSize = read<UInt32>(id, cat::kBufferFrameSize, cat::kScopeGlobal).value_or(512);
    config.inputSafetyOffset = read<UInt32>(id, cat::kSafetyOffset, cat::kScopeInput).value_or(0);
    config.outputSafetyOffset = read<UInt32>(id, cat::kSafetyOffset, cat::kScopeOutput).value_or(0);
    auto device = io_.addDevice(config);
    // Subscribed after the device is in io_, because the listener block looks it up there by ID.
    if (device) followChanges(id);
    return device;
}

void SharedServerAudioIO::followChanges(AudioObjectID id) {
    std::weak_ptr<bool> alive = alive_;
    for (uint32_t selector : {cat::kNominalSampleRate, cat::kBufferFrameSize}) {
        // The notification carries no value, so the block reads the property again; if that fails,
        // the device keeps its present setting.
        auto block = makeListenerBlock([this, alive, id, selector](UInt32, const AudioObjectPropertyAddress*) {
            if (alive.expired()) return;
            std::lock_guard lock(mutex_);
            auto d = io_.device(id);
            if (!d) return;
            if (selector == cat::kNominalSampleRate) {
                if (auto r = read<Float64>(id, selector, cat::kScopeGlobal)) d->setNominalSampleRate(*r);
            } else if (auto frames = read<UInt32>(id, selector, cat::kScopeGlobal)) {
                d->setBufferFrameSize(*frames);
            }
        });
        const AudioObjectPropertyAddress address{selector, cat::kScopeGlobal, 0};
        // Only subscriptions that succeeded are kept, with the same block, since the destructor
        // needs that block to remove them.
        if (AudioObjectAddPropertyListenerBlock(id, &address, &queue_, block) == 0) listeners_.push_back({id, address, block});
    }
}

}  // namespace zelmar::emulator

/*
 * Connects the device properties published in the emulator with running audio IO. A request from
 * the IO registry arrives through the provider; the first one for a present device reads its
 * properties, makes its IO and starts listening for nominal-rate changes, and later ones get the
 * same object. Buffer-size writes go from the property handler straight to an IO that already
 * exists. When a device is made, the emulator's lock is released again before this object's own is
 * taken.
 */
#include "emulator/audio/AudioServerIO.h"

#include <cstring>

#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"

namespace zelmar::emulator {

namespace cat = catalogue;
using platform::AudioObjectPropertyAddress;

namespace {

using namespace cat::scope_letters;

bool isDevice(const EmulatedObject& object) {
    return object.kind == ObjectKind::SystemDevice || object.kind == ObjectKind::OtherDevice;
}

// The channels of a stream configuration: a flat buffer list (count, padding, then 16 bytes per
// buffer starting with its channel count).
UInt32 channelsOf(const std::optional<EmulatedValue>& value) {
    if (!value) return 0;
    const Bytes& b = value->rawBytes();
    if (b.size() < 8) return 0;
    UInt32 buffers = 0, channels = 0;
    std::memcpy(&buffers, b.data(), 4);
    // An entry counts only when all its 16 bytes are present, so the data bounds the loop whatever
    // the count claims. Two buffers of 2 and 1 channels make 40 bytes: the counts are read at
    // offsets 8 and 24, and the answer is 3.
    for (size_t i = 0; i < buffers && 8 + (i + 1) * 16 <= b.size(); ++i) {
        UInt32 n = 0;
        std::memcpy(&n, b.data() + 8 + i * 16, 4);
        channels += n;
    }
    return channels;
}

}  // namespace

// The instance lives as an extension of the system object. An unset emulator_ marks it as not yet
// bound, and holding the emulator's lock over both check and bind keeps two threads from binding
// it twice.
AudioServerIO& AudioServerIO::of(Emulator& emulator) {
    std::lock_guard lock(emulator.mutex());
    auto& io = emulator.object(Emulator::kSystemObjectID)->extension<AudioServerIO>();
    if (io.emulator_ == nullptr) io.bind(emulator);
    return io;
}

void AudioServerIO::bind(Emulator& emulator) {
    emulator_ = &emulator;
    io_ = std::make_unique<EmulatedAudioIO>(emulator.clock());
    guard_->io = this;
    providerToken_ = platform::AudioDeviceIORegistry::shared().addProvider(
        [guard = guard_](AudioObjectID id) -> std::shared_ptr<platform::AudioDeviceIO> {
            std::lock_guard lock(guard->mutex);
            return guard->io ? guard->io->device(id) : nullptr;
        });
}

AudioServerIO::~AudioServerIO() {
    {
        std::lock_guard lock(guard_->mutex);
        guard_->io = nullptr;
    }
    if (providerToken_) platform::AudioDeviceIORegistry::shared().removeProvider(providerToken_);
    std::vector<Listener> listeners;
    {
        // The list is taken over under the lock but worked off without it, so mutex_ is not held
        // during the calls into the property layer.
        std::lock_guard lock(mutex_);
        listeners.swap(listeners_);
    }
    for (const auto& l : listeners) {
        const AudioObjectPropertyAddress address{cat::kNominalSampleRate, G, 0};
        platform::AudioObjectRemovePropertyListenerBlock(l.device, &address, nullptr, l.block);
    }
    io_.reset();
}

// The value is noted first, so that make can apply it to a device that does not exist yet. A
// device that exists is told directly, and refuses while it runs. existingDevice locks mutex_
// again, which needs a recursive mutex.
void AudioServerIO::setRateErrorPPM(AudioObjectID device, double ppm) {
    std::lock_guard lock(mutex_);
    rateErrors_[device] = ppm;
    if (auto d = existingDevice(device)) d->setRateErrorPPM(ppm);
}

std::shared_ptr<EmulatedAudioDevice> AudioServerIO::existingDevice(AudioObjectID id) const {
    std::lock_guard lock(mutex_);
    return io_ ? io_->device(id) : nullptr;
}

std::shared_ptr<EmulatedAudioDevice> AudioServerIO::device(AudioObjectID id) {
    // The look-up and make are not under one lock, so two threads may both reach make for the same
    // ID; make looks again under mutex_ and hands the second thread the device the first one made.
    if (auto d = existingDevice(id)) return d;
    return make(id);
}

std::shared_ptr<EmulatedAudioDevice> AudioServerIO::make(AudioObjectID id) {
    Emulator& emulator = *emulator_;
    // The plug-in's facts are read before our lock is taken: its handlers hold the emulator's
    // lock when they come to us, so the two are always taken in that order.
    EmulatedAudioDeviceConfig config;
    {
        std::lock_guard lock(emulator.mutex());
        EmulatedObject* object = emulator.object(id);
        if (object == nullptr || !object->present || !isDevice(*object)) return nullptr;
        config.deviceID = id;
        if (auto name = emulator.value(id, {cat::kObjectName, G, 0}); name && name->asText()) config.name = *name->asText();
        config.inputChannels = channelsOf(emulator.value(id, {cat::kStreamConfiguration, I, 0}));
        config.outputChannels = channelsOf(emulator.value(id, {cat::kStreamConfiguration, O, 0}));
        // Here and below, a missing property leaves the config's default standing, and one that
        // does not convert takes the fallback, which is the same number: 48000 Hz, 512 frames,
        // offset 0.
        if (auto rate = emulator.value(id, {cat::kNominalSampleRate, G, 0})) config.nominalSampleRate = rate->asFloat64().value_or(48000.0);
        if (auto frames = emulator.value(id, {cat::kBufferFrameSize, G, 0})) config.bufferFrameSize = frames->asUInt32().value_or(512);
        if (auto offset = emulator.value(id, {cat::kSafetyOffset, I, 0})) config.inputSafetyOffset = offset->asUInt32().value_or(0);
        if (auto offset = emulator.value(id, {cat::kSafetyOffset, O, 0})) config.outputSafetyOffset = offset->asUInt32().value_or(0);
    }
    std::shared_ptr<EmulatedAudioDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (!io_) return nullptr;
        if (auto made = io_->device(id)) return made;  // by another thread meanwhile
        if (auto it = rateErrors_.find(id); it != rateErrors_.end()) config.rateErrorPPM = it->second;
        device = io_->addDevice(config);
        if (!device) return nullptr;
    }

    // A new nominal rate set through the plug-in restarts the device's clock at that rate.
    auto block = platform::makeListenerBlock([guard = guard_, id](UInt32, const AudioObjectPropertyAddress*) {
        std::lock_guard lock(guard->mutex);
        if (guard->io) guard->io->applyNominalSampleRate(id);
    });
    const AudioObjectPropertyAddress address{cat::kNominalSampleRate, G, 0};
    // Done after mutex_ is released, so the property layer is not called with it held. Only a
    // block that was really added (status 0) is kept, because the destructor removes what the list
    // holds.
    if (platform::AudioObjectAddPropertyListenerBlock(id, &address, &emulator.queue(), block) == 0) {
        std::lock_guard lock(mutex_);
        listeners_.push_back({id, block});
    }
    return device;
}

void AudioServerIO::applyNominalSampleRate(AudioObjectID id) {
    auto d = existingDevice(id);
    if (!d) return;
    // The rate is read afresh, not taken from the notification. The device ignores a rate equal to
    // its present one, so repeated notifications do not restart its clock; a rate outside 8000 to
    // 384000 Hz leaves it unchanged.
    if (auto rate = emulator_->value(id, {cat::kNominalSampleRate, G, 0}); rate && rate->asFloat64())
        d->setNominalSampleRate(*rate->asFloat64());
}

void registerAudioIOHandlers(Emulator& emulator) {
    AudioServerIO::of(emulator);

    // The buffer size is one per device; asked in the input or output scope it answers the same.
    // A write (16 to 4096 frames) reaches the device's IO when it runs.
    emulator.registerHandler(cat::kBufferFrameSize, PropertyHandler{
        .applies = [](const PropertyRequest& r) { return r.unit == nullptr && isDevice(r.object); },
        .read = [](PropertyRequest& r, EmulatedValue& out) -> OSStatus {
            auto it = r.object.properties.find({cat::kBufferFrameSize, G, 0});
            if (it == r.object.properties.end()) return kStatusUnknownProperty;
            out = it->second.value;
            return 0;
        },
        .write = [](PropertyRequest& r, const EmulatedValue& in) -> OSStatus {
            // Checked before anything is stored, so a refused write (15 or 4097 frames, or a value
            // that gives no UInt32) leaves both the property and the IO as they were.
            const auto frames = in.asUInt32();
            if (!frames || *frames < EmulatedAudioDevice::kMinimumBufferFrames ||
                *frames > EmulatedAudioDevice::kMaximumBufferFrames)
                return kStatusIllegal;
            auto it = r.object.properties.find({cat::kBufferFrameSize, G, 0});
            if (it == r.object.properties.end()) return kStatusUnknownProperty;
            it->second.value = in;
            // Only an IO that already exists is told. A write does not make one, since make reads
            // the value stored above when the device is first asked for.
            if (auto io = AudioServerIO::of(r.emulator).existingDevice(r.object.id)) io->setBufferFrameSize(*frames);
            std::vector<AudioObjectPropertyAddress> changed{{cat::kBufferFrameSize, G, 0}};
            // A write in the input scope reports two addresses, global and input; one in the
            // global scope reports just the global one.
            if (r.address.mScope != G) changed.push_back({cat::kBufferFrameSize, r.address.mScope, 0});
            r.emulator.notify(r.object.id, changed);
            return 0;
        },
        .kind = ValueKind::UInt32,
        .settable = true,
    });

    // The C-string name in a direction's scope is the device's name.
    emulator.registerHandler(cat::kDeviceNameCString, PropertyHandler{
        .applies = [](const PropertyRequest& r) { return r.unit == nullptr && isDevice(r.object) && r.address.mScope != G; },
        .read = [](PropertyRequest& r, EmulatedValue& out) -> OSStatus {
            auto it = r.object.properties.find({cat::kDeviceNameCString, G, 0});
            if (it == r.object.properties.end()) return kStatusUnknownProperty;
            out = it->second.value;
            return 0;
        },
        .write = {},
        .kind = ValueKind::Bytes,
        .settable = false,
    });

    // A device's stream format in a direction: that of its first stream in that direction.
    emulator.registerHandler(cat::kStreamVirtualFormat, PropertyHandler{
        .applies = [](const PropertyRequest& r) {
            return r.unit == nullptr && isDevice(r.object) && (r.address.mScope == I || r.address.mScope == O);
        },
        .read = [](PropertyRequest& r, EmulatedValue& out) -> OSStatus {
            const uint32_t direction = r.address.mScope == I ? 1 : 0;
            for (AudioObjectID streamID : r.object.streams) {
                EmulatedObject* stream = r.emulator.object(streamID);
                if (stream == nullptr) continue;
                auto dir = stream->properties.find({cat::kStreamDirection, G, 0});
                auto format = stream->properties.find({cat::kStreamVirtualFormat, G, 0});
                if (dir == stream->properties.end() || format == stream->properties.end()) continue;
                // asUInt32 answers an optional, and an empty one is unequal to any number, so a
                // stream whose direction does not convert is passed over too.
                if (dir->second.value.asUInt32() != direction) continue;
                out = format->second.value;
                return 0;
            }
            return kStatusUnknownProperty;
        },
        .write = {},
        .kind = ValueKind::StreamFormat,
        .settable = false,
    });
}

}  // namespace zelmar::emulator

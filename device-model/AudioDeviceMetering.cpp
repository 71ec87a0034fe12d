#include "device-model/AudioDeviceMetering.h"

#include <cstring>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/CoreAudioProperty.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

namespace cat = catalogue;
using namespace platform;

namespace {

// The meter block as read: its counts and words. A block shorter than its counts require answers
// only the words it holds.
struct MeterBlockView {
    const uint8_t* bytes;
    size_t size;
    std::optional<uint16_t> word(size_t index) const {
        const size_t offset = cat::kMeterHeaderSize + 2 * index;
        if (offset + 2 > size) return std::nullopt;
        uint16_t w;
        std::memcpy(&w, bytes + offset, 2);
        return w;
    }
    uint16_t count(size_t field) const {
        uint16_t c;
        std::memcpy(&c, bytes + 2 * field, 2);
        return c;
    }
};

}  // namespace

std::optional<AudioDeviceMetering::BlockAddress> AudioDeviceMetering::blockAddress() const {
    if (!enabled) return std::nullopt;
    auto dev = device.lock();
    if (!dev) return std::nullopt;
    // A unit's block lies on its parent with the unit's top byte; a device reads its own at 0.
    // Both are the object's for its life: worked out once.
    if (element_.first != dev.get()) {
        uint32_t element = 0;
        if (auto* unit = dynamic_cast<AudioSubDevice*>(dev.get())) element = unit->unitObjectID() & 0xFF000000u;
        element_ = {dev.get(), element};
    }
    return BlockAddress{dev->audioObjectID(), {cat::kMeterData, cat::kScopeGlobal, element_.second}};
}

void AudioDeviceMetering::refreshMeters() {
    const auto at = blockAddress();
    if (!at) return;
    PlistRef ref;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(at->object, &at->address, 0, nullptr, &size, &ref) != 0) return;
    apply(ref);
}

void AudioDeviceMetering::apply(const PlistRef& ref) {
    const PlistValue* payload = envelopePayload(ref);
    if (!payload || !payload->data()) return;
    apply(payload->data()->data(), payload->data()->size());
}

void AudioDeviceMetering::apply(const uint8_t* bytes, size_t size) {
    if (!enabled || !bytes || size < 6) return;
    auto dev = device.lock();
    if (!dev) return;
    const MeterBlockView block{bytes, size};
    const size_t inputs = size_t(block.count(0)) + block.count(1);
    const size_t outputCount = block.count(2);

    const bool clear = dev->clearMeterFlag;
    const double now = RunLoop::main().clock().nowSeconds();
    // Every meter of the unit, its channels' included, holds by the unit's modes (a unit's are
    // its parent's, which is there while its units are metered): read again only when a
    // property value moved somewhere, since a tick's worth of reading them costs more than the
    // words' arithmetic.
    const uint64_t values = CoreAudioProperty::valueGeneration();
    if (holds_.of != dev.get() || holds_.values != values) holds_ = {dev.get(), values, MeterHoldModes::of(*dev)};
    const MeterHoldModes& holds = holds_.modes;
    auto apply = [&](AudioChannelMeterData& meter, size_t index) {
        if (clear) {
            meter.reset(now, holds);
            return;
        }
        // A word the block does not hold leaves its meter as it was.
        if (auto w = block.word(index)) meter.update(*w, now, holds);
    };

    const auto& inputList = dev->inputChannels();
    const auto& outputs = dev->outputChannels();
    auto& data = channelData_;
    if (data.inputList != inputList.data() || data.inputListSize != inputList.size() ||
        data.outputList != outputs.data() || data.outputListSize != outputs.size()) {
        data = {inputList.data(), inputList.size(), outputs.data(), outputs.size(), {}, {}};
        for (const auto& channel : inputList)
            if (channel->hardwareType != HardwareChannelType::isBlank) data.inputs.push_back(&channel->metering());
        for (const auto& channel : outputs) data.outputs.push_back(&channel->metering());
    }

    // Inputs: the non-blank channels in list order.
    for (size_t i = 0; i < inputs && i < data.inputs.size(); ++i) apply(*data.inputs[i], i);
    // Monitor outputs: main, alternate, HP1, HP2.
    const size_t a = dev->_altOutMetering ? 2 : 0;
    auto pair = [&](std::optional<MeterList>& list, size_t first) {
        if (!list) return;
        for (size_t side = 0; side < 2 && side < list->size(); ++side) apply((*list)[side], first + side);
    };
    pair(dev->_mainOutMetering, inputs);
    pair(dev->_altOutMetering, inputs + 2);
    pair(dev->_hp1MonitorMetering, inputs + 2 + a);
    pair(dev->_hp2MonitorMetering, inputs + 4 + a);
    const size_t monitorWords = 2 + a + (dev->_hp1MonitorMetering ? 2 : 0) + (dev->_hp2MonitorMetering ? 2 : 0);
    // Outputs: analog then digital, after the monitor words.
    for (size_t k = 0; monitorWords + k < outputCount && k < data.outputs.size(); ++k)
        apply(*data.outputs[k], inputs + monitorWords + k);
    // Mixers: two words each, after the outputs.
    if (dev->_mixerMetering) {
        const int mixers = dev->numberOfMixers();
        for (int m = 0; m < mixers && static_cast<size_t>(m) < dev->_mixerMetering->size(); ++m)
            for (size_t side = 0; side < 2 && side < (*dev->_mixerMetering)[static_cast<size_t>(m)].size(); ++side)
                apply((*dev->_mixerMetering)[static_cast<size_t>(m)][side], inputs + outputCount + 2 * static_cast<size_t>(m) + side);
    }
    if (clear) dev->clearMeterFlag = false;
}

}  // namespace zelmar

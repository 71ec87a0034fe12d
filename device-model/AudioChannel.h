#pragma once

#include <map>

#include "device-model/AudioChannelMeterData.h"
#include "device-model/AudioObject.h"
#include "device-model/ChannelTypes.h"
#include "device-model/CoreAudioRangedFloat64Property.h"
#include "device-model/CoreAudioValueProperty.h"
#include "device-model/MeterTypes.h"

namespace zelmar {

// One hardware channel of a device or unit: an element of its owner, addressed on the owner's
// object with the channel's element and direction scope. Holds its owner weakly; made with
// make() by its owner's channel lists, which set the hardware type.
class AudioChannel : public AudioObject, public meterModeProtocol {
public:
    static std::shared_ptr<AudioChannel> make(const std::shared_ptr<AudioObject>& owner, uint32_t element);
    ~AudioChannel() override;

    uint32_t defaultElement() const override { return element; }
    uint32_t defaultScope() const override { return platform::kAudioObjectPropertyScopeInput; }
    AudioObjectPropertyAddress audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                          std::optional<uint32_t> element) const override;

    std::shared_ptr<CoreAudioValueProperty<uint32_t>> moduleIndex();
    const std::shared_ptr<CoreAudioValueProperty<AudioValueRange>>& trimRange() const { return _trimRange; }
    // The trim, made on first use: one object for the channel's life, whose range follows the trim
    // range, so that what holds it or follows it sees a new range and the values after it.
    std::shared_ptr<CoreAudioRangedFloat64Property> trim();

    std::optional<meterMode> peakMode() override;
    std::optional<meterMode> overMode() override;

    std::shared_ptr<AudioObject> owner() const { return _owner.lock(); }
    AudioChannelMeterData& metering() { return *_metering; }

    const uint32_t element;
    HardwareChannelType hardwareType = HardwareChannelType::isAnalog;

protected:
    AudioChannel(const std::shared_ptr<AudioObject>& owner, uint32_t element);
    std::shared_ptr<AudioObject> addressedObject() const override { return _owner.lock(); }
    // Builds what needs the channel to be shared (the trim range).
    virtual void start();
    template <typename C>
    static std::shared_ptr<C> makeStarted(const std::shared_ptr<AudioObject>& owner, uint32_t element) {
        auto c = std::shared_ptr<C>(new C(owner, element));
        c->start();
        return c;
    }
    // A property of the channel's own, made on first use.
    template <typename P, typename... A>
    std::shared_ptr<P> lazy(std::shared_ptr<P>& slot, A&&... args) {
        if (!slot) slot = P::make(shared_from_this(), std::forward<A>(args)...);
        return slot;
    }

    std::weak_ptr<AudioObject> _owner;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> _moduleIndex;
    std::shared_ptr<CoreAudioValueProperty<AudioValueRange>> _trimRange;
    std::shared_ptr<CoreAudioRangedFloat64Property> _trim;
    // In the owner's meter data bank when the owner is a device (see MeterDataBank).
    std::shared_ptr<AudioChannelMeterData> _metering;
};

}  // namespace zelmar

/*
 * Presents a 32-bit device number as a Boolean by wrapping an inner number property made for the
 * same owner, selector, element and scope. Reads, writes and callback registrations go straight to
 * the inner property, so a change reported by the device reaches the callbacks without passing
 * through the wrapper.
 */
#pragma once

#include "device-model/CoreAudioValueProperty.h"

namespace zelmar {

// A 32-bit property read as a Boolean (non-zero is true) and written as 0 or 1, through an inner
// value property that holds the value, the listener and the callbacks.
class CoreAudioBoolProperty : public CoreAudioProperty, public BoolPropertyProtocol {
public:
    static std::shared_ptr<CoreAudioBoolProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                       std::optional<uint32_t> el = std::nullopt,
                                                       std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioBoolProperty>(owner, sel, el, scope);
    }

    std::optional<bool> value() const override;
    void setValue(std::optional<bool> value) override;
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override;
    void removeChangeNotificationsForName(const std::string& name) override {
        _theUInt32Property->removeChangeNotificationsForName(name);
    }
    // Empty so that the same address is not listened to twice: the inner property does its own
    // listening.
    void installListener() override {}
    void removeListener() override {}
    // Code that cleans up callbacks has to go through this, because the wrapper's own callback map
    // stays empty.
    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& theUInt32Property() const { return _theUInt32Property; }

protected:
    friend class CoreAudioProperty;
    CoreAudioBoolProperty(const std::shared_ptr<AudioObject>& owner, uint32_t sel, std::optional<uint32_t> el,
                          std::optional<uint32_t> scope)
        : CoreAudioProperty(owner, sel, el, scope),
          _theUInt32Property(CoreAudioValueProperty<uint32_t>::make(owner, sel, el, scope)) {}

    // Filled by the constructor and dereferenced without a null check in the forwarding methods,
    // so it must stay set for the whole life of the object.
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> _theUInt32Property;
};

// The device's clear-peaks command property; a Boolean property in every respect.
class CoreAudioPeakClearProperty : public CoreAudioBoolProperty {
public:
    // Needed besides the inherited make(), which would build a plain CoreAudioBoolProperty.
    static std::shared_ptr<CoreAudioPeakClearProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                            std::optional<uint32_t> el = std::nullopt,
                                                            std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioPeakClearProperty>(owner, sel, el, scope);
    }

protected:
    friend class CoreAudioProperty;
    using CoreAudioBoolProperty::CoreAudioBoolProperty;
};

}  // namespace zelmar

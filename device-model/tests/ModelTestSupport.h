#pragma once

#include "catalogue/ElementRules.h"
#include "device-model/AudioObject.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace zelmar::test {

using namespace zelmar::emulator::test;
using emulator::HALCall;
using platform::Bytes;

// An object that addresses one unit's settings on its parent device, with the unit byte in the
// element (what a unit of the model does), and optionally a channel's default scope and element.
class UnitAddressedObject : public AudioObject {
public:
    UnitAddressedObject(AudioObjectID parent, uint32_t unitID, uint32_t defaultScope = platform::kAudioObjectPropertyScopeGlobal,
                        uint32_t defaultElement = 0)
        : AudioObject(unitID), parent_(parent), unit_(unitID), scope_(defaultScope), element_(defaultElement) {}
    AudioObjectID audioObjectID() const override { return parent_; }
    uint32_t defaultScope() const override { return scope_; }
    uint32_t defaultElement() const override { return element_; }
    AudioObjectPropertyAddress audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                          std::optional<uint32_t> element) const override {
        return {selector, scope.value_or(scope_),
                catalogue::subDeviceElement(unit_, element.value_or(element_))};
    }

private:
    AudioObjectID parent_;
    uint32_t unit_;
    uint32_t scope_;
    uint32_t element_;
};

class ModelFixture : public EmulatorFixture {
protected:
    // Owners are kept for the whole test: property objects hold them weakly.
    std::shared_ptr<AudioObject> deviceObject() { return keep(AudioObject::CreateAudioObject(device())); }
    std::shared_ptr<UnitAddressedObject> unitObject(size_t i = 0, uint32_t scope = platform::kAudioObjectPropertyScopeGlobal,
                                                    uint32_t element = 0) {
        return keep(std::make_shared<UnitAddressedObject>(device(), unitID(i), scope, element));
    }
    template <typename T>
    std::shared_ptr<T> keep(std::shared_ptr<T> owner) {
        owners_.push_back(owner);
        return owner;
    }
    void TearDown() override {
        owners_.clear();
        EmulatorFixture::TearDown();
    }
    std::vector<std::shared_ptr<AudioObject>> owners_;
    std::vector<HALCall> sets(uint32_t selector) { return emulator->log().calls(HALCall::Op::Set, selector); }
    // The UInt32 written at a selector by one request, or nothing when nothing was written.
    template <typename Set>
    std::optional<uint32_t> written(uint32_t selector, Set set) {
        emulator->log().clear();
        set();
        auto s = sets(selector);
        if (s.empty()) return std::nullopt;
        return platform::fromBytes<uint32_t>(s.back().bytes);
    }
};

}  // namespace zelmar::test

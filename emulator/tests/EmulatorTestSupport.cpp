/*
 * Lets the emulator's tests start a scenario and then read and write properties through the
 * AudioObject calls. Custom values travel as a property list payload inside an envelope, so the
 * custom helpers wrap a value on the way in and unwrap it on the way out, while the standard ones
 * take plain numbers and strings. A value that can't be read comes back as an empty optional or
 * list, which leaves the calling test to decide whether that is a failure.
 */
#include "emulator/tests/EmulatorTestSupport.h"

#include <cstring>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"

namespace zelmar::emulator::test {

// Text that does not parse ends this function but not the calling test, and emulator then keeps
// its earlier value. On a second start in one test, the new emulator is created before the
// assignment lets go of the old one.
void EmulatorFixture::start(const std::string& scenarioText) {
    auto scenario = Scenario::parse(scenarioText);
    ASSERT_TRUE(scenario) << scenarioText;
    emulator = Emulator::create(*scenario, loop->loop());
    drain();
}

void EmulatorFixture::TearDown() {
    // The hardware object is shared between tests, so its listeners and backend are cleared before
    // the fixture gives up its emulator.
    AudioHardware::shared().removeAllListeners();
    AudioHardware::shared().setBackend(nullptr);
    emulator.reset();
}

OSStatus setCustom(AudioObjectID object, const AudioObjectPropertyAddress& a, PlistValue payload) {
    // The call below gets the address and size of this reference, not of the payload, so the local
    // has to live until it returns.
    PlistRef envelope = makeEnvelopeRef(std::move(payload));
    return AudioObjectSetPropertyData(object, &a, 0, nullptr, kReferenceDataSize, &envelope);
}

OSStatus setCustomU32(AudioObjectID object, const AudioObjectPropertyAddress& a, uint32_t v) {
    return setCustom(object, a, PlistValue(toBytes(v)));
}

std::optional<PlistValue> getCustomPayload(AudioObjectID object, const AudioObjectPropertyAddress& a, OSStatus* status) {
    PlistRef envelope;
    UInt32 size = kReferenceDataSize;
    OSStatus s = AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &envelope);
    // Stored ahead of both early returns, so a status of 0 without a value means that the read
    // worked but held no payload.
    if (status) *status = s;
    if (s != 0) return std::nullopt;
    const PlistValue* payload = envelopePayload(envelope);
    if (!payload) return std::nullopt;
    return *payload;
}

std::optional<uint32_t> getCustomU32(AudioObjectID object, const AudioObjectPropertyAddress& a) {
    auto p = getCustomPayload(object, a);
    if (!p || !p->data()) return std::nullopt;
    return fromBytes<uint32_t>(*p->data());
}

std::optional<std::string> getCustomNameForID(AudioObjectID object, const AudioObjectPropertyAddress& a, uint32_t id) {
    PlistRef qualifier = makeEnvelopeRef(PlistValue(toBytes(id)));
    PlistRef answer;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(object, &a, kReferenceDataSize, &qualifier, &size, &answer) != 0) return std::nullopt;
    const PlistValue* payload = envelopePayload(answer);
    if (!payload || !payload->string()) return std::nullopt;
    return *payload->string();
}

std::vector<uint32_t> getU32List(AudioObjectID object, const AudioObjectPropertyAddress& a, bool custom) {
    std::vector<uint32_t> out;
    if (custom) {
        auto p = getCustomPayload(object, a);
        if (!p || !p->data()) return out;
        // Bytes past the last whole word are dropped: 10 bytes give two values, and 8 bytes are
        // copied.
        out.resize(p->data()->size() / 4);
        if (!out.empty()) std::memcpy(out.data(), p->data()->data(), out.size() * 4);
        return out;
    }
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(object, &a, 0, nullptr, &size) != 0) return out;
    out.resize(size / 4);
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, out.data()) != 0) return {};
    // The read may lower size to what it wrote: 16 bytes announced and 12 returned leave three
    // values.
    out.resize(size / 4);
    return out;
}

std::optional<uint32_t> getStdU32(AudioObjectID object, const AudioObjectPropertyAddress& a) {
    uint32_t v = 0;
    UInt32 size = 4;
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &v) != 0) return std::nullopt;
    return v;
}

std::optional<std::string> getStdString(AudioObjectID object, const AudioObjectPropertyAddress& a) {
    PlistRef ref;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &ref) != 0 || !ref || !ref->string())
        return std::nullopt;
    return *ref->string();
}

// The version information's match flag, as the helper walks it: the children of item 0.
std::optional<int64_t> firmwareMatches(Emulator& emulator, AudioObjectID device) {
    auto value = emulator.value(device, {cat::kVersionInfo, cat::kScopeGlobal, 0});
    const PlistValue* children = value ? value->object().at(0) : nullptr;
    children = children ? children->get("Children") : nullptr;
    // A null from at(i) ends the walk. A child counts once it has both an integer flag and a
    // bundle ID, and the first such child decides the answer.
    for (size_t i = 0; children && children->at(i); ++i) {
        const PlistValue* child = children->at(i);
        const PlistValue* flag = child->get("firmwareMatchesInstalledSoftwareFacet");
        if (flag && flag->integer() && child->get("firmwareUpdaterBundleID")) return flag->integer();
    }
    return std::nullopt;
}

}  // namespace zelmar::emulator::test

// The built-in behaviour of the emulated plug-in beyond storing and echoing values.

#include <cmath>
#include <cstring>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"
#include "emulator/audio/AudioServerIO.h"
#include "emulator/MeterBlock.h"

namespace zelmar::emulator {

using namespace platform;
namespace cat = catalogue;

namespace {

using namespace cat::scope_letters;

bool onSystemObject(const PropertyRequest& r) { return r.object.kind == ObjectKind::System; }
bool onDevice(const PropertyRequest& r) {
    return r.object.kind == ObjectKind::SystemDevice || r.object.kind == ObjectKind::OtherDevice;
}
bool onUnit(const PropertyRequest& r) { return r.unit != nullptr; }

// Identify: the unit blinks for a while and then ends it itself, with a notice.
constexpr double kIdentifySeconds = 3.0;

}  // namespace

void registerStandardHandlers(Emulator& emulator) {
    // "ownd" of the system object: the plug-in, every present device. Of a device: its streams.
    emulator.registerHandler(cat::kOwnedObjects, PropertyHandler{
        [](const PropertyRequest& r) { return onSystemObject(r) || onDevice(r); },
        [](PropertyRequest& r, EmulatedValue& out) {
            std::vector<uint32_t> ids;
            if (r.object.kind == ObjectKind::System) {
                ids.push_back(Emulator::kPlugInObjectID);
                for (auto id : r.emulator.systemDevices()) ids.push_back(id);
                for (auto id : r.emulator.otherDevices()) ids.push_back(id);
            } else {
                ids = r.object.streams;
            }
            out = EmulatedValue::list(ids);
            return kAudioHardwareNoError;
        },
        {}, ValueKind::UInt32List, false});

    // "ZMOw": the listed units of a system device, in unit order; fails at a unit element.
    emulator.registerHandler(cat::kUnitList, PropertyHandler{
        [](const PropertyRequest& r) { return r.object.kind == ObjectKind::SystemDevice && !onUnit(r); },
        [](PropertyRequest& r, EmulatedValue& out) {
            if (r.key.element != 0 || r.key.scope != G) return kStatusUnknownProperty;
            out = EmulatedValue::list(r.object.listedUnitIDs());
            return kAudioHardwareNoError;
        },
        {}, ValueKind::UInt32List, false});

    // "ZFmD": the unit's meter block, read-only.
    emulator.registerHandler(cat::kMeterData, PropertyHandler{
        onUnit,
        [](PropertyRequest& r, EmulatedValue& out) {
            if (r.key.element != 0 || r.key.scope != G) return kStatusUnknownProperty;
            out = EmulatedValue::bytes(MeterBlock::build(r.emulator, r.object, *r.unit));
            return kAudioHardwareNoError;
        },
        {}, ValueKind::Bytes, false});

    // "ZFpc": every accepted write clears the meters, whatever it carries; the value is kept.
    emulator.registerHandler(cat::kClearPeakOverMeters, PropertyHandler{
        {}, {},
        [](PropertyRequest& r, const EmulatedValue& in) {
            for (auto& u : r.object.units) MeterBlock::clearOvers(*u);
            r.emulator.storeAndAnnounce(r, in);
            return kAudioHardwareNoError;
        }});

    // "Zfln" of a unit: the delete code forgets an offline unit; other writes are refused.
    emulator.registerHandler(cat::kOffline, PropertyHandler{
        onUnit, {},
        [](PropertyRequest& r, const EmulatedValue& in) {
            if (in.asUInt32() != cat::kOfflineUnitDeleteCode || !r.unit->offline) return kStatusIllegal;
            r.unit->listed = false;
            auto& units = r.object.units;
            const uint32_t gone = r.unit->unitID;
            std::erase_if(units, [gone](const std::shared_ptr<EmulatedUnit>& u) { return u->unitID == gone; });
            if (r.object.listedUnitIDs().empty()) r.object.present = false;
            r.emulator.announceUnitList(r.object);
            return kAudioHardwareNoError;
        }});

    // "ZFbb": identify; a write of 1 blinks for a few seconds, then the unit writes 0 itself.
    emulator.registerHandler(cat::kIdentify, PropertyHandler{
        onUnit, {},
        [](PropertyRequest& r, const EmulatedValue& in) {
            r.emulator.storeAndAnnounce(r, in);
            if (in.asUInt32().value_or(0) != 0) {
                std::weak_ptr<Emulator> weak = r.emulator.weak_from_this();
                const auto object = r.object.id;
                const auto address = r.address;
                r.emulator.keepTimer(r.emulator.queue().after(seconds(kIdentifySeconds), [weak, object, address] {
                    if (auto e = weak.lock()) e->changeFromUnit(object, address, EmulatedValue::u32(0));
                }));
            }
            return kAudioHardwareNoError;
        }});

    // "ZFMc": a stereo link joins both channels of the pair, so both read the same.
    emulator.registerHandler(cat::kStereoLink, PropertyHandler{
        onUnit, {},
        [](PropertyRequest& r, const EmulatedValue& in) {
            r.emulator.storeAndAnnounce(r, in);
            const uint32_t ch = r.key.element;
            if (ch == 0 || ch >= cat::kMasterInputElement) return kAudioHardwareNoError;
            const uint32_t partner = ch % 2 ? ch + 1 : ch - 1;
            auto it = r.unit->properties.find({r.key.selector, r.key.scope, partner});
            if (it != r.unit->properties.end()) {
                it->second.value = in;
                r.emulator.notify(r.object.id, AudioObjectPropertyAddress{r.address.mSelector, r.address.mScope,
                                                                          r.unit->element(partner)});
            }
            return kAudioHardwareNoError;
        }});

    // "ZFf1" on an input port: an S/PDIF choice makes the optical inputs report S/PDIF.
    emulator.registerHandler(cat::kOpticalFormat, PropertyHandler{
        [](const PropertyRequest& r) { return onUnit(r) && r.address.mScope == cat::kScopeInput; }, {},
        [](PropertyRequest& r, const EmulatedValue& in) {
            r.emulator.storeAndAnnounce(r, in);
            const ModelLayout& l = r.unit->layout();
            const uint32_t spdif = in.asUInt32() == 0u ? 1 : 0;
            // Optical port 1 feeds the first eight digital inputs, port 2 the next eight.
            const int first = l.firstDigitalInput() + (r.key.element == 2 ? 8 : 0);
            for (int ch = first; ch < first + 8 && ch < l.firstPlaybackInput(); ++ch) {
                auto it = r.unit->properties.find({cat::kOpticalIsSPDIF, cat::kScopeInput, static_cast<uint32_t>(ch)});
                if (it == r.unit->properties.end() || it->second.value.asUInt32() == spdif) continue;
                it->second.value = EmulatedValue::u32(spdif);
                r.emulator.notify(r.object.id, AudioObjectPropertyAddress{cat::kOpticalIsSPDIF, cat::kScopeInput,
                                                                          r.unit->element(static_cast<uint32_t>(ch))});
            }
            return kAudioHardwareNoError;
        }});

    // "nsrt": only the rates of "nsr#"; a new rate changes the stream formats too.
    emulator.registerHandler(cat::kNominalSampleRate, PropertyHandler{
        onDevice, {},
        [](PropertyRequest& r, const EmulatedValue& in) {
            const double rate = in.asFloat64().value_or(0);
            auto ranges = r.object.properties.find({cat::kAvailableNominalSampleRates, G, 0});
            bool known = false;
            if (ranges != r.object.properties.end()) {
                const Bytes& b = ranges->second.value.rawBytes();
                for (size_t off = 0; off + 16 <= b.size(); off += 16) {
                    AudioValueRange range;
                    std::memcpy(&range, b.data() + off, 16);
                    known = known || (rate >= range.mMinimum && rate <= range.mMaximum);
                }
            }
            if (!known) return kStatusIllegal;
            r.emulator.storeAndAnnounce(r, in);
            // The device's IO runs at the new rate before its streams announce their new formats,
            // as a device does: whoever rebuilds on that notice finds the device switched.
            if (auto io = AudioServerIO::of(r.emulator).existingDevice(r.object.id)) io->setNominalSampleRate(rate);
            for (AudioObjectID streamID : r.object.streams) {
                auto* stream = r.emulator.object(streamID);
                if (!stream) continue;
                for (uint32_t sel : {cat::kStreamPhysicalFormat, cat::kStreamVirtualFormat}) {
                    auto it = stream->properties.find({sel, G, 0});
                    if (it == stream->properties.end()) continue;
                    auto format = fromBytes<AudioStreamBasicDescription>(it->second.value.rawBytes());
                    if (!format || format->mSampleRate == rate) continue;
                    format->mSampleRate = rate;
                    it->second.value = EmulatedValue::streamFormat(*format);
                    r.emulator.notify(streamID, AudioObjectPropertyAddress{sel, G, 0});
                }
            }
            return kAudioHardwareNoError;
        }});

    // "Ztcf": the helper's talkback device list; the talkback sources follow it, entry by entry.
    emulator.registerHandler(cat::kTalkBackConfiguration, PropertyHandler{
        {}, {},
        [](PropertyRequest& r, const EmulatedValue& in) {
            const PlistValue* devices = in.object().get("devices");
            if (!devices || !devices->array()) return kStatusIllegal;
            auto sourceKey = PropertyKey{cat::kTalkBackSource, G, 0};
            auto it = r.object.properties.find(sourceKey);
            if (it == r.object.properties.end()) return kStatusUnknownProperty;
            r.emulator.storeAndAnnounce(r, in);
            std::vector<Choice> choices;
            uint32_t index = 0;
            for (const auto& entry : *devices->array()) {
                const PlistValue* uid = entry.get("deviceUID");
                const PlistValue* name = entry.get("name");
                // Stable IDs: a hash of the device UID, else the position.
                uint32_t id = 1000 + index;
                if (uid && uid->string()) {
                    uint32_t h = 2166136261u;
                    for (unsigned char c : *uid->string()) h = (h ^ c) * 16777619u;
                    id = h & 0x7FFFFFFF;
                }
                choices.push_back({id, name && name->string() ? *name->string() : "Device " + std::to_string(index)});
                ++index;
            }
            PropertySlot& slot = it->second;
            const auto oldSelected = slot.value.asUInt32();
            std::optional<uint32_t> selected;
            for (const auto& c : choices)
                if (oldSelected && c.id == *oldSelected) selected = c.id;
            if (!selected && !choices.empty()) selected = choices.front().id;
            slot.choices = std::move(choices);
            r.emulator.notify(r.object.id, {{cat::kTalkBackSourceIDs, G, 0}, {cat::kTalkBackSourceNames, G, 0}});
            if (selected && selected != oldSelected) {
                slot.value = EmulatedValue::u32(*selected);
                r.emulator.notify(r.object.id, AudioObjectPropertyAddress{cat::kTalkBackSource, G, 0});
            }
            return kAudioHardwareNoError;
        }});

}

}  // namespace zelmar::emulator

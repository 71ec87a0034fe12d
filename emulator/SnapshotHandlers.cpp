// The snapshot protocol of a system device: "ZFSs" element 0 answers the whole model state and
// applies one on write; element 1 tests whether a state fits the connected units; "ZFSd" tells
// whether anything changed since the last save (a read of element 0) or recall.

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"

namespace zelmar::emulator {

using namespace platform;
namespace cat = catalogue;

namespace {

// parseKey reads this form back by fixed positions: four characters, a slash, four characters, a
// slash, then the element in decimal. The two must change together.
std::string keyText(const PropertyKey& k) {
    return fourCCString(k.selector) + "/" + fourCCString(k.scope) + "/" + std::to_string(k.element);
}

std::optional<PropertyKey> parseKey(const std::string& text) {
    const auto a = text.find('/');
    const auto b = a == std::string::npos ? a : text.find('/', a + 1);
    if (a != 4 || b != 9) return std::nullopt;
    auto sel = parseFourCC(text.substr(0, 4));
    auto scope = parseFourCC(text.substr(5, 4));
    if (!sel || !scope) return std::nullopt;
    try {
        size_t used = 0;
        // Comparing used with the remaining length rejects trailing text such as "12x". The limit
        // keeps the element within 24 bits, so the unit byte that applySettings combines with it
        // can sit above. Missing digits or a number too large for stoul throw and end in the
        // catch.
        const unsigned long el = std::stoul(text.substr(10), &used);
        if (used != text.size() - 10 || el > 0xFFFFFFu) return std::nullopt;
        return PropertyKey{*sel, *scope, static_cast<uint32_t>(el)};
    } catch (...) {
        return std::nullopt;
    }
}

PlistValue toPlist(const EmulatedValue& v) {
    if (auto u = v.asUInt32()) return PlistValue(static_cast<long long>(*u));
    if (auto f = v.asFloat64()) return PlistValue(*f);
    if (isReferenceKind(v.kind())) return v.object();
    return PlistValue(v.rawBytes());
}

// Only whole numbers, floating-point numbers and text are read back. Any other kind answers
// nothing, and applySettings then keeps the slot's current value.
std::optional<EmulatedValue> fromPlist(ValueKind kind, const PlistValue& p) {
    switch (kind) {
    case ValueKind::UInt32:
        // The range is tested before the cast, which would otherwise wrap: -1 would become
        // 4294967295.
        if (auto i = p.integer(); i && *i >= 0 && *i <= 0xFFFFFFFFll) return EmulatedValue::u32(static_cast<uint32_t>(*i));
        return std::nullopt;
    case ValueKind::Float64:
        if (auto n = p.number()) return EmulatedValue::f64(*n);
        return std::nullopt;
    case ValueKind::Text:
        if (p.isString()) return EmulatedValue(kind, p);
        return std::nullopt;
    default: return std::nullopt;
    }
}

PlistDictionary settingsOf(const PropertyTable& table) {
    PlistDictionary d;
    for (const auto& [key, slot] : table)
        if (slot.snapshot) d.set(keyText(key), toPlist(slot.value));
    return d;
}

// Unlisted units are skipped here, in fits and in the write handler alike. Entry i of "units"
// therefore means the i-th listed unit in all three, and a change to the filter or order in one
// place would misalign the settings.
PlistValue stateOf(const EmulatedObject& device) {
    PlistArray units;
    for (const auto& u : device.units) {
        if (!u->listed) continue;
        units.push_back(PlistDictionary{{"modelUID", std::string(cat::modelInfo(u->model).modelUID)},
                                        {"name", std::string(u->layout().unitName)},
                                        {"settings", settingsOf(u->properties)}});
    }
    return PlistDictionary{{"formatVersion", 1}, {"units", units}, {"system", settingsOf(device.properties)}};
}

// A state fits when its units' model UIDs, in order, are those of the listed units.
bool fits(const EmulatedObject& device, const PlistValue& state) {
    const PlistValue* units = state.get("units");
    if (!units || !units->array()) return false;
    std::vector<const EmulatedUnit*> listed;
    for (const auto& u : device.units)
        if (u->listed) listed.push_back(u.get());
    // Equal counts make the indexing below stay within the stored array.
    if (units->array()->size() != listed.size()) return false;
    for (size_t i = 0; i < listed.size(); ++i) {
        const PlistValue* uid = (*units->array())[i].get("modelUID");
        if (!uid || !uid->string() || *uid->string() != cat::modelInfo(listed[i]->model).modelUID) return false;
    }
    return true;
}

// Applies the stored settings; answers the changed addresses (local keys, with the unit byte added).
void applySettings(const PlistValue* settings, PropertyTable& table, uint32_t unitByte,
                   std::vector<AudioObjectPropertyAddress>& changed) {
    // Null is allowed, since the write handler passes on whatever it finds under "system" or
    // "settings"; nothing is changed then.
    if (!settings || !settings->dictionary()) return;
    for (const auto& [text, value] : *settings->dictionary()) {
        auto key = parseKey(text);
        if (!key) continue;
        auto it = table.find(*key);
        // Keys the table lacks, or whose slot is not part of snapshots, are passed over without
        // failing the recall, so the remaining settings still apply.
        if (it == table.end() || !it->second.snapshot) continue;
        auto v = fromPlist(it->second.value.kind(), value);
        // A value equal to the current one is not recorded, so listeners hear only of real
        // changes.
        if (!v || *v == it->second.value) continue;
        // A slot with a list of choices takes only an ID from that list; otherwise it keeps its
        // present selection.
        if (!it->second.choices.empty()) {
            bool known = false;
            for (const auto& c : it->second.choices) known = known || v->asUInt32() == c.id;
            if (!known) continue;
        }
        it->second.value = *v;
        // For example, a unitByte of 0x02000000 and local element 3 give 0x02000003. The device's
        // own settings pass 0 and keep their element.
        changed.push_back({key->selector, key->scope, unitByte | key->element});
    }
}

}  // namespace

void registerSnapshotHandlers(Emulator& emulator) {
    emulator.registerHandler(cat::kSnapshot, PropertyHandler{
        [](const PropertyRequest& r) { return r.object.kind == ObjectKind::SystemDevice && !r.unit; },
        [](PropertyRequest& r, EmulatedValue& out) {
            if (r.key.element == 1) {
                // Answers the state last written to element 1 for testing, not the current
                // settings.
                if (!r.slot) return kStatusUnknownProperty;
                out = r.slot->value;
                return kAudioHardwareNoError;
            }
            if (r.key.element != 0) return kStatusUnknownProperty;
            out = EmulatedValue::dictionary(*stateOf(r.object).dictionary());
            // A read of the state is the sign of a save.
            r.emulator.markSnapshotDirty(r.object.id, false);
            return kAudioHardwareNoError;
        },
        [](PropertyRequest& r, const EmulatedValue& in) {
            // Tested before anything is stored, so a state for other units is refused whole and
            // leaves every setting as it was.
            if (!fits(r.object, in.object())) return kStatusIllegal;
            if (r.key.element == 1) {
                // The compatibility test applies nothing.
                r.slot->value = in;
                r.emulator.notify(r.object.id, r.address);
                return kAudioHardwareNoError;
            }
            std::vector<AudioObjectPropertyAddress> changed;
            applySettings(in.object().get("system"), r.object.properties, 0, changed);
            const PlistValue* units = in.object().get("units");
            // Counts listed units only. If the second of three units is unlisted, the third takes
            // entry 1. fits has already established that the array exists and has the right
            // length.
            size_t i = 0;
            for (auto& u : r.object.units) {
                if (!u->listed) continue;
                const PlistValue* entry = units->at(i++);
                applySettings(entry ? entry->get("settings") : nullptr, u->properties, u->unitByte(), changed);
            }
            // The snapshot's own address joins the list last, and a single notice goes out after
            // all values are stored, so a listener that reads back sees the complete recalled
            // state.
            changed.push_back(r.address);
            r.emulator.notify(r.object.id, changed);
            r.emulator.markSnapshotDirty(r.object.id, false);
            return kAudioHardwareNoError;
        }});
}

}  // namespace zelmar::emulator

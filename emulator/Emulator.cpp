/*
 * Answers HAL property calls from a tree of objects and their units, and changes that tree when a
 * unit or device comes, goes or alters a setting. A call from a client takes the lock, resolves
 * its address to an object, unit, slot and handler, checks the injected faults and then reads or
 * writes through the handler or the slot. Changes made from the unit's side go to the slots
 * directly and send the notices a client would expect. The methods call one another with the lock
 * held, so the mutex has to be recursive.
 */
#include "emulator/Emulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/CustomSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/SelectionTriples.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/MeterBlock.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator {

using namespace platform;
namespace cat = catalogue;

// A request to a unit works on the unit's own settings, although its address names the parent
// device.
PropertyTable& PropertyRequest::table() { return unit ? unit->properties : object.properties; }

bool EmulatedObject::isCustom(uint32_t selector) const {
    return std::find(customSelectors.begin(), customSelectors.end(), selector) != customSelectors.end();
}

std::vector<uint32_t> EmulatedObject::listedUnitIDs() const {
    std::vector<uint32_t> ids;
    for (const auto& u : units)
        if (u->listed) ids.push_back(u->unitID);
    return ids;
}

// What one address resolves to.
struct Emulator::Resolved {
    // The address as the caller gave it, unit byte included; notices and faults use this form,
    // while the key holds the local element.
    AudioObjectPropertyAddress address;
    EmulatedObject* object = nullptr;
    EmulatedUnit* unit = nullptr;
    PropertyKey key;
    // Stays null for a property that only a handler answers. For the IDs and names of a selection
    // it points to the slot of the value selector.
    PropertySlot* slot = nullptr;
    enum class Role { Value, TripleIDs, TripleNames } role = Role::Value;
    const PropertyHandler* handler = nullptr;
    bool custom = false;
    // Filled in by getPropertyData for a name lookup, after resolve; other callers leave it empty.
    std::optional<EmulatedValue> qualifier;

    // Needs the object to be set, so it may be used only after resolve has found one.
    PropertyRequest request(Emulator& e) {
        return PropertyRequest{e, *object, unit, address, key, slot, qualifier};
    }
};

namespace {

// What an offline unit still answers: who it is, and the offline flag itself.
bool answersWhileOffline(uint32_t selector) {
    return selector == cat::kOffline || selector == cat::kUnitName || selector == cat::kModelUID ||
           selector == cat::kObjectName || selector == cat::kDeviceUID || selector == cat::kManufacturer ||
           selector == cat::kVersionInfo || selector == cat::kFirmwareUpdate;
}

bool sameFaultAddress(AudioObjectID fo, const AudioObjectPropertyAddress& fa, AudioObjectID o,
                      const AudioObjectPropertyAddress& a) {
    return fo == o && addressMatches(fa, a);
}

// A call being answered; recorded in the log with its status when it finishes.
struct LoggedCall {
    HALCallLog& log;
    HALCall call;
    // Moves the call into the log, so it is to be used once, as the last step of a path.
    OSStatus finish(OSStatus status) {
        call.status = status;
        log.record(std::move(call));
        return status;
    }
};

}  // namespace

// Makes the system object and the plug-in it owns, which notices and lookups take for granted.
// Devices are added to the same map separately.
Emulator::Emulator(DispatchQueue& queue, AudioHardware& hardware) : queue_(queue), hardware_(hardware) {
    auto system = std::make_unique<EmulatedObject>();
    system->id = kSystemObjectID;
    system->kind = ObjectKind::System;
    system->classID = cat::kClassSystemObject;
    auto plugIn = std::make_unique<EmulatedObject>();
    plugIn->id = kPlugInObjectID;
    plugIn->kind = ObjectKind::PlugIn;
    plugIn->classID = cat::kClassPlugIn;
    plugIn->ownerID = kSystemObjectID;
    objects_[kSystemObjectID] = std::move(system);
    objects_[kPlugInObjectID] = std::move(plugIn);
}

// Stops the timers given to keepTimer, so that they do not fire for an emulator that is gone.
Emulator::~Emulator() {
    for (auto& t : timers_) t->cancel();
}

void Emulator::keepTimer(TimerHandle timer) {
    std::lock_guard lock(mutex_);
    // Timers that have run out are dropped at each addition, which keeps the list short over a
    // long run.
    std::erase_if(timers_, [](const TimerHandle& t) { return !t->isValid(); });
    timers_.push_back(std::move(timer));
}

// The newest handler goes to the front and handlerFor takes the first that applies, so a later
// registration overrides an earlier one for the cases it accepts and leaves the rest to it.
void Emulator::registerHandler(uint32_t selector, PropertyHandler handler) {
    std::lock_guard lock(mutex_);
    auto& list = handlers_[selector];
    list.insert(list.begin(), std::move(handler));
}

// ---- Looking at the tree ------------------------------------------------------------------------

std::vector<AudioObjectID> Emulator::systemDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioObjectID> out;
    for (const auto& [id, o] : objects_)
        if (o->kind == ObjectKind::SystemDevice && o->present) out.push_back(id);
    return out;
}

std::vector<AudioObjectID> Emulator::otherDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioObjectID> out;
    for (const auto& [id, o] : objects_)
        if (o->kind == ObjectKind::OtherDevice && o->present) out.push_back(id);
    return out;
}

// An unknown device gives an empty list, just like a device whose units are all unplugged.
std::vector<uint32_t> Emulator::unitIDs(AudioObjectID device) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(device);
    return it == objects_.end() ? std::vector<uint32_t>{} : it->second->listedUnitIDs();
}

// Finds absent objects too; plugDevice depends on this. The lock taken here ends with the lookup,
// so a caller that uses the pointer holds the lock itself for as long as it does.
EmulatedObject* Emulator::object(AudioObjectID id) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second.get();
}

// Also finds units that are not listed, otherwise plugUnit could never bring one back.
std::shared_ptr<EmulatedUnit> Emulator::unit(uint32_t unitID) {
    std::lock_guard lock(mutex_);
    for (auto& [id, o] : objects_)
        for (auto& u : o->units)
            if (u->unitID == unitID) return u;
    return nullptr;
}

EmulatedObject* Emulator::deviceOfUnit(uint32_t unitID) {
    std::lock_guard lock(mutex_);
    auto u = unit(unitID);
    return u ? object(u->parentID) : nullptr;
}

// ---- Resolution -----------------------------------------------------------------------------------

OSStatus Emulator::resolve(AudioObjectID objectID, const AudioObjectPropertyAddress& address, Resolved& r) {
    // Takes no lock: the caller holds it. The steps go from object to unit to slot to handler, and
    // the offline check comes last, so an unknown property of an offline unit is reported as
    // unknown, not as offline.
    r.address = address;
    auto it = objects_.find(objectID);
    if (it == objects_.end() || !it->second->present) return kStatusUnknownObject;
    r.object = it->second.get();
    // A stream keeps its own present flag when its device is unplugged, so the owner's flag is
    // checked as well. Without this the streams of an absent device would still answer.
    if (r.object->kind == ObjectKind::Stream) {
        auto owner = objects_.find(r.object->ownerID);
        if (owner == objects_.end() || !owner->second->present) return kStatusUnknownObject;
    }
    r.key = {address.mSelector, address.mScope, address.mElement};
    // A nonzero top byte in the element addresses a unit of the system device. Element 0x05000003
    // looks for the listed unit with byte 0x05000000 and then uses local element 3 in that unit's
    // table.
    if (r.object->kind == ObjectKind::SystemDevice && cat::unitByte(address.mElement) != 0 &&
        address.mSelector != cat::kCustomPropertyInfoList) {
        for (auto& u : r.object->units)
            if (u->listed && u->unitByte() == cat::unitByte(address.mElement)) r.unit = u.get();
        // An unplugged unit answers like an object that does not exist, not like a missing
        // property.
        if (!r.unit) return kStatusUnknownObject;
        r.key.element = cat::localElement(address.mElement);
    }
    r.custom = r.object->isCustom(address.mSelector);
    PropertyTable& table = r.unit ? r.unit->properties : r.object->properties;
    // An exact slot wins. Failing that, the IDs or names selector of a selection is led to the
    // slot of its value selector at the same scope and element, and the role records which of the
    // two was asked for.
    if (auto s = table.find(r.key); s != table.end()) {
        r.slot = &s->second;
    } else if (auto triple = cat::tripleFor(address.mSelector); triple && address.mSelector != triple->value) {
        if (auto s2 = table.find({triple->value, r.key.scope, r.key.element}); s2 != table.end()) {
            r.slot = &s2->second;
            r.role = address.mSelector == triple->ids ? Resolved::Role::TripleIDs : Resolved::Role::TripleNames;
        }
    }
    // The handler is looked up only now because its applies test is given the unit, key and slot
    // found above.
    auto request = r.request(*this);
    r.handler = handlerFor(request);
    // Without a slot the property exists only if the handler states a kind for it. A handler
    // without a kind can only add behaviour to a stored property.
    if (!r.slot && !(r.handler && r.handler->kind) && address.mSelector != cat::kCustomPropertyInfoList)
        return kStatusUnknownProperty;
    if (r.unit && r.unit->offline && !answersWhileOffline(address.mSelector)) return kStatusUnitOffline;
    return kAudioHardwareNoError;
}

// A handler without an applies test accepts every request, so any registered before it for the
// same selector is no longer reached.
const PropertyHandler* Emulator::handlerFor(const PropertyRequest& request) const {
    auto it = handlers_.find(request.address.mSelector);
    if (it == handlers_.end()) return nullptr;
    for (const auto& h : it->second)
        if (!h.applies || h.applies(request)) return &h;
    return nullptr;
}

// The kind a write is decoded as. The role comes first, because the slot of a selection has the
// kind of its value and not that of the IDs or names; a handler's kind then goes before the stored
// one.
std::optional<ValueKind> Emulator::kindAt(const Resolved& r) const {
    if (r.role == Resolved::Role::TripleIDs) return ValueKind::UInt32List;
    if (r.role == Resolved::Role::TripleNames) return ValueKind::Text;
    if (r.address.mSelector == cat::kCustomPropertyInfoList) return ValueKind::Bytes;
    if (r.handler && r.handler->kind) return r.handler->kind;
    if (r.slot) return r.slot->value.kind();
    return std::nullopt;
}

// The IDs and names of a selection are read-only. For a value, a NotSettable fault goes before the
// handler's answer, and the handler's answer before the slot's flag.
bool Emulator::settableAt(const Resolved& r) const {
    if (r.role != Resolved::Role::Value) return false;
    if (faultFor(r.object->id, r.address, Fault::Type::NotSettable)) return false;
    if (r.handler && r.handler->settable) return *r.handler->settable;
    return r.slot && r.slot->settable;
}

std::optional<OSStatus> Emulator::faultFor(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           Fault::Type type) const {
    // The first matching fault gives the status. A second one of the same type for the same
    // address has no effect while the first is there.
    for (const auto& f : faults_)
        if (f.type == type && sameFaultAddress(f.object, f.address, object, address)) return f.status;
    return std::nullopt;
}

OSStatus Emulator::readValue(Resolved& r, EmulatedValue& out) {
    if (r.address.mSelector == cat::kCustomPropertyInfoList) {
        // Every object answers its list at any element; other makers' devices publish none.
        if (r.object->customSelectors.empty()) return kStatusUnknownProperty;
        Bytes bytes;
        bytes.reserve(r.object->customSelectors.size() * sizeof(AudioServerPlugInCustomPropertyInfo));
        for (uint32_t sel : r.object->customSelectors) {
            // A selector that the catalogue does not know still gets an entry, with "none" as both
            // data and qualifier type.
            const auto* info = cat::customSelectorInfo(sel);
            // A name-for-ID property counts as text for its data, and further down it gets a
            // property list as its qualifier type, because the ID is passed in an envelope.
            const bool text = info && (info->type == cat::ValueType::Text || info->type == cat::ValueType::NameForID);
            const bool plist = info && (info->type == cat::ValueType::Dictionary || info->type == cat::ValueType::Array);
            AudioServerPlugInCustomPropertyInfo entry{
                sel,
                text ? kAudioServerPlugInCustomPropertyDataTypeCFString
                     : (plist ? kAudioServerPlugInCustomPropertyDataTypeCFPropertyList
                              : kAudioServerPlugInCustomPropertyDataTypeNone),
                info && info->type == cat::ValueType::NameForID ? kAudioServerPlugInCustomPropertyDataTypeCFPropertyList
                                                                : kAudioServerPlugInCustomPropertyDataTypeNone};
            const auto* b = reinterpret_cast<const uint8_t*>(&entry);
            bytes.insert(bytes.end(), b, b + sizeof entry);
        }
        out = EmulatedValue::bytes(std::move(bytes));
        return kAudioHardwareNoError;
    }
    // A handler that reads takes over before the role is looked at, so it can also supply the IDs
    // or names of a selection.
    if (r.handler && r.handler->read) {
        auto request = r.request(*this);
        return r.handler->read(request, out);
    }
    if (!r.slot) return kStatusUnknownProperty;
    switch (r.role) {
    case Resolved::Role::TripleIDs: {
        std::vector<uint32_t> ids;
        for (const auto& c : r.slot->choices) ids.push_back(c.id);
        out = EmulatedValue::list(ids);
        return kAudioHardwareNoError;
    }
    case Resolved::Role::TripleNames: {
        // A name is looked up by the ID in the qualifier. No ID, or one that is not among the
        // choices, makes the request illegal rather than giving an empty name.
        auto id = r.qualifier ? r.qualifier->asUInt32() : std::nullopt;
        if (!id) return kStatusIllegal;
        for (const auto& c : r.slot->choices)
            if (c.id == *id) {
                out = EmulatedValue::text(c.name);
                return kAudioHardwareNoError;
            }
        return kStatusIllegal;
    }
    case Resolved::Role::Value: out = r.slot->value; return kAudioHardwareNoError;
    }
    return kStatusUnknownProperty;
}

// ---- The HAL calls ------------------------------------------------------------------------------

OSStatus Emulator::getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                                       UInt32 qualifierSize, const void* qualifier, UInt32* outDataSize) {
    std::lock_guard lock(mutex_);
    LoggedCall logged{log_, {HALCall::Op::GetSize, objectID, address, qualifierSize, 0, {}, {}, 0}};
    HALCall& call = logged.call;
    auto finish = [&](OSStatus status) { return logged.finish(status); };
    Resolved r;
    if (OSStatus s = resolve(objectID, address, r)) return finish(s);
    // A read fault also fails the size call, which a client usually makes before the read itself.
    if (auto f = faultFor(objectID, address, Fault::Type::FailRead)) return finish(*f);
    UInt32 size = 0;
    if (r.custom) {
        // A custom value crosses as one reference, so its size is known without reading the value.
        size = kReferenceDataSize;
    } else if (r.role == Resolved::Role::TripleNames) {
        size = kAudioValueTranslationDataSize;
    } else {
        (void)qualifier;
        // The other sizes depend on the content, so the value is read in full, through its handler
        // if it has one, only to be measured.
        EmulatedValue v;
        if (OSStatus s = readValue(r, v)) return finish(s);
        size = v.halSize();
    }
    *outDataSize = size;
    call.dataSize = size;
    return finish(kAudioHardwareNoError);
}

OSStatus Emulator::getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                                   UInt32 qualifierSize, const void* qualifier, UInt32* ioDataSize, void* outData) {
    std::lock_guard lock(mutex_);
    LoggedCall logged{log_, {HALCall::Op::Get, objectID, address, qualifierSize, *ioDataSize, {}, {}, 0}};
    HALCall& call = logged.call;
    auto finish = [&](OSStatus status) { return logged.finish(status); };
    Resolved r;
    if (OSStatus s = resolve(objectID, address, r)) return finish(s);
    if (auto f = faultFor(objectID, address, Fault::Type::FailRead)) return finish(*f);

    if (r.role == Resolved::Role::TripleNames) {
        if (r.custom) {
            // The ID comes as an envelope holding its 4 bytes, passed with qualifier size 8.
            if (qualifierSize != kReferenceDataSize || !qualifier) return finish(kStatusIllegal);
            // The qualifier is checked down to its 4 bytes before it is decoded.
            const auto* payload = envelopePayload(*static_cast<const PlistRef*>(qualifier));
            if (!payload || !payload->data() || payload->data()->size() != 4) return finish(kStatusIllegal);
            r.qualifier = EmulatedValue::u32(*fromBytes<uint32_t>(*payload->data()));
        } else {
            // A value-translation record: 4-byte ID in, a string reference out.
            if (*ioDataSize != kAudioValueTranslationDataSize || !outData) return finish(kStatusBadSize);
            auto* t = static_cast<AudioValueTranslation*>(outData);
            // The whole record is checked before either pointer in it is used: an ID of 4 bytes
            // going in, room for one reference coming out.
            if (t->mInputDataSize != 4 || !t->mInputData || t->mOutputDataSize != kReferenceDataSize || !t->mOutputData)
                return finish(kStatusBadSize);
            uint32_t id;
            // Copied rather than read through a cast, because the caller's pointer has no type and
            // may not be aligned for a 32-bit read.
            std::memcpy(&id, t->mInputData, 4);
            r.qualifier = EmulatedValue::u32(id);
            EmulatedValue name;
            if (OSStatus s = readValue(r, name)) return finish(s);
            *static_cast<PlistRef*>(t->mOutputData) = makePlistRef(name.object());
            call.reference = name.object();
            return finish(kAudioHardwareNoError);
        }
    }

    EmulatedValue v;
    if (r.custom) {
        if (*ioDataSize != kReferenceDataSize || !outData) return finish(kStatusBadSize);
        if (OSStatus s = readValue(r, v)) return finish(s);
        // Comes after the value is copied into v, since it may put the next waiting message into
        // the slot. The other way round the client would get the next message and the current one
        // would be lost. A read that failed above does not count as read.
        if (address.mSelector == cat::kDriverDialogBox && !r.unit) driverDialogRead(*this, *r.object);
        // Takes the bytes out of v, which is not used again on this path.
        PlistValue payload = std::move(v).envelopePayload();
        // The bytes are copied only for a log that keeps them (the meter blocks are read 20 times a
        // second, and a running program keeps no log).
        if (payload.data() && log_.enabled()) call.bytes = *payload.data();
        auto envelope = makeEnvelope(std::move(payload));
        if (log_.enabled()) call.reference = envelope;
        *static_cast<PlistRef*>(outData) = makePlistRef(std::move(envelope));
        return finish(kAudioHardwareNoError);
    }
    if (OSStatus s = readValue(r, v)) return finish(s);
    if (isReferenceKind(v.kind())) {
        if (*ioDataSize != kReferenceDataSize || !outData) return finish(kStatusBadSize);
        *static_cast<PlistRef*>(outData) = makePlistRef(v.object());
        call.reference = v.object();
        return finish(kAudioHardwareNoError);
    }
    const Bytes& bytes = v.rawBytes();
    size_t n;
    if (size_t fixed = fixedSize(v.kind())) {
        // A fixed-size value is never cut: a smaller buffer is refused, and a larger one is
        // accepted with the size set back to what was written.
        if (*ioDataSize < fixed) return finish(kStatusBadSize);
        n = fixed;
    } else if (size_t element = listElementSize(v.kind())) {
        // A list is cut to the whole elements that fit. Three IDs (12 bytes) read into a 10-byte
        // buffer give min(2, 3) elements, so 8 bytes.
        n = std::min<size_t>(*ioDataSize / element, bytes.size() / element) * element;
    } else {
        // Plain bytes may be cut at any point, so a short buffer gets the start of the value and
        // no error.
        n = std::min<size_t>(*ioDataSize, bytes.size());
    }
    // Nothing is copied for an empty result, in which case the caller's buffer may be null.
    if (n) std::memcpy(outData, bytes.data(), n);
    *ioDataSize = static_cast<UInt32>(n);
    call.dataSize = *ioDataSize;
    if (log_.enabled()) call.bytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(n));
    return finish(kAudioHardwareNoError);
}

OSStatus Emulator::appendBlock(AudioObjectID objectID, const AudioObjectPropertyAddress& address, Bytes& out) {
    std::lock_guard lock(mutex_);
    LoggedCall logged{log_, {HALCall::Op::Get, objectID, address, 0, kReferenceDataSize, {}, {}, 0}};
    auto finish = [&](OSStatus status) { return logged.finish(status); };
    Resolved r;
    if (OSStatus s = resolve(objectID, address, r)) return finish(s);
    if (auto f = faultFor(objectID, address, Fault::Type::FailRead)) return finish(*f);
    // Only the value of a custom selector can be appended. Plain properties, and the IDs and names
    // of selections, have to go through getPropertyData.
    if (!r.custom || r.role != Resolved::Role::Value) return finish(kAudioHardwareUnsupportedOperationError);
    if (address.mSelector == cat::kMeterData && r.unit && r.handler && r.handler->read) {
        // As the meter block's handler reads it, into the buffer.
        if (r.key.element != 0 || r.key.scope != cat::kScopeGlobal) return finish(kStatusUnknownProperty);
        // The buffer may already hold earlier blocks, so the log gets only what was added from
        // here on.
        const size_t start = out.size();
        MeterBlock::appendTo(*this, *r.object, *r.unit, out);
        if (log_.enabled()) logged.call.bytes.assign(out.begin() + static_cast<long>(start), out.end());
        return finish(kAudioHardwareNoError);
    }
    EmulatedValue v;
    if (OSStatus s = readValue(r, v)) return finish(s);
    const PlistValue payload = std::move(v).envelopePayload();
    // A text has a string payload without bytes, so it cannot be appended and is refused.
    if (!payload.data()) return finish(kAudioHardwareUnsupportedOperationError);
    out.insert(out.end(), payload.data()->begin(), payload.data()->end());
    if (log_.enabled()) logged.call.bytes = *payload.data();
    return finish(kAudioHardwareNoError);
}

// Does the lookup once, for a caller that will read the same address again and again. The device
// and unit are set only for a meter block under the conditions appendBlock has for its direct
// route, so the two tests have to stay in step. A source without a unit means that the ordinary
// call must be used.
Emulator::BlockSource Emulator::blockSource(AudioObjectID objectID, const AudioObjectPropertyAddress& address) {
    std::lock_guard lock(mutex_);
    BlockSource source{objectID, address, nullptr, nullptr};
    Resolved r;
    if (resolve(objectID, address, r) == kAudioHardwareNoError && r.custom && r.role == Resolved::Role::Value &&
        address.mSelector == cat::kMeterData && r.unit && r.handler && r.handler->read && r.key.element == 0 &&
        r.key.scope == cat::kScopeGlobal) {
        source.device = r.object;
        source.unit = r.unit;
    }
    return source;
}

OSStatus Emulator::appendBlock(const BlockSource& source, Bytes& out) {
    std::lock_guard lock(mutex_);
    // What a lookup would find again, without it: the block, as long as its unit answers as it
    // did and no call is logged or faulted; otherwise the lookup, with its answer.
    if (!source.unit || log_.enabled() || !faults_.empty() || !source.device->present || !source.unit->listed ||
        source.unit->offline)
        return appendBlock(source.object, source.address, out);
    // Appends to what the buffer holds and leaves earlier blocks alone, which the spans of
    // getPolledReferences rely on.
    MeterBlock::appendTo(*this, *source.device, *source.unit, out);
    return kAudioHardwareNoError;
}

void Emulator::getPolledReferences(AudioObjectID object, std::vector<platform::AudioReferenceRead>& reads,
                                   std::chrono::steady_clock::duration interval) {
    std::lock_guard lock(mutex_);
    // With a log kept or a fault set, a block would need a full lookup anyway, so the whole poll
    // is left to the base class.
    if (log_.enabled() || !faults_.empty()) return AudioHardwareBackend::getPolledReferences(object, reads, interval);
    Polled& polled = polled_[object];
    auto same = [](const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b) {
        return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
    };
    // The sources are kept from poll to poll and match the reads by position, so those beyond a
    // shorter list are dropped.
    if (polled.sources.size() > reads.size()) polled.sources.resize(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        // Only a new or changed address is looked up, so repeating the same list costs no lookups
        // here. A source that found no unit is kept as well: its address goes on being read by the
        // ordinary call, which still gives the right answer if the unit appears later.
        if (i == polled.sources.size()) polled.sources.push_back(blockSource(object, reads[i].address));
        else if (!same(polled.sources[i].address, reads[i].address)) polled.sources[i] = blockSource(object, reads[i].address);
    }
    // The bytes are pointed at once all are in: the buffer may move while it grows.
    polled.bytes.clear();
    polled.spans.assign(reads.size(), {0, 0});
    for (size_t i = 0; i < reads.size(); ++i) {
        auto& read = reads[i];
        // The results of the last poll are wiped first, so a read that fails now does not keep an
        // old value or a pointer into the buffer just cleared.
        read.value.reset();
        read.bytes = nullptr;
        read.size = 0;
        if (!polled.sources[i].unit) {
            // An address that is no meter block is read as one reference, which goes into the
            // read's value instead of the shared buffer.
            UInt32 size = kReferenceDataSize;
            read.status = getPropertyData(object, read.address, 0, nullptr, &size, &read.value);
            continue;
        }
        const size_t start = polled.bytes.size();
        read.status = appendBlock(polled.sources[i], polled.bytes);
        // Kept as offset and length: blocks of 100 and 60 bytes give {0, 100} and {100, 60}.
        polled.spans[i] = {start, polled.bytes.size() - start};
    }
    for (size_t i = 0; i < reads.size(); ++i) {
        if (!polled.sources[i].unit || reads[i].status != kAudioHardwareNoError) continue;
        // The pointer is good until the next poll of the same object, which clears the buffer and
        // fills it again.
        reads[i].bytes = polled.bytes.data() + polled.spans[i].first;
        reads[i].size = polled.spans[i].second;
    }
}

OSStatus Emulator::setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                                   UInt32 qualifierSize, const void* qualifier, UInt32 dataSize, const void* data) {
    std::lock_guard lock(mutex_);
    (void)qualifier;
    // The call is recorded at the single exit below with whatever status it ends with, so refused
    // writes show up in the log too.
    HALCall call{HALCall::Op::Set, objectID, address, qualifierSize, dataSize, {}, {}, 0};
    Resolved r;
    OSStatus status = resolve(objectID, address, r);
    std::optional<EmulatedValue> value;
    // The value is decoded first, and only then are the settable flag, the faults and the choices
    // checked, with the first failure deciding the status. A write of the wrong size to a
    // read-only property therefore answers with a bad size.
    if (status == kAudioHardwareNoError) {
        const auto kind = kindAt(r);
        if (r.custom) {
            // The value comes in the envelope, passed by reference with data size 8.
            if (dataSize != kReferenceDataSize || !data) {
                status = kStatusBadSize;
            } else {
                const PlistRef& ref = *static_cast<const PlistRef*>(data);
                if (ref) call.reference = *ref;
                const PlistValue* payload = envelopePayload(ref);
                if (payload && payload->data()) call.bytes = *payload->data();
                // A missing envelope is illegal, while a payload that does not fit the property's
                // kind counts as a bad size.
                if (!payload || !kind) status = kStatusIllegal;
                else if (!(value = EmulatedValue::fromEnvelopePayload(*kind, *payload))) status = kStatusBadSize;
            }
        } else if (kind && isReferenceKind(*kind)) {
            if (dataSize != kReferenceDataSize || !data) {
                status = kStatusBadSize;
            } else {
                const PlistRef& ref = *static_cast<const PlistRef*>(data);
                if (ref) call.reference = *ref;
                // The object must be of the very type the property has; a null reference fits none
                // of them.
                const bool fits = ref && (*kind == ValueKind::Text         ? ref->isString()
                                          : *kind == ValueKind::Dictionary ? ref->isDictionary()
                                                                           : ref->isArray());
                if (fits) value = EmulatedValue(*kind, *ref);
                else status = kStatusIllegal;
            }
        } else if (kind) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            // The bytes are noted before they are checked, so the log shows what a refused write
            // contained.
            call.bytes.assign(bytes, bytes + dataSize);
            const size_t fixed = fixedSize(*kind);
            const size_t element = listElementSize(*kind);
            // Unlike a read, a write of a fixed-size value must match exactly: 8 bytes for a
            // UInt32 are refused. A list needs whole elements, and no elements at all is accepted.
            if ((fixed && dataSize != fixed) || (element && dataSize % element != 0)) status = kStatusBadSize;
            else value = EmulatedValue(*kind, call.bytes);
        } else {
            status = kStatusUnknownProperty;
        }
    }
    if (status == kAudioHardwareNoError && !settableAt(r)) status = kStatusNotSettable;
    if (status == kAudioHardwareNoError) {
        // A refusal fault comes into play only for a write that is otherwise well formed and
        // settable, so it does not hide a client's own mistake.
        if (auto f = faultFor(objectID, address, Fault::Type::RefuseWrite)) status = *f;
    }
    if (status == kAudioHardwareNoError && r.slot && !r.slot->choices.empty() && r.role == Resolved::Role::Value) {
        // A selection accepts only one of its IDs.
        auto id = value->asUInt32();
        // A value that is no UInt32 gives no ID and is refused here. A slot without choices skips
        // the check and takes any value of its kind.
        const bool known = id && std::any_of(r.slot->choices.begin(), r.slot->choices.end(),
                                             [&](const Choice& c) { return c.id == *id; });
        if (!known) status = kStatusIllegal;
    }
    if (status == kAudioHardwareNoError) {
        auto request = r.request(*this);
        // With no error so far the value is always set. A handler that writes takes over
        // completely: storing, notices and the snapshot flag are then its business. Otherwise the
        // slot is stored and announced here.
        if (r.handler && r.handler->write) {
            status = r.handler->write(request, *value);
        } else if (r.slot) {
            storeAndAnnounce(request, *value);
        } else {
            status = kStatusNotSettable;
        }
    }
    call.status = status;
    log_.record(std::move(call));
    return status;
}

OSStatus Emulator::isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                                      bool* outSettable) {
    std::lock_guard lock(mutex_);
    HALCall call{HALCall::Op::IsSettable, objectID, address, 0, 0, {}, {}, 0};
    Resolved r;
    OSStatus status = resolve(objectID, address, r);
    if (status == kAudioHardwareNoError) {
        *outSettable = settableAt(r);
        // The answer is logged as one byte, 1 or 0. On a failed lookup neither the log bytes nor
        // the caller's flag is set.
        call.bytes = {static_cast<uint8_t>(*outSettable)};
    }
    call.status = status;
    log_.record(std::move(call));
    return status;
}

// True only if a call would get through, so most properties of an offline unit and all those of an
// unplugged one answer false. Nothing is logged.
bool Emulator::hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress& address) {
    std::lock_guard lock(mutex_);
    Resolved r;
    return resolve(objectID, address, r) == kAudioHardwareNoError;
}

OSStatus Emulator::dataShape(AudioObjectID objectID, const AudioObjectPropertyAddress& address, AudioDataShape* out) {
    std::lock_guard lock(mutex_);
    Resolved r;
    if (OSStatus s = resolve(objectID, address, r)) return s;
    // As the calls above decide: custom selectors in the envelope (a name-for-ID qualifier too),
    // names of standard selections through the translation record, texts, dictionaries and arrays
    // by reference, everything else as bytes.
    const auto kind = kindAt(r);
    const bool reference = kind && isReferenceKind(*kind);
    AudioDataShape shape;
    if (r.custom) {
        shape.get = shape.set = AudioDataPassing::Reference;
        shape.referenceQualifier = r.role == Resolved::Role::TripleNames;
    } else {
        shape.set = reference ? AudioDataPassing::Reference : AudioDataPassing::Bytes;
        // Only reading a name uses the translation record; a plain text or list keeps the same way
        // of passing in both directions.
        shape.get = r.role == Resolved::Role::TripleNames ? AudioDataPassing::Translation : shape.set;
    }
    *out = shape;
    return kAudioHardwareNoError;
}

OSStatus Emulator::listenerAdded(AudioObjectID objectID, const AudioObjectPropertyAddress& address) {
    std::lock_guard lock(mutex_);
    // Only the object is checked, not the property or whether the object is present, so a listener
    // can be added to an unplugged device.
    const bool known = objects_.count(objectID) != 0;
    OSStatus status = known ? kAudioHardwareNoError : kStatusUnknownObject;
    log_.record({HALCall::Op::AddListener, objectID, address, 0, 0, {}, {}, status});
    return status;
}

void Emulator::listenerRemoved(AudioObjectID objectID, const AudioObjectPropertyAddress& address) {
    log_.record({HALCall::Op::RemoveListener, objectID, address, 0, 0, {}, {}, 0});
}

// ---- Values and notices ---------------------------------------------------------------------------

void Emulator::notify(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
    hardware_.propertiesChanged(object, addresses);
}

void Emulator::storeAndAnnounce(PropertyRequest& request, const EmulatedValue& value) {
    // Does nothing without a slot, so a handler that calls this for a property it computes itself
    // stores and announces nothing.
    if (!request.slot) return;
    request.slot->value = value;
    // Every accepted write is echoed, also when the value did not change.
    notify(request.object.id, request.address);
    // The flag lies on the device, so a write to any of its units marks the whole system's
    // snapshot as changed.
    if (request.slot->snapshot) markSnapshotDirty(request.object.id, true);
}

void Emulator::markSnapshotDirty(AudioObjectID device, bool dirty) {
    std::lock_guard lock(mutex_);
    auto* d = object(device);
    if (!d) return;
    auto it = d->properties.find({cat::kSnapshotDirty, cat::kScopeGlobal, 0});
    if (it == d->properties.end()) return;
    auto v = EmulatedValue::u32(dirty ? 1 : 0);
    // Only a real change is announced, unlike an ordinary write: ten writes in a row give one
    // dirty notice, until the flag is cleared again.
    if (it->second.value == v) return;
    it->second.value = v;
    notify(device, AudioObjectPropertyAddress{cat::kSnapshotDirty, cat::kScopeGlobal, 0});
}

std::optional<EmulatedValue> Emulator::value(AudioObjectID objectID, const AudioObjectPropertyAddress& address) {
    // Reads as a client would, handlers included, but without log entries or faults, and a driver
    // message read this way stays unread. Names of a selection give nothing, because no ID is
    // passed.
    std::lock_guard lock(mutex_);
    Resolved r;
    if (resolve(objectID, address, r) != kAudioHardwareNoError) return std::nullopt;
    EmulatedValue v;
    if (readValue(r, v) != kAudioHardwareNoError) return std::nullopt;
    return v;
}

bool Emulator::changeFromUnit(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                              const EmulatedValue& value) {
    // Plays a change made on the hardware: it bypasses the settable flag, write faults, write
    // handlers and the list of choices, and leaves the snapshot flag alone. Only the kind and a
    // fixed size must match, so a Float64 cannot replace a UInt32.
    std::lock_guard lock(mutex_);
    Resolved r;
    if (resolve(objectID, address, r) != kAudioHardwareNoError || !r.slot || r.role != Resolved::Role::Value)
        return false;
    if (r.slot->value.kind() != value.kind()) return false;
    if (size_t fixed = fixedSize(value.kind()); fixed && value.rawBytes().size() != fixed) return false;
    r.slot->value = value;
    notify(objectID, address);
    return true;
}

bool Emulator::changeChannelRange(uint32_t unitID, uint32_t scope, uint32_t element, uint32_t valueSelector,
                                  double minimum, double maximum) {
    std::lock_guard lock(mutex_);
    auto u = unit(unitID);
    // Only the trim and the input gain have a range here; any other selector gives 0 and is
    // refused below.
    const uint32_t rangeSelector = valueSelector == cat::kTrim        ? cat::kTrimRange
                                   : valueSelector == cat::kInputGain ? cat::kInputGainRange
                                                                      : 0;
    // All checks come before the first change, so a refused call leaves both range and value as
    // they were. Equal ends are accepted and pin the value.
    if (!u || !rangeSelector || !std::isfinite(minimum) || !std::isfinite(maximum) || maximum < minimum) return false;
    auto range = u->properties.find({rangeSelector, scope, element});
    auto value = u->properties.find({valueSelector, scope, element});
    if (range == u->properties.end() || value == u->properties.end()) return false;
    range->second.value = EmulatedValue::range(minimum, maximum);
    // The value inside the new range: a gain stays a whole number of dB.
    if (auto f = value->second.value.asFloat64()) {
        value->second.value = EmulatedValue::f64(std::clamp(*f, minimum, maximum));
    } else if (auto g = value->second.value.asUInt32()) {
        // The ends are rounded inwards to whole numbers a UInt32 can hold. A range of -10.5 to
        // 60.7 gives 0 to 60, so a gain of 65 becomes 60. The upper end is kept at or above the
        // lower one, which std::clamp requires.
        const double lo = std::ceil(std::max(minimum, 0.0));
        const double hi = std::max(lo, std::floor(std::min(maximum, 4294967295.0)));
        value->second.value = EmulatedValue::u32(static_cast<uint32_t>(std::clamp(static_cast<double>(*g), lo, hi)));
    }
    // Range and value go out in one notice, after both are stored. The element passed in is local,
    // so the unit byte is put back for the parent device's address.
    notify(u->parentID, {{rangeSelector, scope, u->element(element)}, {valueSelector, scope, u->element(element)}});
    return true;
}

bool Emulator::setChoices(AudioObjectID objectID, const AudioObjectPropertyAddress& valueAddress,
                          std::vector<Choice> choices) {
    std::lock_guard lock(mutex_);
    Resolved r;
    if (resolve(objectID, valueAddress, r) != kAudioHardwareNoError || !r.slot) return false;
    auto triple = cat::tripleFor(valueAddress.mSelector);
    if (!triple) return false;
    // Only the list is replaced, and only its IDs and names are announced; the stored value is
    // left for the caller to change.
    r.slot->choices = std::move(choices);
    notify(objectID, {{triple->ids, valueAddress.mScope, valueAddress.mElement},
                      {triple->names, valueAddress.mScope, valueAddress.mElement}});
    return true;
}

// ---- Faults -------------------------------------------------------------------------------------

void Emulator::refuseWrites(AudioObjectID object, const AudioObjectPropertyAddress& address, OSStatus status) {
    std::lock_guard lock(mutex_);
    // The fault stays until clearFaults and applies to later calls only. It does not touch the
    // stored value or changes made from the unit's side.
    faults_.push_back({object, address, Fault::Type::RefuseWrite, status});
}

void Emulator::failReads(AudioObjectID object, const AudioObjectPropertyAddress& address, OSStatus status) {
    std::lock_guard lock(mutex_);
    // Applies to reads, size calls and block reads by clients. The emulator's own value() still
    // sees the property.
    faults_.push_back({object, address, Fault::Type::FailRead, status});
}

void Emulator::markNotSettable(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    std::lock_guard lock(mutex_);
    // Changes what isPropertySettable answers as well as the outcome of a write, whereas
    // refuseWrites leaves the property looking settable.
    faults_.push_back({object, address, Fault::Type::NotSettable, kStatusNotSettable});
}

void Emulator::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// ---- Hot-plug -----------------------------------------------------------------------------------

void Emulator::announceUnitList(EmulatedObject& device) {
    // The choices and the status text are brought up to date before the notices go out, so a
    // client that reads on the unit list notice finds them right.
    rebuildMasterChoices(device);
    updateSystemStatus(device);
    notify(device.id, AudioObjectPropertyAddress{cat::kUnitList, cat::kScopeGlobal, 0});
    // The model re-reads a unit list only in a pass that an "ownd" notice of the system starts.
    notify(kSystemObjectID, AudioObjectPropertyAddress{cat::kOwnedObjects, cat::kScopeGlobal, 0});
}

bool Emulator::unplugUnit(uint32_t unitID) {
    std::lock_guard lock(mutex_);
    auto u = unit(unitID);
    auto* device = u ? object(u->parentID) : nullptr;
    if (!u || !device || !u->listed) return false;
    // The unit stays in the device's list with its settings, so plugging it back in brings the
    // same state back.
    u->listed = false;
    // A system without listed units is gone itself. This comes before the announcement, so the
    // device is already absent when the system's notice is sent: with two units, unplugging the
    // first keeps the device and the second takes it away.
    if (device->listedUnitIDs().empty()) deviceGone(*device);
    announceUnitList(*device);
    return true;
}

bool Emulator::plugUnit(uint32_t unitID) {
    std::lock_guard lock(mutex_);
    auto u = unit(unitID);
    auto* device = u ? object(u->parentID) : nullptr;
    if (!u || !device || u->listed) return false;
    u->listed = true;
    // The device may have gone with its last unit, so the first one to return brings it back.
    device->present = true;
    announceUnitList(*device);
    return true;
}

bool Emulator::setUnitOffline(uint32_t unitID, bool offline) {
    std::lock_guard lock(mutex_);
    auto u = unit(unitID);
    if (!u) return false;
    // The flag on the unit decides what resolve lets through, and the stored property is what
    // clients read, so both are set together. The notice is sent even if the state is the same as
    // before.
    u->offline = offline;
    auto it = u->properties.find({cat::kOffline, cat::kScopeGlobal, 0});
    if (it != u->properties.end()) it->second.value = EmulatedValue::u32(offline ? 1 : 0);
    notify(u->parentID, AudioObjectPropertyAddress{cat::kOffline, cat::kScopeGlobal, u->element(0)});
    if (auto* device = object(u->parentID)) updateSystemStatus(*device);
    return true;
}

void Emulator::updateSystemStatus(EmulatedObject& device) {
    // Only the units the system lists count: an offline unit unplugged or deleted no longer does.
    bool anyOffline = false;
    // With two units offline the text stays "Unit offline" when one of them returns. No notice is
    // sent then, as the check below announces only a changed text.
    for (const auto& other : device.units) anyOffline = anyOffline || (other->listed && other->offline);
    auto status = device.properties.find({cat::kSystemStatusText, cat::kScopeGlobal, 0});
    const auto text = EmulatedValue::text(anyOffline ? "Unit offline" : "Ready");
    if (status != device.properties.end() && !(status->second.value == text)) {
        status->second.value = text;
        notify(device.id, AudioObjectPropertyAddress{cat::kSystemStatusText, cat::kScopeGlobal, 0});
    }
}

bool Emulator::unplugDevice(AudioObjectID deviceID) {
    std::lock_guard lock(mutex_);
    auto* d = object(deviceID);
    // Only devices can be unplugged; the system, the plug-in and streams are refused, as is a
    // device that is already absent.
    if (!d || !d->present || (d->kind != ObjectKind::SystemDevice && d->kind != ObjectKind::OtherDevice)) return false;
    deviceGone(*d);
    notify(kSystemObjectID, AudioObjectPropertyAddress{cat::kOwnedObjects, cat::kScopeGlobal, 0});
    return true;
}

void Emulator::deviceGone(EmulatedObject& device) {
    device.present = false;
    // A driver message belongs to the connection it was asked on: the device that comes back
    // asks nothing until the driver asks again.
    dropDriverDialogs(device);
}

bool Emulator::plugDevice(AudioObjectID deviceID) {
    std::lock_guard lock(mutex_);
    auto* d = object(deviceID);
    if (!d || d->present || (d->kind != ObjectKind::SystemDevice && d->kind != ObjectKind::OtherDevice)) return false;
    // The units keep their listed flags while the device is away, so it returns with the units it
    // had.
    d->present = true;
    notify(kSystemObjectID, AudioObjectPropertyAddress{cat::kOwnedObjects, cat::kScopeGlobal, 0});
    return true;
}

// ---- Meters -------------------------------------------------------------------------------------

void Emulator::setMeterWord(uint32_t unitID, size_t index, uint16_t word) {
    std::lock_guard lock(mutex_);
    // An unknown unit is ignored. The word stays pinned until clearMeterWords, which releases all
    // the words of the unit at once.
    if (auto u = unit(unitID)) u->meters.pinnedWords[index] = word;
}

void Emulator::clearMeterWords(uint32_t unitID) {
    std::lock_guard lock(mutex_);
    if (auto u = unit(unitID)) u->meters.pinnedWords.clear();
}

void Emulator::truncateMeterBlock(uint32_t unitID, std::optional<size_t> bytes) {
    std::lock_guard lock(mutex_);
    // No value lifts the cut and gives whole blocks again.
    if (auto u = unit(unitID)) u->meters.truncateTo = bytes;
}

void Emulator::freezeMeters(uint32_t unitID, bool frozen) {
    std::lock_guard lock(mutex_);
    if (auto u = unit(unitID)) {
        u->meters.frozen = frozen;
        // The moment is taken at each call, so freezing a unit that is already frozen moves it to
        // the present time.
        u->meters.frozenAt = clock().nowSeconds();
    }
}

}  // namespace zelmar::emulator

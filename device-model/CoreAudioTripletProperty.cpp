/*
 * Ties a chosen ID, the list of IDs and their names into one indexed choice. The chosen ID lives
 * in _currentID, which talks to Core Audio itself; the list and names are cached here and
 * refreshed together when either companion listener fires. theLock guards IDs_ and _names and is
 * not recursive, so it is released before callbacks run, as they may read this object again.
 */
#include "device-model/CoreAudioTripletProperty.h"

#include "catalogue/SelectionTriples.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

using namespace platform;

CoreAudioTripletProperty::~CoreAudioTripletProperty() { removeListener(); }

std::pair<uint32_t, uint32_t> CoreAudioTripletProperty::companions(uint32_t valueSelector) {
    for (const auto& t : catalogue::kSelectionTriples)
        if (t.value == valueSelector) return {t.ids, t.names};
    return {0, 0};
}

void CoreAudioTripletProperty::installListener() {
    _currentID = CoreAudioValueProperty<uint32_t>::make(_owner.lock(), _selector, _element, _scope);
    std::weak_ptr<CoreAudioProperty> weak = weak_from_this();
    // A strong capture would form a cycle, since this object owns _currentID and _currentID owns
    // the callback.
    _currentID->addChangeNotificationForName("default", [weak] {
        if (auto self = weak.lock()) self->notifyChangeListeners();
    });
    installStringsListener();
    installIDsListener();
}

AudioObjectPropertyListenerBlock CoreAudioTripletProperty::installCompanionListener(uint32_t selector,
                                                                                   AudioObjectID& objectID,
                                                                                   AudioObjectPropertyAddress& address) {
    auto owner = _owner.lock();
    if (!owner) return nullptr;
    // Address and object ID go into the caller's fields, because removal needs the same pair and
    // must work after the owner is gone.
    address = owner->audioObjectPropertyAddress(selector, _scope, _element);
    objectID = owner->audioObjectID();
    std::weak_ptr<CoreAudioProperty> weak = weak_from_this();
    auto block = makeListenerBlock([weak](UInt32, const AudioObjectPropertyAddress*) {
        if (auto self = weak.lock()) {
            self->updateFromHardware();
            self->notifyChangeListeners();
        }
    });
    AudioObjectAddPropertyListenerBlock(objectID, &address, &RunLoop::main(), block);
    return block;
}

void CoreAudioTripletProperty::installStringsListener() {
    stringsPropertyChangedBlock = installCompanionListener(companions(_selector).second, stringsObjectID, stringsListenerAddress);
}

void CoreAudioTripletProperty::installIDsListener() {
    idsPropertyChangedBlock = installCompanionListener(companions(_selector).first, idsObjectID, idsListenerAddress);
}

// The blocks are set to null at the end, so a second call skips them. A block is also null when
// the owner was already gone at installation.
void CoreAudioTripletProperty::removeListener() {
    if (_currentID) _currentID->removeChangeNotificationsForName("default");
    if (stringsPropertyChangedBlock)
        AudioObjectRemovePropertyListenerBlock(stringsObjectID, &stringsListenerAddress, &RunLoop::main(),
                                               stringsPropertyChangedBlock);
    if (idsPropertyChangedBlock)
        AudioObjectRemovePropertyListenerBlock(idsObjectID, &idsListenerAddress, &RunLoop::main(), idsPropertyChangedBlock);
    stringsPropertyChangedBlock = nullptr;
    idsPropertyChangedBlock = nullptr;
}

void CoreAudioTripletProperty::updateArrayFromHardware() {
    auto owner = _owner.lock();
    if (!owner) {
        IDs_ = std::nullopt;
        return;
    }
    auto [status, array] = owner->getArray<uint32_t>(companions(_selector).first, _element, _scope);
    if (status != 0 || !array) {
        IDs_ = std::nullopt;
        return;
    }
    if (IDs_ != array) IDs_ = std::move(array);
}

// Adds and renames entries but drops none while a list exists. IDs that left the list stay in the
// map unseen, because flatNames walks IDs_: with names for 7 and 9 and a list of just 9, it
// returns one name.
void CoreAudioTripletProperty::updateNamesFromHardware() {
    if (!IDs_) {
        _names = std::nullopt;
        return;
    }
    if (IDs_->empty()) return;
    auto owner = _owner.lock();
    const uint32_t namesSelector = companions(_selector).second;
    for (uint32_t id : *IDs_) {
        if (!_names) _names.emplace();
        std::string name;
        // A name that cannot be read becomes an empty text, so the ID still has an entry.
        if (owner) name = owner->getStringForID(namesSelector, id, 0, nullptr, _element, _scope).value_or("");
        auto it = _names->find(id);
        if (it == _names->end() || it->second != name) (*_names)[id] = name;
    }
}

// The list comes first because names are asked for the IDs in it. The chosen ID is left out;
// _currentID re-reads itself.
void CoreAudioTripletProperty::updateFromHardware() {
    std::lock_guard lock(theLock);
    updateArrayFromHardware();
    updateNamesFromHardware();
}

std::optional<std::vector<uint32_t>> CoreAudioTripletProperty::ids() const {
    std::lock_guard lock(theLock);
    return IDs_;
}

// The position of the current ID in the list: with IDs 7 and 9 and a current ID of 9 the answer is
// 1. An ID missing from the list has no index.
std::optional<int> CoreAudioTripletProperty::selectedIndex() const {
    std::lock_guard lock(theLock);
    if (!IDs_) return std::nullopt;
    const auto& current = _currentID->value();
    if (!current) return std::nullopt;
    for (size_t i = 0; i < IDs_->size(); ++i)
        if ((*IDs_)[i] == *current) return static_cast<int>(i);
    return std::nullopt;
}

void CoreAudioTripletProperty::setSelectedIndex(std::optional<int> index) {
    bool notify = false;
    {
        std::lock_guard lock(theLock);
        if (!index || !IDs_ || *index < 0 || static_cast<size_t>(*index) >= IDs_->size()) return;
        const uint32_t id = (*IDs_)[static_cast<size_t>(*index)];
        if (_currentID->changeComingFromHAL()) {
            // A change from the plug-in in progress: store now, run the callbacks once the lock is
            // released, so a callback that reads this object cannot deadlock.
            notify = _currentID->storeFromHAL(id);
        } else {
            // With the flag clear, setValue writes to Core Audio and runs no callbacks itself, so
            // it can be called under theLock.
            _currentID->setValue(id);
        }
    }
    if (notify) _currentID->notifyChangeListeners();
}

std::optional<std::vector<std::string>> CoreAudioTripletProperty::flatNames() const {
    std::lock_guard lock(theLock);
    if (!IDs_) return std::nullopt;
    std::vector<std::string> out;
    // Gives one text per ID, empty where no name is known, so positions here match those of
    // selectedIndex for the same list.
    for (uint32_t id : *IDs_) {
        std::string name;
        if (_names)
            if (auto it = _names->find(id); it != _names->end()) name = it->second;
        out.push_back(name);
    }
    return out;
}

std::optional<std::vector<std::string>> CoreAudioTripletProperty::selections() const { return flatNames(); }

}  // namespace zelmar

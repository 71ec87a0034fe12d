#pragma once

#include <mutex>

#include "device-model/CoreAudioValueProperty.h"

namespace zelmar {

// A setting chosen from a list the plug-in publishes: the value selector (the chosen ID), the IDs
// selector (the list) and the names selector (the name of one ID), paired by the catalogue. The
// value is watched through an inner value property, the list and the names through listeners of
// their own; any of the three changing runs this object's callbacks. Callbacks never run while
// theLock is held.
class CoreAudioTripletProperty : public CoreAudioProperty, public TripletPropertyProtocol {
public:
    static std::shared_ptr<CoreAudioTripletProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                          std::optional<uint32_t> el = std::nullopt,
                                                          std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioTripletProperty>(owner, sel, el, scope);
    }
    ~CoreAudioTripletProperty() override;

    // The IDs and names selectors of a value selector; 0 and 0 for one outside the table.
    static std::pair<uint32_t, uint32_t> companions(uint32_t valueSelector);

    std::optional<int> selectedIndex() const override;
    void setSelectedIndex(std::optional<int> index);
    std::optional<std::vector<std::string>> selections() const override;
    std::optional<std::vector<uint32_t>> ids() const;

    void updateFromHardware() override;
    void installListener() override;
    void removeListener() override;
    void installIDsListener();
    void installStringsListener();
    // Refresh IDs_ / _names; the caller holds theLock.
    void updateArrayFromHardware();
    void updateNamesFromHardware();

    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& currentID() const { return _currentID; }

protected:
    friend class CoreAudioProperty;
    using CoreAudioProperty::CoreAudioProperty;
    void start() override {
        installListener();
        updateFromHardware();
    }
    // The flat names of the list, taken under the lock.
    std::optional<std::vector<std::string>> flatNames() const;
    platform::AudioObjectPropertyListenerBlock installCompanionListener(uint32_t selector, AudioObjectID& objectID,
                                                                         AudioObjectPropertyAddress& address);

    mutable std::mutex theLock;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> _currentID;
    std::optional<std::map<uint32_t, std::string>> _names;
    std::optional<std::vector<uint32_t>> IDs_;
    platform::AudioObjectPropertyListenerBlock stringsPropertyChangedBlock;
    AudioObjectPropertyAddress stringsListenerAddress;
    AudioObjectID stringsObjectID = 0;
    platform::AudioObjectPropertyListenerBlock idsPropertyChangedBlock;
    AudioObjectPropertyAddress idsListenerAddress;
    AudioObjectID idsObjectID = 0;
};

}  // namespace zelmar

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device-model/AudioObject.h"
#include "device-model/PropertyProtocols.h"
#include "platform/runloop/Timer.h"

namespace zelmar {

// One Core Audio property (selector, scope, element) of one model object, with a listener that
// re-reads the value when the plug-in reports a change and named callbacks that run after it.
// The owner is held weakly. Property objects are made through their class's make(), which
// installs the listener and makes the first read once the object is shared.
class CoreAudioProperty : public virtual PropertyChangeNotificationProtocol,
                          public std::enable_shared_from_this<CoreAudioProperty> {
public:
    CoreAudioProperty(const std::shared_ptr<AudioObject>& owner, uint32_t sel, std::optional<uint32_t> el,
                      std::optional<uint32_t> scope);
    ~CoreAudioProperty() override;
    CoreAudioProperty(const CoreAudioProperty&) = delete;
    CoreAudioProperty& operator=(const CoreAudioProperty&) = delete;

    void notifyChangeListeners();
    // Moves on whenever the value a value property (a Boolean one included) holds changes,
    // anywhere in the model: what is worked out from such values holds while it stands still.
    static uint64_t valueGeneration();
    virtual void updateFromHardware() {}
    virtual void installListener();
    virtual void removeListener();

    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override;
    // Drops every callback stored under the name.
    virtual void removeChangeNotificationsForName(const std::string& name);
    // Registers under "FacetControl" the grouped form of `notification` for `key`.
    void addGroupedChangeNotification(int64_t key, ChangeCallback notification);
    // A callback that collects every call for `key` within one second into one notification.
    static ChangeCallback groupedNotification(int64_t key, ChangeCallback notification);
    // Keys of grouped notifications that are waiting for their timer.
    static const std::vector<int64_t>& notificationsBeingCalled();

    // One-shot and repeating timers on the current (main) run loop, in the common modes.
    static platform::TimerHandle schedule(double delay, std::function<void(const platform::TimerHandle&)> handler);
    static platform::TimerHandle scheduleRepeating(double repeatInterval,
                                                   std::function<void(const platform::TimerHandle&)> handler);

    // The registered callbacks by name.
    const std::map<std::string, std::vector<ChangeCallback>>& changeListeners() const { return _changeListeners; }
    // Drops the callbacks whose owners are gone, in place.
    void dropCallbacksOfGoneOwners() { zelmar::dropCallbacksOfGoneOwners(_changeListeners); }

    std::shared_ptr<AudioObject> owner() const { return _owner.lock(); }
    uint32_t selector() const { return _selector; }
    std::optional<uint32_t> element() const { return _element; }
    std::optional<uint32_t> scope() const { return _scope; }
    bool changeComingFromHAL() const { return _changeComingFromHAL; }

protected:
    static void valueChanged();
    // Runs installListener and the class's first read; called by make().
    virtual void start() { installListener(); }
    template <typename P, typename... A>
    static std::shared_ptr<P> makeStarted(A&&... args) {
        auto p = std::shared_ptr<P>(new P(std::forward<A>(args)...));
        p->start();
        return p;
    }
    // The listener block's work: re-read with the flag set.
    void changeNoticeArrived();

    std::weak_ptr<AudioObject> _owner;
    uint32_t _selector;
    std::optional<uint32_t> _element;
    std::optional<uint32_t> _scope;
    bool _changeComingFromHAL = false;
    std::map<std::string, std::vector<ChangeCallback>> _changeListeners;
    platform::AudioObjectPropertyListenerBlock propertyChangedBlock;
    AudioObjectPropertyAddress listenerAddress;
    AudioObjectID theObjectID = 0;
};

}  // namespace zelmar

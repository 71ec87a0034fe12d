/*
 * Shared machinery of the properties: it listens at a device address, has the subclass read the
 * value again when a notice arrives, and runs the callbacks registered under names. Listener
 * blocks and timers are all put on the main run loop, and the callback maps and pending keys have
 * no lock, so they depend on being used from one thread. Blocks hold the property weakly and do
 * not keep it alive.
 */
#include "device-model/CoreAudioProperty.h"

#include <algorithm>
#include <atomic>

#include "platform/runloop/RunLoop.h"

namespace zelmar {

using namespace platform;

namespace {
// Keys of grouped notifications whose timer has not finished, in one list shared by all
// properties.
std::vector<int64_t>& pendingKeys() {
    static std::vector<int64_t> keys;
    return keys;
}

std::atomic<uint64_t> valueGenerationNow{1};
}  // namespace

uint64_t CoreAudioProperty::valueGeneration() { return valueGenerationNow.load(std::memory_order_relaxed); }

// Steps one process-wide counter: a reader that kept an earlier valueGeneration() can tell that
// something changed, but not what. Relaxed order covers the counter alone and orders no other
// data.
void CoreAudioProperty::valueChanged() { valueGenerationNow.fetch_add(1, std::memory_order_relaxed); }

void dropCallbacksOfGoneOwners(ChangeListenerMap& listeners) {
    for (auto it = listeners.begin(); it != listeners.end();) {
        std::erase_if(it->second, [](const ChangeCallback& c) { return c.ownerGone(); });
        // Takes the iterator from erase(), since the erased one is no longer valid, and leaves no
        // name with an empty list.
        it = it->second.empty() ? listeners.erase(it) : std::next(it);
    }
}

void addChangeCallback(ChangeListenerMap& listeners, const std::string& name, ChangeCallback callback) {
    // Cleaning at each registration keeps the map from growing when short-lived owners come and
    // go.
    dropCallbacksOfGoneOwners(listeners);
    listeners[name].push_back(std::move(callback));
}

size_t changeCallbackCount(const ChangeListenerMap& listeners) {
    size_t n = 0;
    for (const auto& [name, callbacks] : listeners) n += callbacks.size();
    return n;
}

CoreAudioProperty::CoreAudioProperty(const std::shared_ptr<AudioObject>& owner, uint32_t sel, std::optional<uint32_t> el,
                                     std::optional<uint32_t> scope)
    : _owner(owner), _selector(sel), _element(el), _scope(scope) {}

// Works from the stored id and address, because the owner may already be gone. A virtual call made
// here would not reach a subclass's removeListener().
CoreAudioProperty::~CoreAudioProperty() {
    // The base's own listener; composite classes remove theirs in their own destructors.
    if (propertyChangedBlock)
        AudioObjectRemovePropertyListenerBlock(theObjectID, &listenerAddress, &RunLoop::main(), propertyChangedBlock);
}

void CoreAudioProperty::installListener() {
    auto owner = _owner.lock();
    if (!owner) return;
    listenerAddress = owner->audioObjectPropertyAddress(_selector, _scope, _element);
    theObjectID = owner->audioObjectID();
    std::weak_ptr<CoreAudioProperty> weak = weak_from_this();
    propertyChangedBlock = makeListenerBlock([weak](UInt32, const AudioObjectPropertyAddress*) {
        if (auto self = weak.lock()) self->changeNoticeArrived();
    });
    AudioObjectAddPropertyListenerBlock(theObjectID, &listenerAddress, &RunLoop::main(), propertyChangedBlock);
}

void CoreAudioProperty::removeListener() {
    if (!propertyChangedBlock) return;
    AudioObjectRemovePropertyListenerBlock(theObjectID, &listenerAddress, &RunLoop::main(), propertyChangedBlock);
    // Clearing the block makes a second call do nothing and keeps the destructor from removing the
    // listener again.
    propertyChangedBlock = nullptr;
}

void CoreAudioProperty::changeNoticeArrived() {
    // The flag must be up during the whole update, so that setters take the value as news from the
    // device and do not write it back.
    _changeComingFromHAL = true;
    updateFromHardware();
    _changeComingFromHAL = false;
}

void CoreAudioProperty::notifyChangeListeners() {
    // The callbacks registered when the pass starts; a callback may add more or drop this object.
    auto keepAlive = shared_from_this();
    dropCallbacksOfGoneOwners();
    // Iterates over a copy, since a callback that registers or removes others would change the map
    // under the loop. A callback removed by name during the pass is still in the copy.
    const auto listeners = _changeListeners;
    for (const auto& [name, callbacks] : listeners)
        for (const auto& callback : callbacks)
            if (callback) callback();
}

void CoreAudioProperty::addChangeNotificationForName(const std::string& name, ChangeCallback notification) {
    addChangeCallback(_changeListeners, name, std::move(notification));
}

void CoreAudioProperty::removeChangeNotificationsForName(const std::string& name) { _changeListeners.erase(name); }

void CoreAudioProperty::addGroupedChangeNotification(int64_t key, ChangeCallback notification) {
    addChangeNotificationForName("FacetControl", groupedNotification(key, std::move(notification)));
}

const std::vector<int64_t>& CoreAudioProperty::notificationsBeingCalled() { return pendingKeys(); }

ChangeCallback CoreAudioProperty::groupedNotification(int64_t key, ChangeCallback notification) {
    // The first report for a key starts a one-second timer and later ones are dropped until it has
    // run: reports at 0, 0.3 and 0.9 s give one call at about 1 s. The key alone decides, so of
    // different callbacks sharing a key only the first to report runs.
    return notification.withSameOwner([key, notification] {
        auto& keys = pendingKeys();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
        keys.push_back(key);
        schedule(1.0, [key, notification](const TimerHandle&) {
            if (notification) notification();
            // The key is freed after the callback, so reports the callback itself raises under
            // this key start no new timer.
            auto& pending = pendingKeys();
            if (auto it = std::find(pending.begin(), pending.end(), key); it != pending.end()) pending.erase(it);
        });
    });
}

TimerHandle CoreAudioProperty::schedule(double delay, std::function<void(const TimerHandle&)> handler) {
    // The handler receives its own timer, which exists only once addTimer() has returned, so the
    // holder is filled afterwards. It is weak because a timer holding a strong reference to itself
    // through its handler would never be freed.
    auto holder = std::make_shared<std::weak_ptr<Timer>>();
    auto timer = RunLoop::main().addTimer(seconds(delay), false, [holder, handler = std::move(handler)] {
        if (handler) handler(holder->lock());
    }, TimerModes::Common);
    *holder = timer;
    return timer;
}

TimerHandle CoreAudioProperty::scheduleRepeating(double repeatInterval, std::function<void(const TimerHandle&)> handler) {
    auto holder = std::make_shared<std::weak_ptr<Timer>>();
    auto timer = RunLoop::main().addTimer(seconds(repeatInterval), true, [holder, handler = std::move(handler)] {
        if (handler) handler(holder->lock());
    }, TimerModes::Common);
    *holder = timer;
    return timer;
}

}  // namespace zelmar

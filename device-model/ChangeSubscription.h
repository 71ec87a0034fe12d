#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioProperty.h"
#include "device-model/PropertyProtocols.h"

namespace zelmar {

// Drops the callbacks of gone owners from a model object now, in place: a Boolean property keeps
// them in its number property; any other object that keeps callbacks drops them itself
// (dropCallbacksOfGoneOwners(), which every Core Audio property has).
template <typename T>
void dropCallbacksOfGoneOwnersNow(T& target) {
    if constexpr (std::is_polymorphic_v<T>) {
        if (auto* flag = dynamic_cast<CoreAudioBoolProperty*>(&target)) {
            if (auto number = flag->theUInt32Property()) number->dropCallbacksOfGoneOwners();
            return;
        }
    }
    if constexpr (requires { target.dropCallbacksOfGoneOwners(); }) {
        target.dropCallbacksOfGoneOwners();
    } else if constexpr (std::is_polymorphic_v<T>) {
        if (auto* property = dynamic_cast<CoreAudioProperty*>(&target)) property->dropCallbacksOfGoneOwners();
    }
}

// One callback registered with one model object for as long as this token lives. The token owns
// the callback: once the token goes (or reset()), the callback never runs again and is removed
// from the object (at once where the object allows, see above). The object is held weakly.
// Move-only.
class ChangeSubscription {
public:
    ChangeSubscription() = default;
    template <typename T>
    ChangeSubscription(const std::shared_ptr<T>& target, const std::string& name, std::function<void()> callback)
        : ChangeSubscription(target, [&name](T& t, ChangeCallback c) { t.addChangeNotificationForName(name, std::move(c)); },
                             std::move(callback)) {}
    // Registers through `add(target, owned callback)`: for an object whose registrations go by
    // another method (a monitor's mute), or a callback the object gets wrapped (grouped).
    template <typename T, typename Add>
        requires std::is_invocable_v<Add&, T&, ChangeCallback>
    ChangeSubscription(const std::shared_ptr<T>& target, Add add, std::function<void()> callback) {
        if (!target) return;
        token_ = std::make_shared<char>();
        add(*target, ChangeCallback(std::weak_ptr<const void>(token_), std::move(callback)));
        target_ = target;
        std::weak_ptr<T> weak = target;
        drop_ = [weak] {
            if (auto t = weak.lock()) dropCallbacksOfGoneOwnersNow(*t);
        };
    }
    ~ChangeSubscription() { reset(); }
    ChangeSubscription(ChangeSubscription&& other) noexcept = default;
    ChangeSubscription& operator=(ChangeSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            token_ = std::move(other.token_);
            drop_ = std::move(other.drop_);
            target_ = std::move(other.target_);
        }
        return *this;
    }
    ChangeSubscription(const ChangeSubscription&) = delete;
    ChangeSubscription& operator=(const ChangeSubscription&) = delete;

    void reset() {
        if (!token_) return;
        // The token goes first: from here on the callback is inert wherever it still sits.
        token_.reset();
        auto drop = std::move(drop_);
        drop_ = nullptr;
        if (drop) drop();
    }
    bool active() const { return token_ != nullptr; }
    // The object is gone, and the callback with it: nothing is left to end.
    bool targetGone() const { return target_.expired(); }

private:
    std::shared_ptr<char> token_;
    std::function<void()> drop_;
    std::weak_ptr<const void> target_;
};

// The registrations of one view (or of one filling of it), or of one long-lived object: each ends
// when the list goes, or all at clear(). Registrations with a missing object are skipped; those
// whose object has gone since are let go of at the next add(), so a list that only ever grows (an
// object that registers again on every device report) keeps nothing for the devices that went.
class ChangeSubscriptions {
public:
    // `how` is the listener name, or a callable that registers (object, owned callback).
    template <typename T, typename How>
    void add(const std::shared_ptr<T>& target, How&& how, std::function<void()> callback) {
        if (!target) return;
        std::erase_if(list_, [](const ChangeSubscription& s) { return s.targetGone(); });
        list_.emplace_back(target, std::forward<How>(how), std::move(callback));
    }
    // Through one of the object's registration methods that take a listener name (a monitor's
    // mute list, say): add(monitor, &MonitorControl::addChangeNotificationMute, "FacetControl", f).
    template <typename T, typename U>
        requires std::is_base_of_v<U, T>
    void add(const std::shared_ptr<T>& target, void (U::*method)(const std::string&, ChangeCallback),
             const std::string& name, std::function<void()> callback) {
        add(target, [method, &name](T& t, ChangeCallback c) { (t.*method)(name, std::move(c)); }, std::move(callback));
    }
    // Under "FacetControl", in the grouped form for `key` (CoreAudioProperty::groupedNotification):
    // the reports of many objects within one second run the callback once.
    template <typename T>
    void addGrouped(const std::shared_ptr<T>& target, int64_t key, std::function<void()> callback) {
        add(target,
            [key](T& t, ChangeCallback c) {
                t.addChangeNotificationForName("FacetControl", CoreAudioProperty::groupedNotification(key, std::move(c)));
            },
            std::move(callback));
    }
    void clear() { list_.clear(); }
    size_t size() const { return list_.size(); }

private:
    std::vector<ChangeSubscription> list_;
};

}  // namespace zelmar

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioProperty.h"
#include "device-model/PropertyProtocols.h"

namespace zelmar {

// Drops the callbacks of gone owners from a model object now, where the object lets its
// callbacks be read and replaced (every Core Audio property; a Boolean property keeps them in its
// number property). Other objects drop them at their next registration or notification.
template <typename T>
void dropCallbacksOfGoneOwnersNow(T& target) {
    if constexpr (std::is_polymorphic_v<T>) {
        CoreAudioProperty* property = nullptr;
        if (auto* flag = dynamic_cast<CoreAudioBoolProperty*>(&target)) property = flag->theUInt32Property().get();
        else property = dynamic_cast<CoreAudioProperty*>(&target);
        if (!property) return;
        auto listeners = property->changeListeners();
        dropCallbacksOfGoneOwners(listeners);
        property->replaceChangeListeners(std::move(listeners));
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
    ChangeSubscription(const std::shared_ptr<T>& target, const std::string& name, std::function<void()> callback) {
        if (!target) return;
        token_ = std::make_shared<char>();
        target->addChangeNotificationForName(name, ChangeCallback(std::weak_ptr<const void>(token_), std::move(callback)));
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

private:
    std::shared_ptr<char> token_;
    std::function<void()> drop_;
};

}  // namespace zelmar

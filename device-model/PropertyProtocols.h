#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zelmar {

// A callback run after a setting changed. One made with an owner runs only while its owner lives,
// and wherever it is registered it is dropped once the owner is gone: views and the helper's
// session objects register through ChangeSubscriptions (device-model/ChangeSubscription.h), whose
// tokens own their callbacks, so that they go when the registrations go and a view filled again
// for the same settings replaces what the old filling registered instead of adding to it. One made
// without an owner stays as long as the object it is registered with (the model's own wiring).
class ChangeCallback {
public:
    ChangeCallback() = default;
    ChangeCallback(std::nullptr_t) {}
    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, ChangeCallback> && std::is_invocable_v<F&>)
    ChangeCallback(F f) : run_(std::move(f)) {}
    template <typename F>
        requires std::is_invocable_v<F&>
    ChangeCallback(std::weak_ptr<const void> owner, F f)
        : run_(std::move(f)), owner_(std::move(owner)), owned_(true) {}

    void operator()() const {
        if (run_ && !ownerGone()) run_();
    }
    explicit operator bool() const { return static_cast<bool>(run_); }
    // Another callback with the same owner (a wrapper of this one, say).
    template <typename F>
    ChangeCallback withSameOwner(F f) const {
        ChangeCallback c = *this;
        c.run_ = std::move(f);
        return c;
    }
    bool ownerGone() const { return owned_ && owner_.expired(); }

private:
    std::function<void()> run_;
    std::weak_ptr<const void> owner_;
    bool owned_ = false;
};

// Callbacks by the name of the party that registered them.
using ChangeListenerMap = std::map<std::string, std::vector<ChangeCallback>>;

// Drops every callback whose owner is gone, and the names left without callbacks.
void dropCallbacksOfGoneOwners(ChangeListenerMap& listeners);
// Adds a callback under a name, after dropping the callbacks whose owners are gone.
void addChangeCallback(ChangeListenerMap& listeners, const std::string& name, ChangeCallback callback);
// How many callbacks the map holds (those of gone owners not yet dropped included).
size_t changeCallbackCount(const ChangeListenerMap& listeners);

// Anything whose changes can be followed by named callbacks.
class PropertyChangeNotificationProtocol {
public:
    virtual ~PropertyChangeNotificationProtocol() = default;
    virtual void addChangeNotificationForName(const std::string& name, ChangeCallback notification) = 0;
};

// A Boolean setting.
class BoolPropertyProtocol : public virtual PropertyChangeNotificationProtocol {
public:
    virtual std::optional<bool> value() const = 0;
    virtual void setValue(std::optional<bool> value) = 0;
};

// A continuous setting: its physical value and its position from 0 to 1.
class SliderPropertyProtocol : public virtual PropertyChangeNotificationProtocol {
public:
    virtual std::optional<double> normalizedValue() const = 0;
    virtual void setNormalizedValue(std::optional<double> position) = 0;
    virtual std::optional<double> value() const = 0;
    virtual void setValue(std::optional<double> value) = 0;
};

// A choice from a list, as a pop-up menu shows it.
class TripletPropertyProtocol {
public:
    virtual ~TripletPropertyProtocol() = default;
    virtual std::optional<std::vector<std::string>> selections() const = 0;
    virtual std::optional<int> selectedIndex() const = 0;
};

}  // namespace zelmar

#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device-model/ChangeSubscription.h"

namespace zelmar {

// The model object a bound value belongs to: what its binding registers with, so that the control
// shows the value again whenever the object reports a change. Empty for a value read through an
// owner whose registrations go another way (the binding's owner follows those itself).
struct BoundModel {
    const void* identity = nullptr;
    std::function<ChangeSubscription(std::function<void()>)> subscribe;

    // An object that takes registrations by name; any other has no model of its own here. The
    // registration goes under `listener` (a value the remote's views follow as the remote manager
    // does, "hidRemoteManager").
    template <typename T>
    static BoundModel of(const std::shared_ptr<T>& model, std::string listener = "FacetControl") {
        if constexpr (requires(T& t, ChangeCallback c) { t.addChangeNotificationForName(std::string(), std::move(c)); }) {
            if (!model) return {};
            std::weak_ptr<T> weak = model;
            return {model.get(), [weak, listener = std::move(listener)](std::function<void()> changed) {
                        return ChangeSubscription(weak.lock(), listener, std::move(changed));
                    }};
        } else {
            return {};
        }
    }
};

// The registrations of one binding, each ending with it; an object is registered with once.
class BindingFollows {
public:
    void add(const BoundModel& model, std::function<void()> changed) {
        if (!model.subscribe || std::find(identities_.begin(), identities_.end(), model.identity) != identities_.end()) return;
        identities_.push_back(model.identity);
        list_.push_back(model.subscribe(std::move(changed)));
    }
    // A registration through `add(target, owned callback)` (a monitor's mute).
    template <typename T, typename Add>
    void add(const std::shared_ptr<T>& target, Add&& how, std::function<void()> changed) {
        if (target) list_.emplace_back(target, std::forward<Add>(how), std::move(changed));
    }
    size_t size() const { return list_.size(); }

private:
    std::vector<const void*> identities_;
    std::vector<ChangeSubscription> list_;
};

// The one door every action of a bound control goes through: the model's rule for whether the
// user may change the value now (`enabledWhen`, BindingOptions.h). A binding asks it first in each
// action it takes up, whatever the gesture; a step that reaches the values of many controls at
// once (Option-Command-click) asks it of each control through userMayChange().
class BindingGate {
public:
    virtual ~BindingGate() = default;
    BindingGate() = default;
    BindingGate(const BindingGate&) = delete;
    BindingGate& operator=(const BindingGate&) = delete;

    // Whether the rule lets the user change the value now; a binding without a rule always does.
    bool admits() const { return !enabledWhen_ || enabledWhen_(); }
    // The model object the bound value belongs to now (BoundModel::identity); null for none.
    const void* boundIdentity() const { return identity_ ? identity_() : nullptr; }

protected:
    // Gives the binding its rule and, where it has one, makes it known to userMayChange() for as
    // long as the binding lives.
    void gate(std::function<bool()> rule, std::function<const void*()> identity, std::weak_ptr<const BindingGate> self);

private:
    std::function<bool()> enabledWhen_;
    std::function<const void*()> identity_;
};

// Whether the user may change the model value of `identity` (BoundModel::identity) now, as the
// rules of the live bindings of it say: false while one of them says no (its control is greyed),
// true for a value no rule holds.
bool userMayChange(const void* identity);

// What a step over many values asks of each before it writes it (userMayChange, or a test's own).
using ChangeAllowed = std::function<bool(const void* identity)>;

// What the bindings share: the model objects they follow, each registration ending with the
// binding, and the gate of the user's actions. `Binding` shows the model's value again through its
// show().
template <typename Binding>
class FollowingBinding : public BindingGate, public std::enable_shared_from_this<Binding> {
public:
    // Shows the model's value again whenever `model` reports a change, for as long as the binding
    // lives (bind() follows the object its source names when bound; an object already followed is
    // not registered with again).
    template <typename T>
    void follow(const std::shared_ptr<T>& model) {
        follows_.add(BoundModel::of(model), showAgain());
    }
    // The same through `add(model, owned callback)`, for an object whose registrations go by
    // another method (a monitor's mute).
    template <typename T, typename Add>
    void follow(const std::shared_ptr<T>& model, Add&& how) {
        follows_.add(model, std::forward<Add>(how), showAgain());
    }
    size_t subscriptionCount() const { return follows_.size(); }

    // Runs `dependent` after every later show of the value, the binding's own and those after a
    // write (see BindingOptions.h, `afterShow`): what else depends on the value (a row's
    // visibility, a caption, a tooltip, the layout) follows it through its binding, never through
    // a registration of its own, so that the control has been set when the dependent runs.
    void afterShow(std::function<void()> dependent) { dependents_.push_back(std::move(dependent)); }

protected:
    // Gives the binding its rule (`enabledWhen`) and the bound value's identity (`Source`'s model).
    template <typename Source>
    void gate(std::function<bool()> rule, const Source& source) {
        BindingGate::gate(std::move(rule), [source] { return source().model.identity; },
                          std::weak_ptr<const BindingGate>(std::static_pointer_cast<const BindingGate>(
                              std::static_pointer_cast<const Binding>(this->shared_from_this()))));
    }
    // Ends every show(), whatever it showed.
    void shown() const {
        for (const auto& dependent : dependents_) dependent();
    }
    // The callback of a registration: show() while the binding lives.
    std::function<void()> showAgain() {
        return [weak = this->weak_from_this()] {
            if (auto b = weak.lock()) b->show();
        };
    }
    BindingFollows follows_;

private:
    std::vector<std::function<void()>> dependents_;
};

}  // namespace zelmar

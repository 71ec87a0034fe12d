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

// What the three bindings share: the model objects they follow, each registration ending with the
// binding. `Binding` shows the model's value again through its show().
template <typename Binding>
class FollowingBinding : public std::enable_shared_from_this<Binding> {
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

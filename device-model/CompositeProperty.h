#pragma once

#include "device-model/CoreAudioValueProperty.h"

namespace zelmar {

// Base of the properties built from inner value properties: the inner ones own the Core Audio
// listeners; this object forwards their changes to its own callbacks under the name "default".
class CompositeProperty : public CoreAudioProperty {
public:
    ~CompositeProperty() override { detachInner(); }
    void removeListener() override { detachInner(); }

protected:
    using CoreAudioProperty::CoreAudioProperty;
    // Registers the forwarding callback on an inner property (held weakly by the callback).
    void forwardChangesOf(const std::shared_ptr<CoreAudioProperty>& inner) {
        std::weak_ptr<CoreAudioProperty> weak = weak_from_this();
        inner->addChangeNotificationForName("default", [weak] {
            if (auto self = weak.lock()) self->notifyChangeListeners();
        });
        inners_.push_back(inner);
    }
    void detachInner() {
        for (const auto& inner : inners_) inner->removeChangeNotificationsForName("default");
        inners_.clear();
    }

private:
    std::vector<std::shared_ptr<CoreAudioProperty>> inners_;
};

}  // namespace zelmar

/*
 * Keeps registrations in one list under a mutex and calls the matching observers on the posting
 * thread. A post copies its matches out under the lock, then calls them in registration order with
 * the lock released, so an observer may itself add, remove or post without deadlock. An observer
 * added during a post is not called by that post.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <memory>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object,
                                                          Observer observer) {
    std::lock_guard lock(mutex_);
    const Token token = next_++;
    // Shared ownership keeps the function alive while it runs, even when the observer removes its
    // own entry from inside the call.
    entries_.push_back({token, name, object, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }),
                   entries_.end());
}

void NotificationCenter::post(const std::string& name, const void* object, PlistDictionary userInfo) {
    const Notification n{name, object, std::move(userInfo)};
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if ((e.name.empty() || e.name == name) && (e.object == nullptr || e.object == object)) {
                matching.emplace_back(e.token, e.observer);
            }
        }
    }
    for (auto& entry : matching) {
        // Named copies rather than a structured binding: the lambda below captures the token.
        const auto token = entry.first;
        const auto& observer = entry.second;
        // An observer removed by an earlier one during this post is not called.
        bool stillThere;
        {
            std::lock_guard lock(mutex_);
            stillThere = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
        }
        // Calling an empty std::function would throw std::bad_function_call, so one is passed
        // over.
        if (stillThere && *observer) (*observer)(n);
    }
}

}  // namespace platform

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity
    PlistDictionary userInfo;
};

// In-process named notifications, delivered synchronously on the posting thread.
class NotificationCenter {
public:
    using Token = uint64_t;
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes `name` (empty: every name) from `object` (nullptr: any sender).
    Token addObserver(const std::string& name, const void* object, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name, const void* object = nullptr, PlistDictionary userInfo = {});

private:
    struct Entry {
        Token token;
        std::string name;
        const void* object;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace platform

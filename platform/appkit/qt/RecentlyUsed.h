#pragma once

// Internal to the layer: values kept for the keys used lately.

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace appkit::qt {

// Values by key in two generations: a key used in this generation or the one before keeps its
// value; when this one holds `Generation` keys, the one before is dropped. What is used on every
// paint or every build stays, what is no longer used leaves within two generations. A returned
// value stays where it is until its key leaves.
template <typename Key, typename Value, size_t Generation, typename Hash = std::hash<Key>>
class RecentlyUsed {
public:
    // The value of `key`, made by `make()` when neither generation has it.
    template <typename Make>
    Value& get(const Key& key, Make&& make) {
        if (auto it = current_.find(key); it != current_.end()) return it->second;
        auto found = previous_.find(key);
        Value value = found != previous_.end() ? std::move(found->second) : make();
        if (found != previous_.end()) previous_.erase(found);
        if (current_.size() >= Generation) {
            previous_ = std::move(current_);
            current_.clear();
        }
        return current_.emplace(key, std::move(value)).first->second;
    }

private:
    std::unordered_map<Key, Value, Hash> current_, previous_;
};

}  // namespace appkit::qt

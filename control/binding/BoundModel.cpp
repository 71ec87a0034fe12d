#include "control/binding/BoundModel.h"

#include <algorithm>
#include <vector>

namespace zelmar {

namespace {
// The live bindings that have a rule, on the main thread.
std::vector<std::weak_ptr<const BindingGate>>& gates() {
    static std::vector<std::weak_ptr<const BindingGate>> list;
    return list;
}
}  // namespace

void BindingGate::gate(std::function<bool()> rule, std::function<const void*()> identity,
                       std::weak_ptr<const BindingGate> self) {
    enabledWhen_ = std::move(rule);
    identity_ = std::move(identity);
    if (!enabledWhen_) return;
    auto& list = gates();
    std::erase_if(list, [](const auto& g) { return g.expired(); });
    list.push_back(std::move(self));
}

bool userMayChange(const void* identity) {
    if (!identity) return true;
    // Copies: a rule may end a binding.
    const auto list = gates();
    return std::all_of(list.begin(), list.end(), [identity](const auto& weak) {
        const auto g = weak.lock();
        return !g || g->boundIdentity() != identity || g->admits();
    });
}

}  // namespace zelmar

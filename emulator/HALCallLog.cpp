/*
 * Keeps a bounded history of the HAL calls and turns a single call into one line of text.
 * Recording, reading and clearing share one mutex, and the readers return copies, so a caller can
 * walk through a result while other threads go on recording.
 */
#include "emulator/HALCallLog.h"

#include <cstdio>

namespace zelmar::emulator {

const char* opName(HALCall::Op op) {
    switch (op) {
    case HALCall::Op::GetSize: return "size";
    case HALCall::Op::Get: return "get";
    case HALCall::Op::Set: return "set";
    case HALCall::Op::IsSettable: return "settable";
    case HALCall::Op::AddListener: return "listen";
    case HALCall::Op::RemoveListener: return "unlisten";
    }
    return "?";
}

std::string HALCall::describe() const {
    char head[160];
    // A head longer than 159 characters is cut short by snprintf, never overrun, and the cut takes
    // the last fields first.
    std::snprintf(head, sizeof head, "%s object %u %s qualifier %u size %u status %d", opName(op), object,
                  platform::describeAddress(address).c_str(), qualifierSize, dataSize, status);
    std::string s = head;
    if (!bytes.empty()) {
        s += " bytes";
        // A payload of 40 bytes shows its first 32 and then " ...".
        for (size_t i = 0; i < bytes.size() && i < 32; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", bytes[i]);
            s += b;
        }
        if (bytes.size() > 32) s += " ...";
    }
    return s;
}

void HALCallLog::record(HALCall call) {
    // This test comes before the lock, so a call already past it when setEnabled(false) runs is
    // still recorded.
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    while (calls_.size() > capacity_) calls_.pop_front();
}

std::vector<HALCall> HALCallLog::calls() const {
    std::lock_guard lock(mutex_);
    return {calls_.begin(), calls_.end()};
}

std::vector<HALCall> HALCallLog::calls(HALCall::Op op, std::optional<uint32_t> selector) const {
    std::lock_guard lock(mutex_);
    std::vector<HALCall> out;
    for (const auto& c : calls_)
        if (c.op == op && (!selector || c.address.mSelector == *selector)) out.push_back(c);
    return out;
}

void HALCallLog::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void HALCallLog::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool HALCallLog::enabled() const { return enabled_; }

size_t HALCallLog::size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

}  // namespace zelmar::emulator

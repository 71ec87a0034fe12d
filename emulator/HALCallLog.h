#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar::emulator {

// One call that reached the emulated plug-in.
struct HALCall {
    enum class Op { GetSize, Get, Set, IsSettable, AddListener, RemoveListener };
    Op op = Op::Get;
    platform::AudioObjectID object = 0;
    platform::AudioObjectPropertyAddress address;
    uint32_t qualifierSize = 0;
    uint32_t dataSize = 0;           // as passed (set) or answered (get, size)
    platform::Bytes bytes;           // plain bytes, or the envelope's "PropertyData" bytes
    std::optional<platform::PlistValue> reference;  // a value passed by reference (the envelope itself)
    platform::OSStatus status = 0;

    std::string describe() const;
};

const char* opName(HALCall::Op op);

// The log of every HAL call, kept up to a bound (oldest calls drop first).
class HALCallLog {
public:
    explicit HALCallLog(size_t capacity = 20000) : capacity_(capacity) {}

    void record(HALCall call);
    std::vector<HALCall> calls() const;
    // Calls of one kind, optionally only those at one selector.
    std::vector<HALCall> calls(HALCall::Op op, std::optional<uint32_t> selector = std::nullopt) const;
    void clear();
    void setEnabled(bool enabled);
    bool enabled() const;
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<HALCall> calls_;
    size_t capacity_;
    std::atomic<bool> enabled_{true};  // read without the lock by callers that skip work for the log
};

}  // namespace zelmar::emulator

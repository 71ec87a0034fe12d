#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "driver/ZMMessageBufferNode.h"

// The queue of built messages between the request path (producer) and the messaging timer
// (consumer): at most 100 messages. Pausing (resume false) hides the queue from both sides; the
// consumer holds consumingLock while it works on the head message, so the sleep path can wait
// for it. Appends, takes and pops are serialised by the queue's own lock.
class ZMMessageBufferFIFO {
public:
    static constexpr uint32_t kCapacity = 100;

    ZMMessageBufferFIFO() = default;
    virtual ~ZMMessageBufferFIFO();
    ZMMessageBufferFIFO(const ZMMessageBufferFIFO&) = delete;
    ZMMessageBufferFIFO& operator=(const ZMMessageBufferFIFO&) = delete;

    // Takes ownership of `node` when it answers true.
    bool enqueueNode(ZMMessageBufferNode* node);
    ZMMessageBufferNode* frontNode();
    // Unlinks the head node (not destroyed: the caller owns it now).
    void popFrontNode();
    uint32_t size();
    void setResume(bool on);
    bool getResume() const { return _resume; }
    void setConsumingLock(bool on);
    bool getConsumingLock() const { return _consumingLock; }
    // Pauses the queue and waits until the consumer has let go of the head message.
    void waitToConsume();

private:
    std::mutex _mutex;
    std::condition_variable _released;
    ZMMessageBufferNode* _head = nullptr;
    ZMMessageBufferNode* _tail = nullptr;
    uint32_t _count = 0;
    std::atomic<bool> _resume{true};
    std::atomic<bool> _consumingLock{false};
};

/*
 * Keeps a linked chain of message nodes, with head, tail and count changed together under one
 * mutex. The consumer reads the head through frontNode while it is still linked, and must keep
 * that pointer, because popFrontNode unlinks the node without returning it. The destructor first
 * pauses the queue and waits for the consumer, then frees what is left.
 */
#include "driver/ZMMessageBufferFIFO.h"

#include <cstring>

// A zero size still allocates one byte, so the buffer pointer is not null while the recorded size
// stays 0.
ZMMessageBufferNode::ZMMessageBufferNode(const uint8_t* bytes, uint32_t size)
    : _bytes(new uint8_t[size == 0 ? 1 : size]), _size(size) {
    if (bytes && size) std::memcpy(_bytes.get(), bytes, size);
}

ZMMessageBufferNode::~ZMMessageBufferNode() {
    // Destroy the rest of the chain one node at a time, so a long chain needs no deep recursion.
    ZMMessageBufferNode* next = _next;
    while (next) {
        ZMMessageBufferNode* after = next->_next;
        // Cut before the delete, or the destructor of next would walk the same chain and free it
        // too.
        next->_next = nullptr;
        delete next;
        next = after;
    }
}

void ZMMessageBufferNode::setNextNode(ZMMessageBufferNode* node) {
    if (node != this) _next = node;
}

ZMMessageBufferFIFO::~ZMMessageBufferFIFO() {
    waitToConsume();
    std::lock_guard lock(_mutex);
    delete _head;
    _head = _tail = nullptr;
    _count = 0;
}

bool ZMMessageBufferFIFO::enqueueNode(ZMMessageBufferNode* node) {
    if (node == nullptr || !_resume) return false;
    std::lock_guard lock(_mutex);
    if (_count > kCapacity - 1) return false;
    if (_tail == nullptr) _head = node;
    else if (_tail != node) _tail->setNextNode(node);
    ++_count;
    _tail = node;
    return true;
}

ZMMessageBufferNode* ZMMessageBufferFIFO::frontNode() {
    if (!_resume) return nullptr;
    std::lock_guard lock(_mutex);
    return _head;
}

void ZMMessageBufferFIFO::popFrontNode() {
    if (!_resume) return;
    std::lock_guard lock(_mutex);
    if (_head == nullptr) return;
    ZMMessageBufferNode* n = _head;
    _head = n->_next;
    // Cut so that deleting the popped node does not free those still queued.
    n->_next = nullptr;
    if (_head == nullptr) _tail = nullptr;
    --_count;
}

uint32_t ZMMessageBufferFIFO::size() {
    std::lock_guard lock(_mutex);
    return _count;
}

void ZMMessageBufferFIFO::setResume(bool on) {
    std::lock_guard lock(_mutex);
    _resume = on;
    if (on) {
        _consumingLock = false;
        _released.notify_all();
    }
}

void ZMMessageBufferFIFO::setConsumingLock(bool on) {
    std::lock_guard lock(_mutex);
    // While paused, the lock can be released but not taken, so new work cannot prolong a wait.
    if (_resume) _consumingLock = on;
    else if (!on) _consumingLock = false;
    if (!_consumingLock) _released.notify_all();
}

void ZMMessageBufferFIFO::waitToConsume() {
    std::unique_lock lock(_mutex);
    _resume = false;
    _released.wait(lock, [&] { return !_consumingLock; });
}

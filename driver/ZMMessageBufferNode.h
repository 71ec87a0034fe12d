#pragma once

#include <cstdint>
#include <memory>

// One queued message: an owned byte array and the node that follows it. A node owns the rest of
// its chain; a popped node is unlinked first, so destroying it destroys only itself.
class ZMMessageBufferNode {
public:
    ZMMessageBufferNode(const uint8_t* bytes, uint32_t size);
    virtual ~ZMMessageBufferNode();
    ZMMessageBufferNode(const ZMMessageBufferNode&) = delete;
    ZMMessageBufferNode& operator=(const ZMMessageBufferNode&) = delete;

    const uint8_t* getMessageBuffer() const { return _bytes.get(); }
    uint32_t getMessageBufferSize() const { return _size; }
    ZMMessageBufferNode* nextNode() const { return _next; }
    // Links `node` as the following node, unless it is this node itself.
    void setNextNode(ZMMessageBufferNode* node);

private:
    friend class ZMMessageBufferFIFO;
    ZMMessageBufferNode* _next = nullptr;
    std::unique_ptr<uint8_t[]> _bytes;
    uint32_t _size = 0;
};

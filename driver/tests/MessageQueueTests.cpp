/*
 * Checks the bounded queue that holds messages as linked nodes, with two switches: the resume
 * flag, which pauses the queue, and the consuming lock, which marks a consumer at work. Ownership
 * is the main rule: an accepted node belongs to the queue until it is popped, while a refused or
 * popped one is the caller's to delete.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/ZMMessageBufferFIFO.h"

namespace {
// The node must copy the byte, since `tag` is gone once this function returns.
ZMMessageBufferNode* node(uint8_t tag) { return new ZMMessageBufferNode(&tag, 1); }
}  // namespace

TEST(MessageQueueTest, HoldsAtMostOneHundredMessagesInOrder) {
    ZMMessageBufferFIFO queue;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.enqueueNode(node(static_cast<uint8_t>(i))));
    auto* extra = node(0);
    EXPECT_FALSE(queue.enqueueNode(extra));
    delete extra;
    EXPECT_EQ(queue.size(), 100u);
    EXPECT_FALSE(queue.enqueueNode(nullptr));
    for (int i = 0; i < 100; ++i) {
        // frontNode() only looks; popFrontNode() unlinks without deleting. The popped node's link
        // has to be cleared, or deleting it would take the rest of the chain with it.
        ZMMessageBufferNode* head = queue.frontNode();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->getMessageBuffer()[0], i);
        queue.popFrontNode();
        EXPECT_EQ(head->nextNode(), nullptr);
        delete head;
    }
    EXPECT_EQ(queue.frontNode(), nullptr);
    EXPECT_EQ(queue.size(), 0u);
    // Popping the only node left head and tail empty: a new node is head again.
    ASSERT_TRUE(queue.enqueueNode(node(7)));
    EXPECT_EQ(queue.frontNode()->getMessageBuffer()[0], 7);
}

TEST(MessageQueueTest, PausedQueueHidesItsNodesAndRefusesAppends) {
    ZMMessageBufferFIFO queue;
    auto* first = node(1);
    queue.enqueueNode(first);
    queue.setConsumingLock(true);
    queue.setResume(false);
    auto* refused = node(2);
    EXPECT_FALSE(queue.enqueueNode(refused));
    delete refused;
    EXPECT_EQ(queue.frontNode(), nullptr);
    queue.popFrontNode();
    EXPECT_EQ(queue.size(), 1u);
    queue.setConsumingLock(true);  // ignored while paused
    EXPECT_TRUE(queue.getConsumingLock());
    // Taking the lock is ignored while paused but releasing it works; otherwise waitToConsume(),
    // which pauses the queue first, could not finish.
    queue.setConsumingLock(false);
    EXPECT_FALSE(queue.getConsumingLock());
    queue.setResume(true);
    EXPECT_EQ(queue.frontNode(), first);
}

TEST(MessageQueueTest, WaitToConsumeReturnsOnceTheConsumerLetsGo) {
    ZMMessageBufferFIFO queue;
    queue.waitToConsume();  // nothing held: at once
    EXPECT_FALSE(queue.getResume());
    // waitToConsume() left the queue paused, and a paused queue ignores the taking of the lock, so
    // it has to resume first.
    queue.setResume(true);
    queue.setConsumingLock(true);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        queue.waitToConsume();
        done = true;
    });
    // The waiter has paused the queue: it is inside, and cannot leave while the lock is held.
    while (queue.getResume()) std::this_thread::yield();
    EXPECT_FALSE(done);
    queue.setConsumingLock(false);
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(MessageQueueTest, NodesOwnTheirBytesAndTheRestOfTheirChain) {
    const uint8_t bytes[3] = {1, 2, 3};
    ZMMessageBufferNode empty(nullptr, 0);
    EXPECT_EQ(empty.getMessageBufferSize(), 0u);
    auto* a = new ZMMessageBufferNode(bytes, 3);
    // Linking a node to itself is ignored; a node owns what follows it, so a self link would make
    // it delete itself again.
    a->setNextNode(a);
    EXPECT_EQ(a->nextNode(), nullptr);
    {
        ZMMessageBufferFIFO queue;  // destroying it destroys all three (checked by the leak sanitizer)
        queue.enqueueNode(a);
        queue.enqueueNode(new ZMMessageBufferNode(bytes, 2));
        queue.enqueueNode(new ZMMessageBufferNode(bytes, 1));
        EXPECT_EQ(queue.size(), 3u);
    }
}

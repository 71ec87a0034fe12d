#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "platform/runloop/Clock.h"
#include "updater/OperationQueue.h"

namespace {

// An owner of an operation queue, held weakly by its operations (as the application delegate is).
struct Owner {
    explicit Owner(platform::Clock& clock) : operations(clock) {}
    updater::OperationQueue operations;
};

}  // namespace

// Quitting during a scan: the operation holds its owner for a moment while the main thread lets
// the owner go, so the owner, with its queue and the worker running this very operation, is
// destroyed on that worker. The operation still ends cleanly, and the worker does not run on.
TEST(OperationQueue, OwnerDestroyedFromInsideItsRunningOperation) {
    auto owner = std::make_shared<Owner>(platform::Clock::real());
    std::weak_ptr<Owner> weak = owner;
    std::promise<void> holding, mainLetGo, ended;
    owner->operations.addOperation([weak, letGo = mainLetGo.get_future().share(), &holding, &ended] {
        if (auto self = weak.lock()) {
            holding.set_value();
            letGo.wait();
            // `self` is the last owner now: the owner goes here, on this worker.
        }
        EXPECT_TRUE(weak.expired());
        ended.set_value();
    });
    holding.get_future().wait();
    owner.reset();
    mainLetGo.set_value();
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Destroyed from the main thread, the queue waits for its running operations.
TEST(OperationQueue, DestructionWaitsForRunningOperations) {
    std::atomic<int> finished{0};
    {
        updater::OperationQueue operations(platform::Clock::real());
        for (int i = 0; i < 3; ++i)
            operations.addOperation([&] {
                platform::Clock::real().sleepFor(platform::milliseconds(20));
                ++finished;
            });
    }
    EXPECT_EQ(finished.load(), 3);
}

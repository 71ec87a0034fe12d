#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runloop/SerialQueue.h"

namespace updater {

// Runs operations side by side, each on a worker of its own (workers are reused once idle).
// Workers wait on the given clock, so operations that sleep run in virtual time in tests.
// An operation touches nothing of the queue: the queue may go while operations run (quitting
// during a scan). Its destructor waits for the running operations to end.
class OperationQueue {
public:
    explicit OperationQueue(platform::Clock& clock) : clock_(clock) {}
    ~OperationQueue();
    void addOperation(platform::Task operation);
    // Waits until every operation has ended or sleeps on the clock (tests).
    void waitUntilIdle();

private:
    struct Worker {
        std::unique_ptr<platform::SerialQueue> queue;
        std::atomic<bool> busy{false};
    };
    platform::Clock& clock_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Worker>> workers_;
};

}  // namespace updater

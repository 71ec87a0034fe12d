/*
 * Hands each operation to an idle worker, or to a new one when none is idle. The mutex guards only
 * the worker list; a worker's busy flag is cleared by the operation's own wrapper.
 */
#include "updater/OperationQueue.h"

namespace updater {

OperationQueue::~OperationQueue() {
    std::vector<std::shared_ptr<Worker>> workers;
    {
        // The list is emptied under the lock but the workers are released after it, so waiting for
        // their operations never holds the mutex.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    workers.clear();
}

void OperationQueue::addOperation(platform::Task operation) {
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(mutex_);
        for (auto& w : workers_) {
            if (!w->busy.load()) {
                worker = w;
                break;
            }
        }
        if (!worker) {
            worker = std::make_shared<Worker>();
            worker->queue = std::make_unique<platform::SerialQueue>(
                "com.zelmarworks.updater.operation." + std::to_string(workers_.size()), clock_);
            workers_.push_back(worker);
        }
        // Set under the lock, before queueing, so that a second caller cannot pick the same
        // worker.
        worker->busy.store(true);
    }
    // The worker's flag is reached through the worker itself, never through this queue.
    std::weak_ptr<Worker> weak = worker;
    worker->queue->async([weak, operation = std::move(operation)] {
        operation();
        if (auto w = weak.lock()) w->busy.store(false);
    });
}

void OperationQueue::waitUntilIdle() {
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy, so others can add operations during the wait.
        workers = workers_;
    }
    for (auto& w : workers) w->queue->waitUntilIdle();
}

}  // namespace updater

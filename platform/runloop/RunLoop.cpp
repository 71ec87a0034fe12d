#include "platform/runloop/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace platform {

namespace {

std::atomic<RunLoop*> installedMain{nullptr};

RunLoop& defaultMain() {
    static RunLoop loop(Clock::real(), "main");
    return loop;
}

uint32_t epollEvents(unsigned events) {
    uint32_t e = 0;
    if (events & FdWatcher::Readable) e |= EPOLLIN | EPOLLRDHUP;
    if (events & FdWatcher::Writable) e |= EPOLLOUT;
    return e;
}

}  // namespace

void FdWatcher::cancel() {
    if (cancelled_.exchange(true)) return;
    if (loop_ != nullptr) loop_->removeWatcher(id_);
}

void FdWatcher::setEvents(unsigned events) {
    events_ = events;
    if (loop_ != nullptr && !cancelled_) loop_->updateWatcher(*this);
}

RunLoop::RunLoop(Clock& clock, std::string label)
    : clock_(clock), label_(std::move(label)), owner_(std::this_thread::get_id()) {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ < 0 || eventFd_ < 0) throw std::runtime_error("run loop: cannot create its descriptors");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, eventFd_, &ev);
    clock_.attach(this);
}

RunLoop::~RunLoop() {
    clock_.detach(this);
    RunLoop* self = this;
    installedMain.compare_exchange_strong(self, nullptr);
    std::map<uint64_t, FdWatcherHandle> watchers;
    {
        std::lock_guard lock(mutex_);
        watchers.swap(watchers_);
    }
    for (auto& [id, w] : watchers) w->loop_ = nullptr;
    close(eventFd_);
    close(epollFd_);
}

RunLoop& RunLoop::main() {
    RunLoop* loop = installedMain.load();
    return loop != nullptr ? *loop : defaultMain();
}

RunLoop* RunLoop::setMain(RunLoop* loop) {
    return installedMain.exchange(loop);
}

void RunLoop::wake() {
    uint64_t one = 1;
    ssize_t n = write(eventFd_, &one, sizeof one);
    (void)n;  // a full counter already means "awake"
}

void RunLoop::post(Task task, TimerModes modes) {
    bool wasEmpty;
    {
        std::lock_guard lock(mutex_);
        wasEmpty = tasks_.empty();
        tasks_.emplace_back(std::move(task), modes);
    }
    // One wake-up per batch: the loop takes every queued task once it is awake.
    if (wasEmpty) wake();
}

TimerHandle RunLoop::after(Duration delay, Task task) {
    return addTimer(delay, false, std::move(task), TimerModes::Common);
}

TimerHandle RunLoop::addTimer(Duration interval, bool repeats, Task task, TimerModes modes, Duration leeway) {
    if (interval < Duration::zero()) interval = Duration::zero();
    auto timer = std::make_shared<Timer>(deadlineAfter(clock_.now(), interval), interval, repeats, leeway, modes, std::move(task));
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        timers_.add(timer);
        hook = timerChangedHook_;
    }
    // A thread blocked in the loop's wait must learn of a timer that falls due earlier; on the
    // loop's own thread a foreign event loop re-arms its wake-up through the hook.
    if (!isCurrent()) wake();
    else if (hook) hook();
    return timer;
}

FdWatcherHandle RunLoop::watch(int fd, unsigned events, std::function<void(unsigned)> callback, TimerModes modes) {
    auto w = std::make_shared<FdWatcher>();
    w->loop_ = this;
    w->fd_ = fd;
    w->events_ = events;
    w->modes_ = modes;
    w->callback_ = std::move(callback);
    std::lock_guard lock(mutex_);
    w->id_ = nextWatcherId_++;
    epoll_event ev{};
    ev.events = modeAllows(modes, modes_.empty() ? RunLoopMode::Default : modes_.back()) ? epollEvents(events) : 0;
    ev.data.u64 = w->id_;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        throw std::runtime_error(std::string("run loop: cannot watch descriptor: ") + std::strerror(errno));
    }
    watchers_[w->id_] = w;
    return w;
}

void RunLoop::removeWatcher(uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second->fd_, nullptr);
    watchers_.erase(it);
}

void RunLoop::updateWatcher(FdWatcher& w) {
    std::lock_guard lock(mutex_);
    epoll_event ev{};
    ev.events = modeAllows(w.modes_, modes_.empty() ? RunLoopMode::Default : modes_.back()) ? epollEvents(w.events_) : 0;
    ev.data.u64 = w.id_;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, w.fd_, &ev);
}

void RunLoop::syncWatchersToMode() {
    const RunLoopMode mode = currentMode();
    std::lock_guard lock(mutex_);
    for (auto& [id, w] : watchers_) {
        if (w->modes_ == TimerModes::Common) continue;
        epoll_event ev{};
        ev.events = modeAllows(w->modes_, mode) ? epollEvents(w->events_) : 0;
        ev.data.u64 = id;
        epoll_ctl(epollFd_, EPOLL_CTL_MOD, w->fd_, &ev);
    }
}

RunLoopMode RunLoop::currentMode() const {
    std::lock_guard lock(mutex_);
    return modes_.empty() ? RunLoopMode::Default : modes_.back();
}

void RunLoop::pushMode(RunLoopMode mode) {
    {
        std::lock_guard lock(mutex_);
        modes_.push_back(mode);
    }
    syncWatchersToMode();
}

void RunLoop::popMode() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        if (!modes_.empty()) modes_.pop_back();
        hook = timerChangedHook_;
    }
    syncWatchersToMode();
    // Default-mode work that waited during the nested stretch may be ready now.
    wake();
    if (hook) hook();
}

void RunLoop::setTimerChangedHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    timerChangedHook_ = std::move(hook);
}

size_t RunLoop::pendingTaskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::optional<TimePoint> RunLoop::nextDeadline() {
    std::lock_guard lock(mutex_);
    return timers_.nextDeadline(modes_.empty() ? RunLoopMode::Default : modes_.back());
}

std::optional<Duration> RunLoop::timeUntilNextTimer() {
    auto next = nextDeadline();
    if (!next) return std::nullopt;
    Duration d = *next - clock_.now();
    return d < Duration::zero() ? Duration::zero() : d;
}

void RunLoop::fireDue(TimePoint now) {
    // The list of a pass is the one the last pass left (a pass nested in a timer's task finds
    // none and makes its own), so that a repeating timer's tick takes no memory.
    std::vector<std::pair<TimerHandle, Task>> due;
    {
        std::lock_guard lock(mutex_);
        due.swap(spareDue_);
        timers_.takeDue(now, modes_.empty() ? RunLoopMode::Default : modes_.back(), due);
    }
    for (auto& [timer, task] : due) {
        // A timer cancelled by an earlier one of the same batch does not fire.
        if (!timer->isCancelled() && task) task();
    }
    due.clear();  // the tasks end outside the lock
    std::lock_guard lock(mutex_);
    if (spareDue_.capacity() < due.capacity()) spareDue_.swap(due);
}

bool RunLoop::runPostedTasks() {
    // Runs the tasks that were queued when the pass began; tasks they post wait for the next pass.
    // The batch is the loop's spare queue, swapped with the queue of posted tasks, so that a pass
    // makes no queue of its own (an empty deque holds memory of its own). A pass nested in a task
    // (a modal stretch) finds the spare in use and makes one.
    using Queue = std::deque<std::pair<Task, TimerModes>>;
    std::optional<Queue> nested;
    Queue* batch = &running_;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return false;
        if (runningInUse_) batch = &nested.emplace();
        const RunLoopMode mode = modes_.empty() ? RunLoopMode::Default : modes_.back();
        if (mode == RunLoopMode::Default) {
            batch->swap(tasks_);
        } else {
            Queue waiting;
            for (auto& t : tasks_) {
                if (modeAllows(t.second, mode)) batch->push_back(std::move(t));
                else waiting.push_back(std::move(t));
            }
            tasks_.swap(waiting);
        }
        if (batch->empty()) return false;
        if (batch == &running_) runningInUse_ = true;
    }
    struct Release {
        RunLoop& loop;
        Queue& batch;
        ~Release() {
            // The tasks end outside the lock, newest first: the queue's blocks go back from the
            // last one made, which the allocator keeps for the next posts. Emptied from the front,
            // the newest block went last, joined the free top of the heap and the whole queue went
            // back to the system, to be faulted in again page by page by the next million posts.
            while (!batch.empty()) batch.pop_back();
            if (&batch == &loop.running_) {
                std::lock_guard lock(loop.mutex_);
                loop.runningInUse_ = false;
            }
        }
    } release{*this, *batch};
    for (auto& t : *batch) {
        if (t.first) t.first();
    }
    return true;
}

bool RunLoop::pollDescriptors(Duration maxWait) {
    int timeoutMs = 0;
    if (maxWait > Duration::zero()) {
        Duration wait = maxWait;
        if (!clock_.isVirtual()) {
            if (auto untilTimer = timeUntilNextTimer()) wait = std::min(wait, *untilTimer);
        }
        {
            std::lock_guard lock(mutex_);
            const RunLoopMode mode = modes_.empty() ? RunLoopMode::Default : modes_.back();
            for (auto& t : tasks_) {
                if (modeAllows(t.second, mode)) {
                    wait = Duration::zero();
                    break;
                }
            }
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        timeoutMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    epoll_event events[64];
    int n = epoll_wait(epollFd_, events, 64, timeoutMs);
    if (n <= 0) return false;
    bool ran = false;
    for (int i = 0; i < n; ++i) {
        const uint64_t id = events[i].data.u64;
        if (id == 0) {
            uint64_t value;
            while (read(eventFd_, &value, sizeof value) > 0) {
            }
            // The wake-up is consumed here: report it as work so that the caller looks at the
            // task queue again instead of going idle on a task posted a moment ago.
            ran = true;
            continue;
        }
        FdWatcherHandle w;
        {
            std::lock_guard lock(mutex_);
            auto it = watchers_.find(id);
            if (it != watchers_.end()) w = it->second;
        }
        if (!w || w->isCancelled()) continue;
        unsigned ready = 0;
        if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) ready |= FdWatcher::Readable;
        if (events[i].events & EPOLLOUT) ready |= FdWatcher::Writable;
        if (events[i].events & (EPOLLERR | EPOLLHUP)) ready |= FdWatcher::Error;
        ready &= (w->events_ | FdWatcher::Error);
        if (ready != 0 && w->callback_) {
            w->callback_(ready);
            ran = true;
        }
    }
    return ran;
}

bool RunLoop::runOnce(Duration maxWait) {
    bool ran = runPostedTasks();
    auto deadline = nextDeadline();
    if (deadline && *deadline <= clock_.now()) {
        fireDue(clock_.now());
        ran = true;
    }
    ran = pollDescriptors(ran ? Duration::zero() : maxWait) || ran;
    return ran;
}

bool RunLoop::runUntilIdle() {
    bool any = false;
    while (runOnce(Duration::zero())) any = true;
    return any;
}

void RunLoop::run() {
    while (!stopRequested_.exchange(false)) {
        bool ran = runPostedTasks();
        if (auto deadline = nextDeadline(); deadline && *deadline <= clock_.now()) {
            fireDue(clock_.now());
            ran = true;
        }
        // Then the wait, whatever ran: on the real clock it ends at once for a task posted
        // meanwhile, a timer due, a descriptor ready or stop(). A look at the descriptors without
        // waiting first, as a pass of runOnce() takes after running something, would cost a call
        // every tick of a timer. The wait does not see a virtual clock's timers.
        pollDescriptors(ran && clock_.isVirtual() ? Duration::zero() : std::chrono::hours(24));
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, Duration realTimeout) {
    const auto end = std::chrono::steady_clock::now() + realTimeout;
    while (!done()) {
        if (stopRequested_.exchange(false)) break;
        const auto left = std::chrono::duration_cast<Duration>(end - std::chrono::steady_clock::now());
        if (left <= Duration::zero()) break;
        runOnce(std::min<Duration>(left, std::chrono::milliseconds(50)));
    }
    return done();
}

void RunLoop::stop() {
    stopRequested_ = true;
    wake();
}

}  // namespace platform

#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/Timer.h"

namespace platform {

class RunLoop;

// A file descriptor watched by a run loop. The callback gets the events that are ready.
class FdWatcher {
public:
    enum Events : unsigned { Readable = 1, Writable = 2, Error = 4 };

    // Stops watching; the callback never runs again. Call it before closing the descriptor.
    void cancel();
    bool isCancelled() const { return cancelled_; }
    // Changes what is watched (for example Writable only while output is queued).
    void setEvents(unsigned events);
    unsigned events() const { return events_; }
    int fd() const { return fd_; }

private:
    friend class RunLoop;
    RunLoop* loop_ = nullptr;
    uint64_t id_ = 0;
    int fd_ = -1;
    unsigned events_ = 0;
    TimerModes modes_ = TimerModes::Common;
    std::function<void(unsigned)> callback_;
    std::atomic<bool> cancelled_{false};
};

using FdWatcherHandle = std::shared_ptr<FdWatcher>;

// The run loop of a thread: posted tasks in order, timers, and descriptor watchers, under the
// mode it runs in. Tasks may be posted from any thread; everything else runs on the loop's thread
// (the thread that made it, or that adopted it).
class RunLoop final : public DispatchQueue, public TimeSource {
public:
    explicit RunLoop(Clock& clock = Clock::real(), std::string label = "main");
    ~RunLoop() override;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The program's main run loop. Made on first use with the real clock unless one was installed.
    static RunLoop& main();
    // Installs a loop as the main one (tests install a loop on a virtual clock); answers the
    // previous one. Passing nullptr goes back to the default loop.
    static RunLoop* setMain(RunLoop* loop);

    // DispatchQueue: tasks and `after` run in the common modes, as the main queue does.
    void async(Task task) override { post(std::move(task), TimerModes::Common); }
    void post(Task task, TimerModes modes = TimerModes::Common);
    TimerHandle after(Duration delay, Task task) override;
    TimerHandle addTimer(Duration interval, bool repeats, Task task, TimerModes modes = TimerModes::Default,
                         Duration leeway = Duration::zero()) override;
    Clock& clock() const override { return clock_; }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return std::this_thread::get_id() == owner_; }
    // Makes the calling thread the loop's thread.
    void adoptCurrentThread() { owner_ = std::this_thread::get_id(); }

    FdWatcherHandle watch(int fd, unsigned events, std::function<void(unsigned ready)> callback,
                          TimerModes modes = TimerModes::Common);

    // Runs until stop().
    void run();
    // Runs until `done` answers true or `realTimeout` of real time has passed; answers done().
    bool runUntil(const std::function<bool()>& done, Duration realTimeout);
    // One pass: runs what is ready, waiting up to `maxWait` of real time for something when
    // nothing is. Answers whether anything ran.
    bool runOnce(Duration maxWait = Duration::zero());
    // Runs until nothing is ready at the current time; answers whether anything ran.
    bool runUntilIdle();
    // Ends the innermost run() or runUntil(); may be called from any thread.
    void stop();

    RunLoopMode currentMode() const;
    void pushMode(RunLoopMode mode);
    void popMode();
    // Runs a nested stretch of the loop in another mode, for example while a modal alert is up.
    class ModeScope {
    public:
        ModeScope(RunLoop& loop, RunLoopMode mode) : loop_(loop) { loop_.pushMode(mode); }
        ~ModeScope() { loop_.popMode(); }
        ModeScope(const ModeScope&) = delete;
        ModeScope& operator=(const ModeScope&) = delete;

    private:
        RunLoop& loop_;
    };

    // For a foreign event loop that drives this one: a descriptor that turns readable when
    // posted work or a watched descriptor is waiting, and the real time until the next timer.
    int pollDescriptor() const { return epollFd_; }
    std::optional<Duration> timeUntilNextTimer();
    // Called whenever the earliest timer changes, so a foreign loop can re-arm its wake-up.
    void setTimerChangedHook(std::function<void()> hook);

    size_t pendingTaskCount() const;

    // TimeSource
    std::optional<TimePoint> nextDeadline() override;
    void fireDue(TimePoint now) override;
    bool drain() override { return runUntilIdle(); }

private:
    friend class FdWatcher;
    void wake();
    void removeWatcher(uint64_t id);
    void updateWatcher(FdWatcher& w);
    void syncWatchersToMode();
    bool runPostedTasks();
    bool pollDescriptors(Duration maxWait);

    Clock& clock_;
    std::string label_;
    std::thread::id owner_;
    int epollFd_ = -1;
    int eventFd_ = -1;

    mutable std::mutex mutex_;
    std::deque<std::pair<Task, TimerModes>> tasks_;
    std::deque<std::pair<Task, TimerModes>> running_;  // the batch of a pass, kept for the next one
    bool runningInUse_ = false;
    TimerSet timers_;
    std::vector<std::pair<TimerHandle, Task>> spareDue_;  // fireDue()'s list, kept for the next pass
    std::map<uint64_t, FdWatcherHandle> watchers_;
    uint64_t nextWatcherId_ = 1;
    std::vector<RunLoopMode> modes_;
    std::function<void()> timerChangedHook_;
    std::atomic<bool> stopRequested_{false};
};

// Installs a run loop on the given clock as the main loop for the life of the scope.
class ScopedMainRunLoop {
public:
    explicit ScopedMainRunLoop(Clock& clock) : loop_(clock), previous_(RunLoop::setMain(&loop_)) {}
    ~ScopedMainRunLoop() { RunLoop::setMain(previous_); }
    RunLoop& loop() { return loop_; }

private:
    RunLoop loop_;
    RunLoop* previous_;
};

}  // namespace platform

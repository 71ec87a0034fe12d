#pragma once

#include <signal.h>

#include <filesystem>
#include <functional>

#include "platform/runloop/RunLoop.h"

namespace platform {

// Ctrl-C (SIGINT), SIGTERM, which ends a program with the session (a logout, `systemctl --user
// stop`, `kill`), and SIGHUP, which a program started from a terminal gets when the terminal
// closes, run `quit` on the main run loop instead of ending the process at once, so that the
// program quits the ordinary way. A second signal while quitting ends the process. Keep the
// handle while it should hold.
class QuitOnSignal {
public:
    explicit QuitOnSignal(std::function<void()> quit);
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    std::function<void()> quit_;
    FdWatcherHandle watcher_;
    struct sigaction previous_[3] {};
};

// Every program (through its start-up, before main runs) handles the three signals from its
// first moment: while no QuitOnSignal holds quit steps, the program has nothing to save, and a
// signal ends it at once with status 0, never by the signal. A program that takes them by other
// means (a signalfd) blocks them before it makes anything that must be undone.
bool quitOnSignalsFromStart();

// A file that must not outlive the program should a signal end it at once (before its quit steps
// hold, or after them): its instance socket, a file being written. Held while the file is there;
// the signal's handler removes it. At most a few at a time are held (a file beyond those is not).
// Safe to make and drop on any thread.
class RemovedOnSignalEnd {
public:
    explicit RemovedOnSignalEnd(const std::filesystem::path& path);
    ~RemovedOnSignalEnd();
    RemovedOnSignalEnd(const RemovedOnSignalEnd&) = delete;
    RemovedOnSignalEnd& operator=(const RemovedOnSignalEnd&) = delete;

private:
    int slot_ = -1;
};

// For a program that takes the three through a signalfd: blocks them in the calling thread (and so
// in the threads it starts later) and answers the set; the mask before, in `previous` if given.
sigset_t blockQuitSignals(sigset_t* previous = nullptr);

}  // namespace platform

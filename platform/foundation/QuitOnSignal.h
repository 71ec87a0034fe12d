#pragma once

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
};

}  // namespace platform

#pragma once

#include <functional>

#include "platform/runloop/RunLoop.h"

namespace zelmar::helper {

// Ctrl-C (SIGINT) and SIGTERM, which ends the helper with the session, run `quit` on the main run
// loop instead of ending the process at once, so that the helper quits the ordinary way (its
// remotes go dark). A second signal while quitting ends the process. Keep the handle while it
// should hold.
class QuitOnSignal {
public:
    explicit QuitOnSignal(std::function<void()> quit);
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    std::function<void()> quit_;
    platform::FdWatcherHandle watcher_;
};

}  // namespace zelmar::helper

#include "platform/foundation/QuitOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

namespace platform {

namespace {

// The handler only writes one byte; the run loop reads it. Handlers are not inherited by the
// programs started from here, so they keep the default behaviour.
int wakeFds[2] = {-1, -1};
// Ctrl-C, `kill` and the session's end, and the terminal the program was started from closing.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t signalled = 0;
// Whether a QuitOnSignal holds the quit steps; before one does, the program has nothing to save.
volatile sig_atomic_t quitStepsHeld = 0;

// The files RemovedOnSignalEnd holds. A slot is free (0), being filled (1), held (2), or taken by
// the handler (3), which removes its file: a slot the handler has taken is never filled again.
struct Removal {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Removal removals[16];
static_assert(std::atomic<int>::is_always_lock_free);

// Only what a signal handler may do: unlink.
void removeHeldFiles() {
    for (Removal& r : removals)
        if (r.state.exchange(3) == 2) unlink(r.path);
}

void onSignal(int number) {
    if (!quitStepsHeld) {
        removeHeldFiles();
        _exit(0);
    }
    if (signalled) {
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    signalled = 1;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = write(wakeFds[1], &byte, 1);
    errno = saved;
}

void handleQuitSignals(struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kQuitSignals); ++i)
        sigaction(kQuitSignals[i], &action, previous ? &previous[i] : nullptr);
}

}  // namespace

RemovedOnSignalEnd::RemovedOnSignalEnd(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.size() >= PATH_MAX) return;
    for (int i = 0; i < static_cast<int>(std::size(removals)); ++i) {
        int free = 0;
        if (!removals[i].state.compare_exchange_strong(free, 1)) continue;
        std::memcpy(removals[i].path, text.c_str(), text.size() + 1);
        removals[i].state.store(2);
        slot_ = i;
        return;
    }
}

RemovedOnSignalEnd::~RemovedOnSignalEnd() {
    if (slot_ < 0) return;
    int held = 2;
    removals[slot_].state.compare_exchange_strong(held, 0);
}

bool quitOnSignalsFromStart() {
    handleQuitSignals(nullptr);
    return true;
}

sigset_t blockQuitSignals(sigset_t* previous) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : kQuitSignals) sigaddset(&signals, number);
    pthread_sigmask(SIG_BLOCK, &signals, previous);
    return signals;
}

QuitOnSignal::QuitOnSignal(std::function<void()> quit) : quit_(std::move(quit)) {
    signalled = 0;
    if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    watcher_ = RunLoop::main().watch(wakeFds[0], FdWatcher::Readable, [this](unsigned) {
        char bytes[16];
        while (read(wakeFds[0], bytes, sizeof bytes) > 0) {
        }
        if (quit_) quit_();
    });
    handleQuitSignals(previous_);
    quitStepsHeld = 1;
}

QuitOnSignal::~QuitOnSignal() {
    // Back to what was there before: nothing left to save (the start's handler) or the default.
    quitStepsHeld = 0;
    if (watcher_) {
        for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &previous_[i], nullptr);
        watcher_->cancel();
    }
    for (int& fd : wakeFds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace platform

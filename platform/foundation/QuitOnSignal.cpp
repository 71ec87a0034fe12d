#include "platform/foundation/QuitOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

void onSignal(int number) {
    if (!quitStepsHeld) _exit(0);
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

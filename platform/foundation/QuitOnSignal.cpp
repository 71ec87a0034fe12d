#include "platform/foundation/QuitOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The handler only writes one byte; the run loop reads it. Handlers are not inherited by the
// programs started from here, so they keep the default behaviour.
int wakeFds[2] = {-1, -1};
// Ctrl-C, `kill` and the session's end, and the terminal the program was started from closing.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t signalled = 0;

void onSignal(int number) {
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

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> quit) : quit_(std::move(quit)) {
    signalled = 0;
    if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    watcher_ = RunLoop::main().watch(wakeFds[0], FdWatcher::Readable, [this](unsigned) {
        char bytes[16];
        while (read(wakeFds[0], bytes, sizeof bytes) > 0) {
        }
        if (quit_) quit_();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kQuitSignals) sigaction(number, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    for (int number : kQuitSignals) signal(number, SIG_DFL);
    if (watcher_) watcher_->cancel();
    for (int& fd : wakeFds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace platform

/*
 * Runs programs either to completion with their output collected, or detached with their standard
 * streams on /dev/null. ProcessTask hands each request to the installed runner, or to the shared
 * POSIX one when none is installed; the recording runner notes requests and starts nothing. Both
 * POSIX paths go through spawn(). After it, run() feeds and drains three pipes in one poll loop
 * and then reaps the child, while launch() leaves the reaping to a thread.
 */
#include "platform/foundation/ProcessTask.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Null means the real runner. The pointer is not owned, so an installed runner must outlive its
// use.
std::atomic<TaskRunner*> installedRunner{nullptr};

PosixTaskRunner& realRunner() {
    static PosixTaskRunner runner;
    return runner;
}

// The result points into the strings of `request`, which must outlive it. The closing null ends
// the list for posix_spawn.
std::vector<char*> argv(const TaskRequest& request) {
    std::vector<char*> v;
    v.push_back(const_cast<char*>(request.executable.c_str()));
    for (const auto& a : request.arguments) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Skips ends that are -1 and resets what it closes, so it can be used on pipes that were never
// made.
void closePipe(int p[2]) {
    for (int i = 0; i < 2; ++i) {
        if (p[i] >= 0) close(p[i]);
        p[i] = -1;
    }
}

// Spawns with the given descriptors as the child's standard input, output and error (-1: /dev/null).
bool spawn(const TaskRequest& request, int in, int out, int err, pid_t* pid, std::string* error) {
    if (request.executable.empty()) {
        if (error) *error = "no program given";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {in, out, err};
    // dup2 leaves the copies on 0, 1 and 2 open across exec, while the pipe ends they came from
    // carry O_CLOEXEC and close there. Otherwise the child would hold spare ends of its own pipes,
    // and end of file could fail to arrive.
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0) posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        else posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling whatever this process has set.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags the signal set and the mask stored above are ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    auto args = argv(request);
    // A name with a slash is used as a path; one without is looked up in PATH.
    const bool hasSlash = request.executable.find('/') != std::string::npos;
    const int rc = hasSlash ? posix_spawn(pid, request.executable.c_str(), &actions, &attr, args.data(), environ)
                            : posix_spawnp(pid, request.executable.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn returns the error number itself, so the text comes from `rc`, not from
        // errno.
        if (error) *error = "cannot start " + request.executable + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

}  // namespace

TaskResult PosixTaskRunner::run(const TaskRequest& request) {
    TaskResult result;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // Stops at the first failure; pipes not yet made still hold -1, which closePipe() skips.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.error = std::string("cannot make pipes: ") + std::strerror(errno);
        closePipe(inPipe);
        closePipe(outPipe);
        closePipe(errPipe);
        return result;
    }
    pid_t pid = -1;
    if (!spawn(request, inPipe[0], outPipe[1], errPipe[1], &pid, &result.error)) {
        closePipe(inPipe);
        closePipe(outPipe);
        closePipe(errPipe);
        return result;
    }
    result.launched = true;
    // The child has its own copies now. Keeping the write ends of the output pipes open here would
    // prevent read() from ever reporting end of file, and the loop below would not finish.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    int inFd = inPipe[1];
    // A blocking write of a large input could stall while the child itself waits for its full
    // output pipe to be drained. Non-blocking, write() takes what fits and the loop goes back to
    // reading.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // With nothing to send, closing at once lets the child see end of file on its first read.
    if (request.standardInput.empty()) {
        close(inFd);
        inFd = -1;
    }

    const auto start = std::chrono::steady_clock::now();
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&result.standardOutput, &result.standardError};
    bool killed = false;
    while (fds[0] >= 0 || fds[1] >= 0 || inFd >= 0) {
        // -1 makes poll() wait without a limit, which also applies once the child has been killed.
        int timeoutMs = -1;
        if (request.timeLimit && !killed) {
            const auto left = *request.timeLimit - (std::chrono::steady_clock::now() - start);
            if (left <= Duration::zero()) {
                // The loop goes on after the kill, so output already in the pipes is still
                // collected until they report end of file.
                kill(pid, SIGKILL);
                killed = true;
                result.timedOut = true;
            } else {
                // Rounded up: with 0.4 ms left, rounding down would give 0 and make the loop spin
                // until the limit is reached.
                timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            }
        }
        pollfd p[3];
        int n = 0;
        for (int fd : fds) {
            if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        }
        if (inFd >= 0) p[n++] = {inFd, POLLOUT, 0};
        const int r = poll(p, static_cast<nfds_t>(n), timeoutMs);
        // After an interruption all `revents` are still 0, so the pass below does nothing and the
        // remaining time is worked out afresh.
        if (r < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // Checks for any event, not just POLLIN: a closed pipe may report only POLLHUP, and it
            // takes the read of 0 bytes to close it here.
            if (p[i].revents == 0) continue;
            if (p[i].fd == inFd) {
                // Continues after what earlier passes have sent: if 65536 of 100000 bytes went
                // out, this offers the last 34464.
                const ssize_t w = write(inFd, request.standardInput.data() + written, request.standardInput.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written >= request.standardInput.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                if (p[i].fd != fds[k]) continue;
                char buf[4096];
                // Reads at most 4096 bytes per pass; what remains makes the next poll() return at
                // once.
                const ssize_t got = read(fds[k], buf, sizeof buf);
                if (got > 0) sinks[k]->append(buf, static_cast<size_t>(got));
                else if (got == 0 || errno != EINTR) {
                    close(fds[k]);
                    fds[k] = -1;
                }
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child either exits or dies from a signal, so only one of the two fields is set here.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (result.timedOut) result.error = request.executable + " did not finish in time";
    return result;
}

// True means that the program was started; how it ends is not reported.
bool PosixTaskRunner::launch(const TaskRequest& request, std::string* error) {
    pid_t pid = -1;
    if (!spawn(request, -1, -1, -1, &pid, error)) return false;
    // Nobody waits for a launched program; a small thread reaps it so it leaves no zombie.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// Without a responder every run counts as launched, with exit status 0.
TaskResult RecordingTaskRunner::run(const TaskRequest& request) {
    requests.push_back(request);
    if (responder) return responder(request);
    TaskResult r;
    r.launched = true;
    r.exitStatus = 0;
    return r;
}

bool RecordingTaskRunner::launch(const TaskRequest& request, std::string* error) {
    requests.push_back(request);
    if (!launchSucceeds && error) *error = "launch refused by the test runner";
    return launchSucceeds;
}

TaskResult ProcessTask::run(const std::string& executable, const std::vector<std::string>& arguments,
                     std::optional<Duration> timeLimit) {
    // Filled by position, so the order of TaskRequest's members matters here.
    TaskRequest request{executable, arguments, timeLimit, {}};
    return runner().run(request);
}

TaskRunner& ProcessTask::runner() {
    TaskRunner* r = installedRunner.load();
    return r != nullptr ? *r : realRunner();
}

// Returns the runner installed before, null for the real one; passing that value back restores the
// earlier state.
TaskRunner* ProcessTask::setRunner(TaskRunner* runner) {
    return installedRunner.exchange(runner);
}

}  // namespace platform

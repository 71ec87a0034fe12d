#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace platform {

class RemovedOnSignalEnd;

// One running copy of a program per user. The first copy holds the instance lock (a file locked
// in the user's runtime folder, named after the bundle identifier) for as long as it runs and
// listens on a Unix socket beside it; a later copy hands its request to it (open these files, or
// reopen: show yourself) and ends. A later copy never becomes a second running copy: while the lock
// is held it waits for the running copy to take its request. It waits for a copy that is alive
// however long it is busy (up to kLongestWaitSeconds); it gives up on one that stays stopped for
// giveUpSeconds, and then does not run. It becomes the running copy only once the lock is free.
// A request is carried out only when the later copy, still waiting, confirms the running copy's
// answer: a start that gave up (and said that it did not start) is never carried out afterwards.
// Only a peer of the same user is heard (its credentials are checked), each message is bounded,
// and a path travels as data, never as a command.
class SingleInstance {
public:
    struct Request {
        bool reopen = false;            // "show yourself"
        std::vector<std::string> files; // files to open
    };
    using Handler = std::function<void(const Request&)>;

    // The largest message: a path of up to 4096 bytes and its header.
    static constexpr size_t kMaxMessage = 4096 + 16;
    // Files handed over at once, and connections served at once (later ones wait their turn).
    static constexpr size_t kMaxFiles = 64;
    static constexpr size_t kMaxConnections = 8;

    // Failed: a running copy holds the lock, but it refused the request, could not be reached or
    // did not answer in time. Unchecked: whether a copy runs cannot be told (no usable runtime
    // folder, a socket path too long, a lock that cannot be had) or the request cannot be sent.
    // The caller runs in neither case.
    enum class Outcome { First, HandedOver, Failed, Unchecked };

    // After this long without an answer, a later copy says that it waits (`waiting`), and again
    // after each kSayAgainSeconds.
    static constexpr double kSayWaitingSeconds = 3;
    static constexpr double kSayAgainSeconds = 30;
    // A later copy gives up (Failed) on a running copy that has stayed stopped this long (SIGSTOP,
    // a terminal's stop, a debugger): a start that waited on might never end.
    static constexpr double kGiveUpSeconds = 30;
    static double giveUpSeconds;  // kGiveUpSeconds; tests shorten it
    // ... and on one that is alive but has not answered for this long, far past any start on a
    // loaded machine: it is hung.
    static constexpr double kLongestWaitSeconds = 600;

    // What a later copy says while it waits: the running copy's process ID (0 when it is not
    // known), how long it has waited, and whether the running copy is stopped now.
    struct Waiting {
        pid_t runningCopy = 0;
        double seconds = 0;
        bool stopped = false;
    };
    using WaitingHandler = std::function<void(const Waiting&)>;

    // Becomes the listening copy, or hands `request` over to the running one, waiting for it while
    // it holds the instance lock, as said above. Failed or Unchecked (with the reason in
    // `why`) otherwise: the caller must not run then. `folder` is the private runtime folder; `owner` the user whose peers are
    // heard (the caller's own).
    static Outcome claim(const std::string& bundleIdentifier, const Request& request, RunLoop& loop, Handler handler,
                         std::unique_ptr<SingleInstance>* listener, std::string* why = nullptr,
                         std::filesystem::path folder = {}, uid_t owner = getuid(),
                         const WaitingHandler& waiting = nullptr);

    ~SingleInstance();
    const std::filesystem::path& socketPath() const { return path_; }

private:
    struct Connection;
    struct Taken;
    SingleInstance(RunLoop& loop, Handler handler, std::filesystem::path path, int fd, int lockFd, uid_t owner);
    void listen();
    void accept();
    void read(int fd);
    // Takes bytes read from connection `fd`; answers whether the connection is still being read.
    bool take(int fd, Connection& c, std::string_view bytes);
    void drop(int fd);
    // Hands the oldest request taken to the handler, one a pass of the loop.
    static void handleNext(const std::weak_ptr<Taken>& taken);

    RunLoop& loop_;
    // Requests answered and not yet handled, with the handler. Each is handled in a task of its own,
    // so that the starts queued behind it are answered while the program opens what came before.
    std::shared_ptr<Taken> taken_;
    std::filesystem::path path_;
    int fd_;
    int lockFd_;  // holds the instance lock while this copy runs
    uid_t owner_;
    FdWatcherHandle watcher_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    bool closing_ = false;
    std::unique_ptr<RemovedOnSignalEnd> removal_;
};

}  // namespace platform

#include "platform/foundation/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/foundation/ProgramStart.h"
#include "platform/foundation/QuitOnSignal.h"

namespace platform {

// The wire: messages of a 4-byte big-endian length and that many bytes. The first byte says what
// the message is: 'O' open the path that follows, 'R' reopen, 'E' end of the request. The running
// copy answers the whole request with one byte 'k'; the later copy, still waiting, confirms with one
// byte 'y', and only then does the running copy act on it. A later copy that has given up (and said
// that it did not start) never confirms: its request, read later, is dropped.
namespace {

constexpr char kOpen = 'O';
constexpr char kReopen = 'R';
constexpr char kEnd = 'E';
constexpr char kTaken = 'k';
constexpr char kConfirmed = 'y';
constexpr double kIdleSeconds = 5;
// A refused hand-over is tried again after a pause that doubles from the first, for this long.
constexpr double kFirstPauseSeconds = 0.05;
constexpr double kRefusedSeconds = 2;
// How often a waiting copy looks at the lock and the running copy's state.
constexpr int kLookMilliseconds = 250;

// The address of the socket `name` in `folder`: its path when that fits an address, else the path
// through `folderFd` (a descriptor of the folder: /proc/self/fd/N/NAME), which fits whatever the
// folder's length.
bool fillAddress(const std::filesystem::path& folder, const std::string& name, int folderFd, sockaddr_un& address) {
    std::string p = (folder / name).string();
    if (p.size() >= sizeof address.sun_path && folderFd >= 0)
        p = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    if (p.size() >= sizeof address.sun_path) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
    return true;
}

void appendMessage(std::string& out, char type, const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size() + 1);
    const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                            static_cast<char>(n)};
    out.append(header, 4);
    out.push_back(type);
    out += body;
}

enum class Answer { Taken, Refused, LockFree, NoAnswer };

using SteadyClock = std::chrono::steady_clock;

// Whether the instance lock is free: if it is, `lockFd` holds it from now on.
bool takeLock(int lockFd) {
    return flock(lockFd, LOCK_EX | LOCK_NB) == 0;
}

// The process ID the running copy wrote into the lock file; 0 when it cannot be read.
pid_t lockHolder(int lockFd) {
    char text[24] = {};
    const ssize_t n = pread(lockFd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid <= 0x3fffffff ? static_cast<pid_t>(pid) : 0;
}

// Whether process `pid` is stopped (SIGSTOP, a terminal's stop, or held by a debugger): the state
// in /proc/PID/stat. A process that cannot be looked at counts as running.
bool processStopped(pid_t pid) {
    if (pid <= 0) return false;
    char text[512];
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // "PID (NAME) STATE ...": the name may hold anything, the state follows its last ')'.
    const char* end = std::strrchr(text, ')');
    if (!end || end[1] != ' ') return false;
    return end[2] == 'T' || end[2] == 't';
}

// How long a later copy has waited for the running one, what it has said of it, and whether to go
// on: it waits for a running copy that is alive however long that takes (a loaded machine may keep
// a copy busy for minutes), saying so now and then; it gives up on one that has stayed stopped for
// giveUpSeconds, or after kLongestWaitSeconds.
struct WaitNotice {
    SteadyClock::time_point began = SteadyClock::now();
    std::optional<SteadyClock::time_point> said;
    std::optional<SteadyClock::time_point> stoppedSince;
    const SingleInstance::WaitingHandler& waiting;
    int lockFd;
    static std::chrono::duration<double> span(double seconds) { return std::chrono::duration<double>(seconds); }
    double waited() const { return std::chrono::duration<double>(SteadyClock::now() - began).count(); }
    // Looks at the running copy, and says that this copy waits when it is time to.
    void check() {
        const auto now = SteadyClock::now();
        const pid_t pid = lockHolder(lockFd);
        const bool stopped = processStopped(pid);
        if (!stopped) stoppedSince.reset();
        else if (!stoppedSince) stoppedSince = now;
        if (!waiting || now - began < span(SingleInstance::kSayWaitingSeconds)) return;
        if (said && now - *said < span(SingleInstance::kSayAgainSeconds)) return;
        said = now;
        waiting({pid, waited(), stopped});
    }
    bool expired(std::string* why) const {
        const auto now = SteadyClock::now();
        const bool stoppedTooLong = stoppedSince && now - *stoppedSince >= span(SingleInstance::giveUpSeconds);
        const bool tooLong = now - began >= span(SingleInstance::kLongestWaitSeconds);
        if (!stoppedTooLong && !tooLong) return false;
        if (why) {
            const pid_t pid = lockHolder(lockFd);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g",
                          stoppedTooLong ? SingleInstance::giveUpSeconds : SingleInstance::kLongestWaitSeconds);
            *why = "the running copy" + (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                   (stoppedTooLong ? " is stopped and has not answered for " + std::string(seconds) + " s"
                                   : " has not answered for " + std::string(seconds) + " s; it may be hung");
        }
        return true;
    }
};

// Sends all of `bytes`, waiting while the running copy's queue is full for as long as it is waited for.
bool sendAll(int fd, const std::string& bytes, WaitNotice& notice, std::string* why) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, kLookMilliseconds);
            notice.check();
            if (notice.expired(why)) return false;
            continue;
        }
        if (why) *why = std::string("cannot reach the running copy: ") + std::strerror(n < 0 ? errno : EPIPE);
        return false;
    }
    return true;
}

// Hands the request to the running copy and waits for its answer as long as it holds the lock;
// confirms the answer, which makes the request the running copy's to carry out.
Answer handOver(int fd, const SingleInstance::Request& request, int lockFd, WaitNotice& notice, std::string* why) {
    std::string out;
    for (const auto& f : request.files) appendMessage(out, kOpen, f);
    if (request.reopen || request.files.empty()) appendMessage(out, kReopen, "");
    appendMessage(out, kEnd, "");
    if (!sendAll(fd, out, notice, why)) return notice.expired(nullptr) ? Answer::NoAnswer : Answer::Refused;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kLookMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 1) {
            char answer = 0;
            if (recv(fd, &answer, 1, 0) == 1 && answer == kTaken &&
                send(fd, &kConfirmed, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                return Answer::Taken;
            if (why) *why = "the running copy did not take the request";
            return Answer::Refused;
        }
        // Busy, or stopped: the copy holding the lock answers when it runs again. Once it has
        // ended, this copy is the one that runs.
        if (takeLock(lockFd)) return Answer::LockFree;
        notice.check();
        if (notice.expired(why)) return Answer::NoAnswer;
    }
}

}  // namespace

struct SingleInstance::Taken {
    RunLoop& loop;
    Handler handler;
    std::deque<Request> requests;
};

struct SingleInstance::Connection {
    std::string buffer;
    Request request;
    // Answered: the request waits for the later copy's confirmation.
    bool answered = false;
    FdWatcherHandle watcher;
    TimerHandle idle;
};

double SingleInstance::giveUpSeconds = SingleInstance::kGiveUpSeconds;

SingleInstance::Outcome SingleInstance::claim(const std::string& bundleIdentifier, const Request& request,
                                              RunLoop& loop, Handler handler, std::unique_ptr<SingleInstance>* listener,
                                              std::string* why, std::filesystem::path folder, uid_t owner,
                                              const WaitingHandler& waiting) {
    if (bundleIdentifier.empty() || bundleIdentifier.find('/') != std::string::npos || bundleIdentifier[0] == '.') {
        if (why) *why = "no usable bundle identifier";
        return Outcome::Unchecked;
    }
    if (request.files.size() > kMaxFiles) {
        if (why) *why = "too many files at once (at most " + std::to_string(kMaxFiles) + ")";
        return Outcome::Unchecked;
    }
    for (const auto& f : request.files)
        if (f.empty() || f.size() + 1 > kMaxMessage || f.find('\0') != std::string::npos) {
            if (why) *why = "a file name is empty or too long";
            return Outcome::Unchecked;
        }
    if (folder.empty()) {
        auto runtime = userRuntimeFolder(why);
        if (!runtime) return Outcome::Unchecked;
        folder = *runtime;
    }
    const std::string name = bundleIdentifier + ".instance";
    const std::filesystem::path path = folder / name;
    const std::filesystem::path lockPath = folder / (bundleIdentifier + ".lock");
    // A long folder's socket is reached through a descriptor of the folder, held while claiming.
    struct Folder {
        int fd;
        ~Folder() {
            if (fd >= 0) close(fd);
        }
    } folderFd{open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    sockaddr_un address{};
    if (!fillAddress(folder, name, folderFd.fd, address)) {
        if (why)
            *why = "the instance socket's path is too long (" + std::to_string(path.string().size()) +
                   " bytes, at most " + std::to_string(sizeof address.sun_path - 1) + "): " + path.string();
        return Outcome::Unchecked;
    }
    // The lock file stays when a copy ends: removing it could let two copies lock two files.
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        if (why) *why = "cannot open the instance lock " + lockPath.string() + ": " + std::strerror(errno);
        return Outcome::Unchecked;
    }
    auto failed = [&](const std::string& reason, Outcome outcome = Outcome::Failed) {
        close(lockFd);
        if (why) *why = reason;
        return outcome;
    };
    WaitNotice notice{.waiting = waiting, .lockFd = lockFd};
    // Refused hand-overs: when the first came, and the pause before the next try.
    std::optional<SteadyClock::time_point> firstRefusal;
    double pause = kFirstPauseSeconds;
    for (;;) {
        if (takeLock(lockFd)) {
            // This is the running copy now. A socket file left by a copy that ended is removed (the
            // folder is ours alone, and only the holder of the lock binds).
            const std::string pid = std::to_string(getpid()) + "\n";
            // The process ID only helps the message of a later copy.
            [[maybe_unused]] const bool noted =
                ftruncate(lockFd, 0) == 0 && pwrite(lockFd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
            unlink(path.c_str());
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return failed(std::string("socket: ") + std::strerror(errno), Outcome::Unchecked);
            // A signal that ends the program before its quit steps takes the socket file with it.
            auto removal = std::make_unique<RemovedOnSignalEnd>(path);
            // Starts that come together (a file manager opening many files) wait in the queue of
            // the socket until the running copy takes them.
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
                const int error = errno;
                close(fd);
                return failed("cannot listen on " + path.string() + ": " + std::strerror(error), Outcome::Unchecked);
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            listener->reset(new SingleInstance(loop, std::move(handler), path, fd, lockFd, owner));
            (*listener)->removal_ = std::move(removal);
            return Outcome::First;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return failed("cannot lock " + lockPath.string() + ": " + std::strerror(errno), Outcome::Unchecked);
        // A running copy holds the lock: it takes the request. The connection is made without
        // waiting, so that a copy whose queue is full (stopped, or busy with many starts) keeps
        // this one looking at the lock and the time, and saying that it waits.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return failed(std::string("socket: ") + std::strerror(errno), Outcome::Unchecked);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const Answer answer = handOver(fd, request, lockFd, notice, why);
            close(fd);
            if (answer == Answer::Taken) {
                close(lockFd);
                return Outcome::HandedOver;
            }
            if (answer == Answer::NoAnswer) return failed(why ? *why : "");
            if (answer == Answer::Refused) {
                // Tried again after a pause that doubles, until the running copy has refused for
                // kRefusedSeconds: a copy that refuses that long will not take the request.
                const auto now = SteadyClock::now();
                if (!firstRefusal) firstRefusal = now;
                if (now - *firstRefusal >= std::chrono::duration<double>(kRefusedSeconds)) return failed(why ? *why : "");
                poll(nullptr, 0, static_cast<int>(pause * 1000));
                pause = std::min(pause * 2, kRefusedSeconds / 4);
            }
            continue;
        }
        const int connectError = errno;
        close(fd);
        std::string late;
        if (notice.expired(&late)) return failed(late);
        if (connectError != ENOENT && connectError != ECONNREFUSED && connectError != EAGAIN)
            return failed("cannot reach " + path.string() + ": " + std::strerror(connectError));
        // The copy holding the lock is not listening yet, or no longer (it is starting or ending),
        // or its queue of starts is full.
        notice.check();
        poll(nullptr, 0, 50);
    }
}

SingleInstance::SingleInstance(RunLoop& loop, Handler handler, std::filesystem::path path, int fd, int lockFd,
                               uid_t owner)
    : loop_(loop),
      taken_(std::make_shared<Taken>(Taken{loop, std::move(handler), {}})),
      path_(std::move(path)),
      fd_(fd),
      lockFd_(lockFd),
      owner_(owner) {
    listen();
}

void SingleInstance::listen() {
    if (!watcher_) watcher_ = loop_.watch(fd_, FdWatcher::Readable, [this](unsigned) { accept(); });
}

SingleInstance::~SingleInstance() {
    if (watcher_) watcher_->cancel();
    watcher_.reset();
    closing_ = true;
    while (!connections_.empty()) drop(connections_.begin()->first);
    close(fd_);
    // The socket goes before the lock: a copy that takes the lock next binds its own.
    unlink(path_.c_str());
    removal_.reset();
    close(lockFd_);
}

void SingleInstance::accept() {
    for (;;) {
        // Only a few at once: the others wait in the socket's queue (their starts wait for the
        // answer) until a connection ends, and none is turned away for the load.
        const auto reading = std::count_if(connections_.begin(), connections_.end(),
                                           [](const auto& c) { return !c.second->answered; });
        if (static_cast<size_t>(reading) >= kMaxConnections) {
            watcher_->cancel();
            watcher_.reset();
            return;
        }
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t length = sizeof peer;
        // Only the same user may ask anything of this copy.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != owner_) {
            close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->watcher = loop_.watch(fd, FdWatcher::Readable, [this, fd](unsigned) { read(fd); });
        // A request that has not come whole within kIdleSeconds is dropped; what has come by then
        // is read first (the loop may have been busy the whole time).
        c->idle = loop_.after(seconds(kIdleSeconds), [this, fd, connection = c.get()] {
            read(fd);
            // (A request read whole here has ended the connection, and its handler may have
            // taken the number for another.) One answered waits for the later copy's word: dropped
            // now, a confirmation already sent would be lost, and the later copy would have said
            // that it handed over.
            if (auto it = connections_.find(fd);
                it != connections_.end() && it->second.get() == connection && !connection->answered)
                drop(fd);
        });
        connections_[fd] = std::move(c);
    }
}

void SingleInstance::read(int fd) {
    for (;;) {
        auto it = connections_.find(fd);
        if (it == connections_.end()) return;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            drop(fd);
            return;
        }
        if (!take(fd, *it->second, std::string_view(chunk, static_cast<size_t>(n)))) return;
    }
}

bool SingleInstance::take(int fd, Connection& c, std::string_view bytes) {
    c.buffer.append(bytes);
    if (c.answered) {
        // The later copy still waits and confirms: the request is this copy's to carry out.
        // Anything else (its end, as it gave up) drops the request.
        const bool confirmed = c.buffer.size() == 1 && c.buffer[0] == kConfirmed;
        Request request = std::move(c.request);
        drop(fd);
        if (confirmed && taken_->handler) {
            taken_->requests.push_back(std::move(request));
            if (taken_->requests.size() == 1) loop_.post([weak = std::weak_ptr<Taken>(taken_)] { handleNext(weak); });
        }
        return false;
    }
    while (c.buffer.size() >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(c.buffer.data());
        const uint32_t length = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        if (length == 0 || length > kMaxMessage) {
            drop(fd);
            return false;
        }
        if (c.buffer.size() < 4 + length) return true;
        const char type = c.buffer[4];
        std::string body = c.buffer.substr(5, length - 1);
        c.buffer.erase(0, 4 + length);
        if (type == kOpen && !body.empty() && body.find('\0') == std::string::npos &&
            c.request.files.size() < kMaxFiles) {
            c.request.files.push_back(std::move(body));
        } else if (type == kReopen && body.empty()) {
            c.request.reopen = true;
        } else if (type == kEnd && body.empty() && c.buffer.empty()) {
            // Answered, and kept until the later copy confirms or goes: it may have given up
            // meanwhile (this copy was stopped, say), and then the request is not carried out.
            // No timer ends the wait: the later copy confirms at once, or its end closes the
            // connection.
            if (send(fd, &kTaken, 1, MSG_NOSIGNAL) != 1) {
                drop(fd);
                return false;
            }
            c.answered = true;
            if (c.idle) c.idle->cancel();
            // A place for a request being read is free: the queue is served again.
            listen();
            return true;
        } else {
            drop(fd);
            return false;
        }
    }
    return true;
}

void SingleInstance::handleNext(const std::weak_ptr<Taken>& weak) {
    const auto taken = weak.lock();
    if (!taken || taken->requests.empty()) return;
    const Request request = std::move(taken->requests.front());
    taken->requests.pop_front();
    // The next one is posted first: a question the handler asks runs the loop, and a later start
    // (the user asking for the program again) is handled while it waits, as it was taken.
    if (!taken->requests.empty()) taken->loop.post([weak] { handleNext(weak); });
    taken->handler(request);
}

void SingleInstance::drop(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    it->second->watcher->cancel();
    if (it->second->idle) it->second->idle->cancel();
    connections_.erase(it);
    close(fd);
    // A place is free: the queue is served again.
    if (!closing_) listen();
}

}  // namespace platform

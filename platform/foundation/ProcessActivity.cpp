/*
 * Holds off system sleep while activities run, and passes the machine's sleep and wake signals to
 * observers. ProcessActivity keeps a set of tokens and calls its backend only when the set stops
 * being empty or becomes empty again, under its mutex, so a backend must not call back into it.
 * SleepWakeMonitor connects to the system bus when the first observer is added; from then on the
 * main run loop watches the bus descriptor, and each signal is queued there as one task per
 * observer.
 */
#include "platform/foundation/ProcessActivity.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/Bundle.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace platform {

namespace {

// Holds logind's sleep and idle inhibitor through a systemd-inhibit child for as long as needed.
class SystemdInhibitBackend final : public ProcessActivity::Backend {
public:
    ~SystemdInhibitBackend() override { release(); }

    // The inhibitor lasts as long as the child, which sleeps forever until release() ends it. If
    // the spawn fails, `pid_` stays -1, release() does nothing and a later call tries again.
    void inhibit(const std::string& reason) override {
        if (pid_ > 0) return;
        const std::string who = "--who=" + *Bundle::main().infoDictionary().find("CFBundleName")->string();
        const std::string why = "--why=" + reason;
        std::vector<std::string> args = {"systemd-inhibit", "--what=sleep:idle", who, why, "--mode=block",
                                         "sleep", "infinity"};
        std::vector<char*> argv;
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "systemd-inhibit", &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waiting after the signal reaps the child, so that it leaves no zombie.
    void release() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class CountingBackend final : public ProcessActivity::Backend {
public:
    void inhibit(const std::string&) override {}
    void release() override {}
};

}  // namespace

std::unique_ptr<ProcessActivity::Backend> ProcessActivity::systemBackend() {
    std::error_code ec;
    // This directory exists only where systemd is the running init. The error code overload
    // answers false instead of throwing.
    const bool logind = std::filesystem::exists("/run/systemd/system", ec);
    const bool tool = access("/usr/bin/systemd-inhibit", X_OK) == 0 || access("/bin/systemd-inhibit", X_OK) == 0;
    if (logind && tool) return std::make_unique<SystemdInhibitBackend>();
    return std::make_unique<CountingBackend>();
}

ProcessActivity& ProcessActivity::shared() {
    static ProcessActivity activity(systemBackend());
    return activity;
}

ProcessActivity::ProcessActivity(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

ProcessActivity::Token ProcessActivity::begin(const std::string& reason) {
    std::lock_guard lock(mutex_);
    const Token token = next_++;
    // Only the reason that begins an empty set reaches the backend; overlapping activities share
    // that one inhibitor.
    if (active_.empty() && backend_) backend_->inhibit(reason);
    active_.insert(token);
    return token;
}

void ProcessActivity::end(Token token) {
    std::lock_guard lock(mutex_);
    if (active_.erase(token) == 0) return;
    if (active_.empty() && backend_) backend_->release();
}

size_t ProcessActivity::activeCount() const {
    std::lock_guard lock(mutex_);
    return active_.size();
}

// Swaps without calling either backend, so activities already running are not announced to the new
// one.
std::unique_ptr<ProcessActivity::Backend> ProcessActivity::setBackend(std::unique_ptr<Backend> backend) {
    std::lock_guard lock(mutex_);
    std::swap(backend, backend_);
    return backend;
}

SleepWakeMonitor& SleepWakeMonitor::shared() {
    static SleepWakeMonitor monitor;
    return monitor;
}

SleepWakeMonitor::~SleepWakeMonitor() {
    // The watcher's callback uses the bus pointer, so it has to stop before the bus is released.
    if (watcher_) watcher_->cancel();
    if (slot_ != nullptr) sd_bus_slot_unref(static_cast<sd_bus_slot*>(slot_));
    if (bus_ != nullptr) sd_bus_flush_close_unref(static_cast<sd_bus*>(bus_));
}

SleepWakeMonitor::Token SleepWakeMonitor::addObserver(std::function<void(Event)> observer) {
    Token token;
    bool first;
    {
        std::lock_guard lock(mutex_);
        token = next_++;
        observers_.emplace_back(token, std::make_shared<std::function<void(Event)>>(std::move(observer)));
        // Decided under the lock so that just one caller connects. A failed attempt also counts
        // and is not repeated.
        first = !triedConnect_;
        triedConnect_ = true;
    }
    // Called with the lock released: connect() can process a waiting signal, and deliver() takes
    // the same mutex.
    if (first) connect();
    return token;
}

void SleepWakeMonitor::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

void SleepWakeMonitor::simulate(Event event) {
    deliver(event);
}

// Copies the observers under the lock and queues the calls. The shared pointer keeps a function
// alive until its task has run, so removing an observer does not withdraw a notice already queued.
void SleepWakeMonitor::deliver(Event event) {
    std::vector<std::shared_ptr<std::function<void(Event)>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& o : observers_) targets.push_back(o.second);
    }
    for (auto& t : targets) {
        RunLoop::main().async([t, event] {
            if (*t) (*t)(event);
        });
    }
}

int SleepWakeMonitor::onSignal(void* message, void* userdata, void*) {
    // sd-bus writes a boolean ("b") into an int, so a bool here would be overrun. logind sends
    // true before sleep and false after waking.
    int goingToSleep = 0;
    if (sd_bus_message_read(static_cast<sd_bus_message*>(message), "b", &goingToSleep) < 0) return 0;
    static_cast<SleepWakeMonitor*>(userdata)->deliver(goingToSleep ? Event::WillSleep : Event::DidWake);
    return 0;
}

void SleepWakeMonitor::connect() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0 || bus == nullptr) return;  // no system bus: only simulated notices
    sd_bus_slot* slot = nullptr;
    const int rc = sd_bus_match_signal(
        bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "PrepareForSleep",
        [](sd_bus_message* m, void* userdata, sd_bus_error* e) { return onSignal(m, userdata, e); }, this);
    if (rc < 0) {
        sd_bus_unref(bus);
        return;
    }
    bus_ = bus;
    slot_ = slot;
    const int fd = sd_bus_get_fd(bus);
    if (fd < 0) return;
    watcher_ = RunLoop::main().watch(fd, FdWatcher::Readable, [bus](unsigned) {
        // One call handles at most one message; a positive result means there may be more.
        while (sd_bus_process(bus, nullptr) > 0) {
        }
    });
    // Messages read from the socket during the setup above already wait inside the bus object,
    // where the descriptor would not report them as readable.
    while (sd_bus_process(bus, nullptr) > 0) {
    }
}

}  // namespace platform

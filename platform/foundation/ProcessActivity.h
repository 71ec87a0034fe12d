#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace platform {

// Keeps the machine awake while long work runs: every begun activity holds an inhibitor until it
// ends. On Linux the inhibitor is systemd-logind's (through systemd-inhibit) where it is there;
// elsewhere activities are only counted.
class ProcessActivity {
public:
    using Token = uint64_t;

    class Backend {
    public:
        virtual ~Backend() = default;
        virtual void inhibit(const std::string& reason) = 0;  // the first activity began
        virtual void release() = 0;                          // the last activity ended
    };

    // Counts what it is asked, for tests.
    class RecordingBackend final : public Backend {
    public:
        void inhibit(const std::string& reason) override { reasons.push_back(reason), ++inhibits; }
        void release() override { ++releases; }
        std::vector<std::string> reasons;
        int inhibits = 0;
        int releases = 0;
    };

    static ProcessActivity& shared();
    explicit ProcessActivity(std::unique_ptr<Backend> backend);

    Token begin(const std::string& reason);
    // Ends an activity; an unknown or already ended token is ignored.
    void end(Token token);
    size_t activeCount() const;

    // Replaces the backend (tests); answers the old one.
    std::unique_ptr<Backend> setBackend(std::unique_ptr<Backend> backend);
    static std::unique_ptr<Backend> systemBackend();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<Backend> backend_;
    std::set<Token> active_;
    Token next_ = 1;
};

// Sleep and wake notices of the machine (logind's PrepareForSleep where there is a system bus).
// Observers run on the main run loop.
class SleepWakeMonitor {
public:
    enum class Event { WillSleep, DidWake };
    using Token = uint64_t;

    static SleepWakeMonitor& shared();
    ~SleepWakeMonitor();

    Token addObserver(std::function<void(Event)> observer);
    void removeObserver(Token token);
    // Delivers an event as if the machine sent it (tests).
    void simulate(Event event);
    // Whether the machine's notices are being followed.
    bool isConnected() const { return bus_ != nullptr; }

private:
    void connect();
    void deliver(Event event);
    static int onSignal(void* message, void* userdata, void* error);

    std::mutex mutex_;
    std::vector<std::pair<Token, std::shared_ptr<std::function<void(Event)>>>> observers_;
    Token next_ = 1;
    bool triedConnect_ = false;
    void* bus_ = nullptr;
    void* slot_ = nullptr;
    FdWatcherHandle watcher_;
};

}  // namespace platform

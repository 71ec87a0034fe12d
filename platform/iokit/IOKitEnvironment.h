#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"

namespace platform {

// The kernel log: every IOLog line, kept for inspection and optionally echoed to a stream.
class KernelLog {
public:
    static KernelLog& shared();

    void append(std::string line);
    std::vector<std::string> lines() const;
    // Lines that contain `text`.
    size_t count(const std::string& text) const;
    void clear();
    // Where lines are echoed as they arrive (nullptr: nowhere).
    void setEcho(FILE* stream);
    // Called with every line as it arrives, on the logging thread.
    void setObserver(std::function<void(const std::string&)> observer);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    FILE* echo_ = nullptr;
    std::function<void(const std::string&)> observer_;
};

// The clock of the kernel services: work loops, timers, sleeps and the uptime clock all use it.
class IOKitEnvironment {
public:
    static Clock& clock();
    static void setClock(Clock* clock);  // nullptr: the real clock
};

// Installs a clock (usually a virtual one) for the life of the scope and starts with an empty log.
class ScopedIOKitEnvironment {
public:
    explicit ScopedIOKitEnvironment(Clock& clock);
    ~ScopedIOKitEnvironment();
    ScopedIOKitEnvironment(const ScopedIOKitEnvironment&) = delete;
    ScopedIOKitEnvironment& operator=(const ScopedIOKitEnvironment&) = delete;
};

// printf-style line to the kernel log.
void IOLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sleeps the calling thread for `ms` milliseconds of the kernel clock.
void IOSleep(uint32_t ms);
// The uptime clock, in absolute-time units (nanoseconds here).
void clock_get_uptime(uint64_t* result);
uint64_t mach_absolute_time();

}  // namespace platform

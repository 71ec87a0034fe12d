/*
 * Holds the process-wide state that the kernel services share: one log and one replaceable clock.
 * IOLog formats a line and hands it to the log, which echoes it, stores it and then tells the
 * observer. IOSleep and the uptime calls ask for the current clock on each use, so installing a
 * virtual clock moves them together.
 */
#include "platform/iokit/IOKitEnvironment.h"

#include <atomic>

#include "platform/iokit/IOReturn.h"

namespace platform {

const char* ioReturnName(IOReturn r) {
    switch (r) {
        case kIOReturnSuccess: return "kIOReturnSuccess";
        case kIOReturnError: return "kIOReturnError";
        case kIOReturnNoMemory: return "kIOReturnNoMemory";
        case kIOReturnNoResources: return "kIOReturnNoResources";
        case kIOReturnNoDevice: return "kIOReturnNoDevice";
        case kIOReturnNotPrivileged: return "kIOReturnNotPrivileged";
        case kIOReturnBadArgument: return "kIOReturnBadArgument";
        case kIOReturnExclusiveAccess: return "kIOReturnExclusiveAccess";
        case kIOReturnUnsupported: return "kIOReturnUnsupported";
        case kIOReturnNotOpen: return "kIOReturnNotOpen";
        case kIOReturnBusy: return "kIOReturnBusy";
        case kIOReturnTimeout: return "kIOReturnTimeout";
        case kIOReturnNotReady: return "kIOReturnNotReady";
        case kIOReturnNotAttached: return "kIOReturnNotAttached";
        case kIOReturnNotPermitted: return "kIOReturnNotPermitted";
        case kIOReturnAborted: return "kIOReturnAborted";
        case kIOReturnNoInterrupt: return "kIOReturnNoInterrupt";
        default: return "unknown IOReturn";
    }
}

KernelLog& KernelLog::shared() {
    static KernelLog log;
    return log;
}

// The observer is copied under the lock and called after it is released, so it may itself read or
// append to the log without deadlocking. An observer replaced in the meantime can still receive
// this line.
void KernelLog::append(std::string line) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        if (echo_) {
            std::fputs(line.c_str(), echo_);
            if (line.empty() || line.back() != '\n') std::fputc('\n', echo_);
            std::fflush(echo_);
        }
        observer = observer_;
        // The line is stored as passed, without the newline added to the echo. The 10001st line
        // triggers the trim below, which drops the oldest 5000 and leaves 5001.
        lines_.push_back(line);
        // A long-running driver must not grow the log without bound.
        if (lines_.size() > 10000) lines_.erase(lines_.begin(), lines_.begin() + 5000);
    }
    if (observer) observer(line);
}

std::vector<std::string> KernelLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// A line counts once however often it contains the text, and an empty text matches every line.
size_t KernelLog::count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void KernelLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void KernelLog::setEcho(FILE* stream) {
    std::lock_guard lock(mutex_);
    echo_ = stream;
}

void KernelLog::setObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

namespace {
// Not owned: a clock installed here must outlive its use. nullptr selects the real clock.
std::atomic<Clock*> g_clock{nullptr};
}

Clock& IOKitEnvironment::clock() {
    Clock* c = g_clock.load();
    return c ? *c : Clock::real();
}

void IOKitEnvironment::setClock(Clock* clock) { g_clock.store(clock); }

ScopedIOKitEnvironment::ScopedIOKitEnvironment(Clock& clock) {
    IOKitEnvironment::setClock(&clock);
    KernelLog::shared().clear();
}

// Goes back to the real clock, not to one installed earlier, so scopes do not nest. The collected
// lines and the echo stream stay as they are.
ScopedIOKitEnvironment::~ScopedIOKitEnvironment() {
    IOKitEnvironment::setClock(nullptr);
    KernelLog::shared().setObserver(nullptr);
}

void IOLog(const char* format, ...) {
    // vsnprintf cuts longer messages to 1023 characters and still ends them with a null.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    KernelLog::shared().append(buffer);
}

void IOSleep(uint32_t ms) { IOKitEnvironment::clock().sleepFor(std::chrono::milliseconds(ms)); }

void clock_get_uptime(uint64_t* result) {
    if (result) *result = mach_absolute_time();
}

uint64_t mach_absolute_time() {
    return static_cast<uint64_t>(IOKitEnvironment::clock().now().count());
}

}  // namespace platform

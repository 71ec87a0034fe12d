#include "platform/runloop/qt/QtRunLoopBridge.h"

#include <chrono>

namespace platform {

QtRunLoopBridge::QtRunLoopBridge(RunLoop& loop, QObject* parent)
    : QObject(parent), loop_(loop), notifier_(loop.pollDescriptor(), QSocketNotifier::Read) {
    loop_.adoptCurrentThread();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { service(); });
    connect(&timer_, &QTimer::timeout, this, [this] { service(); });
    loop_.setTimerChangedHook([this] { rearm(); });
    QTimer::singleShot(0, this, [this] { service(); });
}

QtRunLoopBridge::~QtRunLoopBridge() {
    loop_.setTimerChangedHook(nullptr);
}

void QtRunLoopBridge::service() {
    // A modal Qt loop started from inside a task re-enters here; the nested pass runs the loop too.
    loop_.runUntilIdle();
    rearm();
}

void QtRunLoopBridge::rearm() {
    auto next = loop_.timeUntilNextTimer();
    if (!next) {
        timer_.stop();
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next).count();
    timer_.start(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)));
}

}  // namespace platform

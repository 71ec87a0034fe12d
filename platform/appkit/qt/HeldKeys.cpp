#include "platform/appkit/qt/HeldKeys.h"

#include <utility>

namespace appkit::qt {

std::vector<Event> HeldKeys::key(const Stroke& s, Event e) {
    std::vector<Event> now;
    if (!s.down && s.markedRepeat) return now;
    e.timestamp = strokeTime(s.time, e.timestamp);
    bool repeat = s.markedRepeat;
    if (kept_) {
        if (s.down && s.code == keptCode_ && s.time - keptTime_ <= kRepeatGapMs) {
            kept_.reset();
            repeat = true;
        } else {
            now.push_back(*takeKept());
        }
    }
    if (s.down) {
        // A press of a key that is down already is a repeat, whether the window system marks it
        // or not (asked to, an X server sends a held key's repeats as presses alone, unmarked).
        if (!down_.insert(s.code).second) repeat = true;
        e.isARepeat = repeat;
        now.push_back(std::move(e));
        return now;
    }
    e.isARepeat = false;
    if (unmarkedRepeatReleases_ && !s.modifier) {
        kept_ = std::move(e);
        keptCode_ = s.code;
        keptTime_ = s.time;
        lateRounds_ = 0;
        return now;
    }
    down_.erase(s.code);
    now.push_back(std::move(e));
    return now;
}

std::optional<Event> HeldKeys::waitEnded(int64_t waitedMs) {
    if (!kept_) return std::nullopt;
    if (waitedMs >= kLateWaitMs && lateRounds_ < kMostLateRounds) {
        ++lateRounds_;
        return std::nullopt;
    }
    return takeKept();
}

std::optional<Event> HeldKeys::letGo() {
    std::optional<Event> kept = takeKept();
    down_.clear();
    return kept;
}

std::optional<Event> HeldKeys::takeKept() {
    if (!kept_) return std::nullopt;
    down_.erase(keptCode_);
    return std::exchange(kept_, std::nullopt);
}

double HeldKeys::strokeTime(uint64_t stamp, double made) {
    if (stamp == 0) return made;
    // The window system's stamps are milliseconds that wrap at 32 bits (X): spans are taken
    // modulo that, signed, so a stroke a little before the first is earlier, not 49 days later.
    const auto ms = static_cast<uint32_t>(stamp);
    if (!firstStroke_) firstStroke_ = {ms, made};
    const auto since = static_cast<int32_t>(ms - firstStroke_->first);
    return firstStroke_->second + since / 1000.0;
}

}  // namespace appkit::qt

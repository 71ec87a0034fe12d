#pragma once

// Internal to the layer: the key events of the window system, as the views take them. A held key
// is one key-down, its repeats (key-downs marked as repeats) and one key-up.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/appkit/Event.h"

namespace appkit::qt {

class HeldKeys {
public:
    // How long a release waits for a repeated press, and how far apart in time (the window
    // system's clock) the two may be to count as one repeat.
    static constexpr int64_t kWaitMs = 40;
    static constexpr uint64_t kRepeatGapMs = 2;
    // A wait that ends this late means the program was held up: the repeated press may be queued
    // already behind the timer, so the release waits another round (a few more at most).
    static constexpr int64_t kLateWaitMs = 2 * kWaitMs;
    static constexpr int kMostLateRounds = 5;

    // What the window system says of one key going down or up.
    struct Stroke {
        bool down = false;
        uint32_t code = 0;       // the key's scan code
        uint64_t time = 0;       // the window system's time stamp, in milliseconds
        bool markedRepeat = false;  // the window system marks it part of a repeat
        bool modifier = false;
    };

    // `unmarkedRepeatReleases`: the window system may send a held key's repeats as a release and
    // a press each, the release not marked as a repeat (an X server that cannot be asked for
    // presses alone). Such a release is kept until the next key event or a short wait shows
    // whether it was the user's. Otherwise every release is the user's, or marked.
    explicit HeldKeys(bool unmarkedRepeatReleases) : unmarkedRepeatReleases_(unmarkedRepeatReleases) {}

    // The events to deliver now, in order, for a stroke and the event made of it (stamped when it
    // was made). An event is given the time of its stroke: the window system's time stamps, which
    // keep the pace of the user's keys however late the program takes them, carried onto the run
    // loop's clock from the first stroke seen. A stroke with no time stamp keeps the event's.
    std::vector<Event> key(const Stroke& s, Event e);
    // Whether a release waits: the caller ends the wait with waitEnded after kWaitMs.
    bool waiting() const { return kept_.has_value(); }
    // The wait ended `waitedMs` after it began: the release, or none while it waits another round.
    std::optional<Event> waitEnded(int64_t waitedMs);
    // The keyboard went elsewhere: the release that waited, if any; the keys down are forgotten
    // (their releases go to where the keyboard went).
    std::optional<Event> letGo();

private:
    std::optional<Event> takeKept();
    double strokeTime(uint64_t stamp, double made);

    bool unmarkedRepeatReleases_;
    std::set<uint32_t> down_;
    std::optional<Event> kept_;
    uint32_t keptCode_ = 0;
    uint64_t keptTime_ = 0;
    int lateRounds_ = 0;
    // The first stroke's time stamp and the run loop's time of its event.
    std::optional<std::pair<uint32_t, double>> firstStroke_;
};

}  // namespace appkit::qt

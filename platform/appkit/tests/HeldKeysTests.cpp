#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/qt/HeldKeys.h"

using namespace appkit;
using appkit::qt::HeldKeys;

namespace {
constexpr uint32_t kT = 28, kC = 54;

HeldKeys::Stroke press(uint32_t code, uint64_t time, bool marked = false) { return {true, code, time, marked, false}; }
HeldKeys::Stroke release(uint32_t code, uint64_t time, bool marked = false) { return {false, code, time, marked, false}; }

// What the views are given, one word an event: "T", "T+" (a repeat), "T^" (key-up).
struct Keys {
    HeldKeys keys;
    std::string given;
    void take(const std::vector<Event>& events) {
        for (const Event& e : events) {
            given += given.empty() ? "" : " ";
            given += e.keyCode == kT ? "T" : "C";
            given += e.type == EventType::KeyUp ? "^" : e.isARepeat ? "+" : "";
        }
    }
    Keys& operator<<(const HeldKeys::Stroke& s) {
        take(keys.key(s, Event::key(s.down ? EventType::KeyDown : EventType::KeyUp, static_cast<uint16_t>(s.code), "t")));
        return *this;
    }
    // The wait for a kept release ends this long after it began (a timer, late or not).
    Keys& waited(int64_t ms) {
        if (auto e = keys.waitEnded(ms)) take({*e});
        return *this;
    }
};
}  // namespace

// An X server asked for presses alone sends a held T as presses and one release; the release is
// the user's and goes at once, however late anything arrives.
TEST(HeldKeys, RepeatsAsPressesAloneGiveOneKeyDownAndOneKeyUp) {
    Keys k{HeldKeys(false), {}};
    k << press(kT, 1000) << press(kT, 1500) << press(kT, 1540) << press(kT, 1580);
    EXPECT_EQ(k.given, "T T+ T+ T+");
    k << release(kT, 3000);
    EXPECT_FALSE(k.keys.waiting());
    EXPECT_EQ(k.given, "T T+ T+ T+ T^");
    // Let go and pressed again quickly: two presses, each its own.
    k << press(kT, 3030) << release(kT, 3060) << press(kT, 3060);
    EXPECT_EQ(k.given, "T T+ T+ T+ T^ T T^ T");
}

// Strokes taken in a burst keep the window system's spacing on the run loop's clock, across the
// wrap of its 32-bit milliseconds; a stroke with no time stamp keeps its event's time.
TEST(HeldKeys, EventsCarryTheirStrokesTimes) {
    HeldKeys keys(false);
    std::vector<double> times;
    const auto take = [&](const HeldKeys::Stroke& s, double made) {
        auto e = Event::key(s.down ? EventType::KeyDown : EventType::KeyUp, static_cast<uint16_t>(s.code), "t");
        e.timestamp = made;
        for (const Event& given : keys.key(s, e)) times.push_back(given.timestamp);
    };
    take(press(kT, 0xFFFFFF00u), 100);
    take(press(kT, 0xFFFFFF00u + 500), 100);
    take(press(kT, 0x00000100u + 4), 100);  // 516 ms after the first, past the wrap
    take(release(kT, 0), 107);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_DOUBLE_EQ(times[0], 100);
    EXPECT_DOUBLE_EQ(times[1], 100.5);
    EXPECT_DOUBLE_EQ(times[2], 100.516);
    EXPECT_DOUBLE_EQ(times[3], 107);
}

// Under Wayland Qt repeats a held key itself, as a release and a press both marked.
TEST(HeldKeys, MarkedRepeatReleasesGoNoFurther) {
    Keys k{HeldKeys(false), {}};
    k << press(kT, 1000) << release(kT, 1500, true) << press(kT, 1500, true) << press(kC, 1600) << release(kC, 1650)
      << release(kT, 2000);
    EXPECT_EQ(k.given, "T T+ C C^ T^");
}

// On an X server that sends releases with the repeats, a release waits for the press that comes
// with it (same key, same time), and is the user's when another key or the end of the wait comes
// first; a wait that ends late (the program held up) waits another round.
TEST(HeldKeys, UnmarkedRepeatReleasesWaitForTheirPress) {
    Keys k{HeldKeys(true), {}};
    k << press(kT, 1000) << release(kT, 1500);
    EXPECT_TRUE(k.keys.waiting());
    k << press(kT, 1500) << release(kT, 1540) << press(kT, 1541);
    EXPECT_EQ(k.given, "T T+ T+");
    k << release(kT, 2000);
    k.waited(HeldKeys::kLateWaitMs + 30);  // late: the press may be queued behind the timer
    EXPECT_EQ(k.given, "T T+ T+");
    k << press(kT, 2000) << release(kT, 2500) << press(kC, 2510);
    EXPECT_EQ(k.given, "T T+ T+ T+ T^ C");
    k << release(kC, 2600);
    k.waited(HeldKeys::kWaitMs);
    // A press of the same key later is a new press, not a repeat.
    k << press(kC, 2700);
    EXPECT_EQ(k.given, "T T+ T+ T+ T^ C C^ C");
}

// The keyboard going elsewhere hands back a kept release and forgets the keys down: the next
// press of a key held then is a new press.
TEST(HeldKeys, TheKeyboardGoingElsewhereEndsTheKeysDown) {
    for (const bool unmarked : {false, true}) {
        Keys k{HeldKeys(unmarked), {}};
        k << press(kT, 1000) << press(kC, 1100) << release(kC, 1200);
        if (auto e = k.keys.letGo()) k.take({*e});
        k << press(kT, 1300);
        EXPECT_EQ(k.given, "T C C^ T") << (unmarked ? "releases with repeats" : "presses alone");
    }
}

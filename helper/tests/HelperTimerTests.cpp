// The repeating timer and the host clock of the helper.

#include <cmath>
#include <limits>

#include "helper/HelperTimers.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/SerialQueue.h"
#include <gtest/gtest.h>

namespace zelmar::helper::test {
namespace {

using platform::seconds;

// The loop is built on the clock, so the clock is declared first and outlives it.
class HelperTimers : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
};

TEST_F(HelperTimers, StartNowFiresAtOnceThenEveryIntervalUntilCancelled) {
    std::vector<double> fired;
    // The third argument is the start time, where 0 means at once; the leeway of 0.2 exceeds the
    // interval and still must not delay an event on the virtual clock.
    auto timer = repeatingTimerWithInterval(0.1, 0.2, 0, loop.loop(), [&] { fired.push_back(clock.nowSeconds()); });
    loop.loop().runUntilIdle();
    ASSERT_EQ(fired.size(), 1u) << "the first event comes at once";
    EXPECT_EQ(fired[0], 0.0);
    clock.advance(0.35);
    // One event at 0, then those at 0.1, 0.2 and 0.3, make four by 0.35.
    EXPECT_EQ(fired.size(), 4u);
    timer->cancel();
    clock.advance(1.0);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_TRUE(timer->isCancelled());
}

TEST_F(HelperTimers, LaterStartAndDroppedHandle) {
    int fired = 0;
    // The start is an absolute time on the loop's clock, not a delay, hence the addition to now.
    const uint64_t start = static_cast<uint64_t>((clock.now() + seconds(2)).count());
    auto timer = repeatingTimerWithInterval(1, 0, start, loop.loop(), [&] { ++fired; });
    clock.advance(1.9);
    EXPECT_EQ(fired, 0);
    clock.advance(0.1);
    EXPECT_EQ(fired, 1);
    clock.advance(1.0);
    EXPECT_EQ(fired, 2);
    timer.reset();
    clock.advance(5.0);
    EXPECT_EQ(fired, 2) << "a timer nobody holds stops";
}

TEST_F(HelperTimers, RunsOnTheGivenQueue) {
    platform::SerialQueue queue("helper.timer.test", clock);
    std::atomic<int> onQueue{0};
    // A call on the queue adds 1 and a call elsewhere adds 100, so the expected 3 proves both the
    // count (at 0, 0.5 and 1.0) and the place; one stray call would give 102.
    auto timer = repeatingTimerWithInterval(0.5, 0, 0, queue, [&] { onQueue += queue.isCurrent() ? 1 : 100; });
    clock.advance(1.0);
    queue.waitUntilIdle();
    EXPECT_EQ(onQueue.load(), 3);
    timer->cancel();
}

TEST_F(HelperTimers, IntervalsThatAreNoNanosecondCountThrow) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The limit is the unsigned 64-bit range, about 1.845e19: 1.8e10 s is 1.8e19 ns and fits. A
    // leeway of -1e-12 s is far below one nanosecond but is refused for its sign, while -0.0
    // counts as zero.
    struct Case {
        double interval, leeway;
        bool throws;
    } cases[] = {
        {-0.1, 0, true}, {0.1, -1e-12, true}, {kNaN, 0, true}, {0.1, kNaN, true}, {kInf, 0, true},
        {2e10, 0, true},  // 2e19 ns: beyond 64 bits
        {1.8e10, 0, false}, {0, 0, false}, {-0.0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " " << c.leeway);
        if (c.throws) {
            EXPECT_THROW(repeatingTimerWithInterval(c.interval, c.leeway, 0, loop.loop(), [] {}), TimerError);
        } else {
            EXPECT_NO_THROW(repeatingTimerWithInterval(c.interval, c.leeway, 0, loop.loop(), [] {})->cancel());
        }
    }
    TimerError a, b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.code(), 0);
    EXPECT_EQ(a.hashValue(), 0u);
    EXPECT_STREQ(a.domain(), "FacetHelper.TimerError");
}

TEST_F(HelperTimers, ZeroIntervalFiresOnce) {
    int fired = 0;
    // An interval of zero means no repetition, rather than an endless run of events at the same
    // moment.
    auto timer = repeatingTimerWithInterval(0, 0, 0, loop.loop(), [&] { ++fired; });
    clock.advance(1.0);
    EXPECT_EQ(fired, 1);
}

TEST_F(HelperTimers, HostTimeIsTheClockInSeconds) {
    clock.advance(2.5);
    // No clock is passed in, so agreement with the virtual clock shows that host time follows the
    // main run loop's clock instead of real time.
    EXPECT_DOUBLE_EQ(HostTimeUtility::getCurrentHostTimeSecs(), clock.nowSeconds());
    EXPECT_DOUBLE_EQ(HostTimeUtility::conversion, 1e-9);
}

}  // namespace
}  // namespace zelmar::helper::test

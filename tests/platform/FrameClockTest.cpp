#include <future>

#include <gtest/gtest.h>

#include "fakes/FakeClock.h"
#include "platform/FrameClock.h"
#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

using namespace std::chrono_literals;

// After a presented tick that took `presentTook`, is the next tick due at once or only when the
// timer's period (16.67 ms at 60 Hz) has passed since the previous tick?
TEST(TimerFrameClock, OnlyAPresentThatWaitedForTheRefreshMakesTheNextTickDueAtOnce) {
    struct Case {
        Clock::duration presentTook;
        bool dueAtOnce;
    };
    const Case cases[] = {
        {15ms, true},   // a swap that waited for the vertical blank
        {13ms, true},   // just over three quarters of the period
        {12ms, false},  // a swap that only drew: the timer keeps the rate
        {2ms, false},
    };
    for (const Case& c : cases) {
        fakes::FakeClock clock;
        TimerFrameClock frames(clock, 60.0);
        ASSERT_TRUE(frames.waitForTick());  // the first tick is due at once
        clock.advance(c.presentTook);
        frames.notePresented();
        auto next = std::async(std::launch::async, [&] { return frames.waitForTick(); });
        if (c.dueAtOnce) {
            ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
        } else {
            ASSERT_TRUE(test::processEventsUntil([&] { return clock.waitingThreads() == 1; }));
            EXPECT_EQ(next.wait_for(20ms), std::future_status::timeout);
            clock.advance(std::chrono::microseconds(16667) - c.presentTook);
            ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
        }
        EXPECT_TRUE(next.get());
    }
}

TEST(TimerFrameClock, InterruptReleasesTheWaitingThreadForGood) {
    fakes::FakeClock clock;
    TimerFrameClock frames(clock, 30.0);
    ASSERT_TRUE(frames.waitForTick());
    auto next = std::async(std::launch::async, [&] { return frames.waitForTick(); });
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.waitingThreads() == 1; }));
    frames.interrupt();
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(next.get());
    EXPECT_FALSE(frames.waitForTick());
}

}  // namespace
}  // namespace ovistra::platform

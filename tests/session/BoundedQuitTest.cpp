/*
 * Checks that quitting waits for the state's teardown, but only up to a bound, and that the exit
 * callback runs once: with true if the teardown ended in time, false if the bound ran out.
 * Requesting a quit stops the session through the state's chain, so an operation queued earlier
 * holds the teardown back.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "platform/ClockAwait.h"
#include "session/BoundedQuit.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQuit, ExitsAsSoonAsTheTeardownFinishes) {
    test::AppStateFixture f;
    f.state->setStatus(AppStatus::running());
    f.state->setWantRunning(true);
    std::vector<bool> exits;
    BoundedQuit quit(f.clock, *f.state, [&](bool inTime) { exits.push_back(inTime); });
    quit.request();
    // A repeated request must not lead to a second exit.
    quit.request();
    f.clock.advance(100ms);
    EXPECT_EQ(exits, std::vector<bool>{true});
    EXPECT_FALSE(f.state->wantRunning());
    EXPECT_EQ(f.state->status(), AppStatus::idle());
    // Passes the 3 s bound, where a timeout left armed would report a second exit.
    f.clock.advance(5s);
    EXPECT_EQ(exits.size(), 1u);
}

TEST(BoundedQuit, GivesUpOnAHangingTeardownAfterThreeSeconds) {
    test::AppStateFixture f;
    f.state->enqueue([&]() -> QCoro::Task<> { co_await platform::delay(f.clock, 10s); });
    std::vector<bool> exits;
    BoundedQuit quit(f.clock, *f.state, [&](bool inTime) { exits.push_back(inTime); });
    test::LogMark log;
    quit.request();
    f.clock.advance(2900ms);
    EXPECT_TRUE(exits.empty());
    f.clock.advance(100ms);
    EXPECT_EQ(exits, std::vector<bool>{false});
    EXPECT_TRUE(log.contains("quit: teardown still running after 3 s — exiting anyway"));
    // Lets the 10 s operation end, so the late teardown must not report again.
    f.clock.advance(10s);
    EXPECT_EQ(exits.size(), 1u);
}

// A signal read late (it came while the launch still built the state) leaves the teardown only
// what is left of the 3 s since it came, and never less than the floor.
TEST(BoundedQuit, ALateQuitGetsWhatIsLeftOfTheBound) {
    // The bound is 3000 ms less the time spent, with a floor of 250: 2000 leaves 1000, while 2900
    // would leave 100 and gets 250.
    const struct {
        std::chrono::milliseconds spent;
        std::chrono::milliseconds bound;
    } cases[] = {{0ms, 3000ms}, {2000ms, 1000ms}, {2900ms, 250ms}, {6000ms, 250ms}};
    for (const auto& c : cases) {
        test::AppStateFixture f;
        f.state->enqueue([&]() -> QCoro::Task<> { co_await platform::delay(f.clock, 10s); });
        std::vector<bool> exits;
        BoundedQuit quit(f.clock, *f.state, [&](bool inTime) { exits.push_back(inTime); });
        quit.request(c.spent);
        f.clock.advance(c.bound - 1ms);
        EXPECT_TRUE(exits.empty()) << c.spent.count();
        f.clock.advance(1ms);
        EXPECT_EQ(exits, std::vector<bool>{false}) << c.spent.count();
    }
}

}  // namespace
}  // namespace ovistra

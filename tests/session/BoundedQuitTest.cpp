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
    quit.request();
    f.clock.advance(100ms);
    EXPECT_EQ(exits, std::vector<bool>{true});
    EXPECT_FALSE(f.state->wantRunning());
    EXPECT_EQ(f.state->status(), AppStatus::idle());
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
    f.clock.advance(10s);
    EXPECT_EQ(exits.size(), 1u);
}

}  // namespace
}  // namespace ovistra

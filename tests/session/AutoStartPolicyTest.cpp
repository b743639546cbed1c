#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/FakeClock.h"
#include "session/AutoStartPolicy.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Keys = std::set<QString>;
using Connected = std::vector<QString>;

const QString kAir = QStringLiteral("air");
const QString kViture = QStringLiteral("viture");

// Glasses count as a new connection when they were not there before, unless they vanished less
// than 30 s ago (their 3D switch re-enumerates them, or they were re-plugged). The first list
// only records what is there.
TEST(AutoStartPolicy, NewConnectionsAndTheReplugGrace) {
    fakes::FakeClock clock;
    AutoStartPolicy policy;
    const auto t0 = clock.now();
    EXPECT_EQ(policy.noteGlasses({kAir}, t0, true), Connected{}) << "present at launch";
    EXPECT_EQ(policy.noteGlasses({kAir}, t0 + 1s, true), Connected{});
    EXPECT_EQ(policy.noteGlasses({kAir, kViture}, t0 + 2s, true), Connected{kViture});

    struct Case {
        const char* name;
        std::chrono::seconds away;
        Connected expected;
    };
    const Case cases[] = {
        {"3D switch", 3s, {}},
        {"just inside the grace", 29s, {}},
        {"at the grace", 30s, {kAir}},
        {"plugged in again later", 120s, {kAir}},
    };
    auto now = t0 + 10s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policy.noteGlasses({kViture}, now, true), Connected{});
        now += c.away;
        EXPECT_EQ(policy.noteGlasses({kAir, kViture}, now, true), c.expected);
        now += 100s;
    }
}

// The log says what happened only while auto-start is on.
TEST(AutoStartPolicy, VanishingAndComingBackAreLoggedOnlyWhenAsked) {
    fakes::FakeClock clock;
    for (const bool logging : {true, false}) {
        SCOPED_TRACE(logging);
        AutoStartPolicy policy;
        const auto t0 = clock.now();
        test::LogMark log;
        policy.noteGlasses({kAir}, t0, logging);
        policy.noteGlasses({}, t0 + 1s, logging);
        policy.noteGlasses({kAir}, t0 + 6s, logging);
        const int expected = logging ? 1 : 0;
        EXPECT_EQ(log.count("auto-start: glasses vanished (air)"), expected);
        EXPECT_EQ(log.count("auto-start: glasses re-appeared 5 s after vanishing (air) \u2014 3D "
                            "toggle / replug "
                            "grace, not a new connection"),
                  expected);
    }
}

// A cancelled settle is marked and its timer stopped; a late end of it leaves a newer settle
// pending.
TEST(AutoStartPolicy, ACancelledSettleThatEndsLateKeepsTheNewerOne) {
    fakes::FakeClock clock;
    AutoStartPolicy policy;
    EXPECT_FALSE(policy.cancelSettle());
    int fired = 0;
    auto first = std::make_shared<AutoStartPolicy::Settle>();
    first->timer = clock.createTimer();
    first->timer->setCallback([&] { ++fired; });
    first->timer->start(2s, false);
    policy.beginSettle(first);
    EXPECT_TRUE(policy.settlePending());

    EXPECT_EQ(policy.cancelSettle(), first);
    EXPECT_TRUE(first->cancelled);
    EXPECT_FALSE(policy.settlePending());
    clock.advance(3s);
    EXPECT_EQ(fired, 0);

    auto second = std::make_shared<AutoStartPolicy::Settle>();
    policy.beginSettle(second);
    policy.settleEnded(first);
    EXPECT_TRUE(policy.settlePending());
    policy.settleEnded(second);
    EXPECT_FALSE(policy.settlePending());
}

TEST(AutoStartPolicy, LaunchCheckAndReminderRunOnce) {
    AutoStartPolicy policy;
    EXPECT_TRUE(policy.takeLaunchCheck());
    EXPECT_FALSE(policy.takeLaunchCheck());
    EXPECT_TRUE(policy.takeLaunchReminder());
    EXPECT_FALSE(policy.takeLaunchReminder());
}

}  // namespace
}  // namespace ovistra

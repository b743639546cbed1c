#include <cstdio>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "common/QuitTimeline.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each case that ends a process runs in a child of its own: the quit's start is process-wide.
struct QuitTimelineEnd : ::testing::Test {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QuitTimelineEnd, ADestructorThatHangsIsCutAtTheBoundWithStatusZero) {
    EXPECT_EXIT(
        {
            QuitTimeline::begin();
            QuitTimeline::endProcessBy(200ms);
            // A destructor waiting for a thread that never ends.
            std::promise<void> never;
            never.get_future().wait();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QuitTimelineEnd, PastTheBoundTheProcessEndsAtOnce) {
    EXPECT_EXIT(
        {
            // The teardown already used the whole bound.
            QuitTimeline::begin(Clock::now() - 3500ms);
            QuitTimeline::endProcessBy(3s);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QuitTimelineEnd, DestructorsThatFinishInTimeEndTheProcessTheirOwnWay) {
    EXPECT_EXIT(
        {
            QuitTimeline::begin();
            QuitTimeline::endProcessBy(30s);
            std::exit(5);
        },
        ::testing::ExitedWithCode(5), "");
}

// The start is process-wide too, so this case also runs in a child: in the test process it held
// only for the first run of the case (gtest's --gtest_repeat found it failing from the second).
using QuitTimelineStart = QuitTimelineEnd;

TEST_F(QuitTimelineStart, CountsFromTheFirstStartOnly) {
    EXPECT_EXIT(
        {
            bool ok = true;
            const auto check = [&ok](bool holds, const char* what) {
                if (!holds) {
                    std::fprintf(stderr, "does not hold: %s\n", what);
                    ok = false;
                }
            };
            check(QuitTimeline::remainingOf(3s) == 3s, "the whole bound before a quit");
            check(!QuitTimeline::begun(), "not begun before a quit");
            // The signal came a second before the event loop saw it.
            QuitTimeline::begin(Clock::now() - 1s);
            QuitTimeline::begin();  // the quit's own request: the start stays
            check(QuitTimeline::begun(), "begun");
            check(QuitTimeline::elapsed() >= 1s, "elapsed from the signal");
            check(QuitTimeline::remainingOf(3s) <= 2s, "at most 2 s of 3 s left");
            check(QuitTimeline::remainingOf(3s) > 1s, "more than 1 s of 3 s left");
            check(QuitTimeline::remainingOf(500ms) == 0ms, "nothing of 500 ms left");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovistra

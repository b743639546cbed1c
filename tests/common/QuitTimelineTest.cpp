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

TEST(QuitTimeline, CountsFromTheFirstStartOnly) {
    EXPECT_EQ(QuitTimeline::remainingOf(3s), 3s);  // no quit yet
    EXPECT_FALSE(QuitTimeline::begun());
    // The signal came a second before the event loop saw it.
    QuitTimeline::begin(Clock::now() - 1s);
    QuitTimeline::begin();  // the quit's own request: the start stays
    EXPECT_TRUE(QuitTimeline::begun());
    EXPECT_GE(QuitTimeline::elapsed(), 1s);
    EXPECT_LE(QuitTimeline::remainingOf(3s), 2s);
    EXPECT_GT(QuitTimeline::remainingOf(3s), 1s);
    EXPECT_EQ(QuitTimeline::remainingOf(500ms), 0ms);
}

}  // namespace
}  // namespace ovistra

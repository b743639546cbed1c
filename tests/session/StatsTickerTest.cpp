#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/StatsTicker.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Clock = platform::Clock;

const Clock::time_point kStart{};

TEST(StatsTicker, ATickWithinAFifthOfASecondIsNotDue) {
    StatsTicker ticker(kStart);
    EXPECT_FALSE(ticker.due(kStart + 200ms));
    ASSERT_TRUE(ticker.due(kStart + 201ms));
    EXPECT_NEAR(*ticker.due(kStart + 2s), 2.0, 1e-9);
    ticker.reset(kStart + 5s, 0);
    EXPECT_FALSE(ticker.due(kStart + 5s + 100ms)) << "a reset starts the span again";
}

// Rates are the counts of the span divided by its length; the hub's counter only rises, so one
// that went back (a replaced hub) gives no capture rate rather than an enormous one.
TEST(StatsTicker, RatesOfOneSpanAndACounterThatWentBack) {
    StatsTicker ticker(kStart);
    ticker.reset(kStart, 100);
    for (int i = 0; i < 15; ++i) {
        ticker.countDepthFrame();
    }
    StatsTicker::Counts counts;
    counts.ingestedTotal = 160;
    counts.presentTicks = 120;
    auto rates = ticker.take(kStart + 2s, 2.0, counts);
    EXPECT_DOUBLE_EQ(rates.capture, 30.0);
    EXPECT_DOUBLE_EQ(rates.present, 60.0);
    EXPECT_DOUBLE_EQ(rates.depth, 7.5);
    EXPECT_EQ(ticker.depthFrames(), 0);

    counts.ingestedTotal = 10;
    rates = ticker.take(kStart + 3s, 1.0, counts);
    EXPECT_DOUBLE_EQ(rates.capture, 0.0);
    counts.ingestedTotal = 40;
    rates = ticker.take(kStart + 4s, 1.0, counts);
    EXPECT_DOUBLE_EQ(rates.capture, 30.0) << "the next span counts from the lower number";
}

// An unchanged line is written once every five ticks; a changed one at once.
TEST(StatsTicker, AnUnchangedFpsLineIsWrittenEveryFifthTick) {
    StatsTicker ticker(kStart);
    const StatsFormulas::FpsLineInput steady{60, 60, 60, 30, false, 0, 0};
    std::vector<bool> written;
    for (int i = 0; i < 11; ++i) {
        written.push_back(ticker.fpsLine(steady).has_value());
    }
    EXPECT_EQ(written, (std::vector<bool>{true, false, false, false, false, true, false, false,
                                          false, false, true}));
    StatsFormulas::FpsLineInput changed = steady;
    changed.capture = 30;
    const auto line = ticker.fpsLine(changed);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, StatsFormulas::fpsLine(changed));
}

// In Remote Screen mode the diagnostics of five ticks are summed (the largest gap kept) and
// start over after each line; outside it they are dropped every tick.
TEST(StatsTicker, RemoteDiagnosticsSumFiveTicksAndAreDroppedOutsideRemoteScreen) {
    StatsTicker ticker(kStart);
    StatsTicker::Counts counts;
    counts.tickLate = 1;
    counts.poolStarved = 2;
    counts.captureComplete = 3;
    counts.captureIdle = 4;
    counts.captureOther = 5;
    const double gaps[] = {20, 45, 30, 10, 25};
    std::optional<StatsFormulas::RemoteDiagInput> diag;
    for (int i = 0; i < 5; ++i) {
        counts.tickMaxGapMs = gaps[i];
        ticker.take(kStart + std::chrono::seconds(i + 1), 1.0, counts);
        diag = ticker.remoteDiag(true);
        EXPECT_EQ(diag.has_value(), i == 4) << "tick " << i;
    }
    ASSERT_TRUE(diag);
    EXPECT_EQ(diag->tickLate, 5);
    EXPECT_EQ(diag->poolStarved, 10);
    EXPECT_EQ(diag->complete, 15);
    EXPECT_EQ(diag->idle, 20);
    EXPECT_EQ(diag->other, 25);
    EXPECT_DOUBLE_EQ(diag->tickMaxGapMs, 45);

    // Gathered outside Remote Screen mode: gone by the time it is entered.
    ticker.take(kStart + 10s, 1.0, counts);
    EXPECT_FALSE(ticker.remoteDiag(false));
    counts = {};
    for (int i = 0; i < 5; ++i) {
        ticker.take(kStart + std::chrono::seconds(11 + i), 1.0, counts);
        diag = ticker.remoteDiag(true);
    }
    ASSERT_TRUE(diag);
    EXPECT_EQ(diag->complete, 0);
    EXPECT_DOUBLE_EQ(diag->tickMaxGapMs, 0);
}

// The stage line comes every thirtieth running tick with the idle skips and ticks since the
// previous one.
TEST(StatsTicker, StageTotalsEveryThirtiethTick) {
    StatsTicker ticker(kStart);
    StatsTicker::Counts counts;
    counts.idleSkip = 2;
    counts.presentTicks = 60;
    int due = 0;
    for (int i = 1; i <= 60; ++i) {
        ticker.take(kStart + std::chrono::seconds(i), 1.0, counts);
        if (auto totals = ticker.stageDue()) {
            ++due;
            EXPECT_EQ(i % 30, 0);
            EXPECT_EQ(totals->idleSkip, 60);
            EXPECT_EQ(totals->ticks, 1800);
        }
    }
    EXPECT_EQ(due, 2);
}

}  // namespace
}  // namespace ovistra

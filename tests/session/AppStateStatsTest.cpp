/*
 * Steps a fake clock through the once-a-second statistics tick and checks what it publishes, what
 * it writes to the log and which trust flags it refreshes. The harness holds the process readings
 * that the tick takes, so a test changes them there and reads the result back through the app's
 * stats. Calling updateFPS by hand does the work of a tick, which lets a test choose a span
 * shorter than a second. The periodic log lines have their own rhythm, counted in ticks while the
 * status is running.
 */
#include <gtest/gtest.h>

#include "engine/IngestHub.h"
#include "engine/LiveStats.h"
#include "engine/PixelBuffer.h"
#include "session/SessionHarness.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::LogMark;

int linesStartingWith(const LogMark& mark, const std::string& prefix) {
    int n = 0;
    for (const auto& line : mark.lines()) {
        // A search limited to position 0 makes this a prefix test: a match further along the line
        // does not count.
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

struct Stats : ::testing::Test {
    test::SessionHarness h;
    void SetUp() override {
        h.process->resident = std::uint64_t{256} * 1048576;
        h.build(test::laptop);
    }
};

TEST_F(Stats, TheTimerTicksEverySecondAndATickWithinAFifthOfASecondDoesNothing) {
    h.clock.advance(1s);
    EXPECT_EQ(h.process->residentReads, 1);
    EXPECT_DOUBLE_EQ(h.app->stats().memoryMB(), 256.0);

    h.process->resident = std::uint64_t{300} * 1048576;
    h.clock.advance(100ms);
    h.app->updateFPS();
    EXPECT_EQ(h.process->residentReads, 1) << "nothing taken, so nothing is lost";
    h.clock.advance(100ms);
    h.app->updateFPS();
    EXPECT_EQ(h.process->residentReads, 1) << "0.2 s is still too soon";
    // The skipped calls did not move the reference time: this one comes 201 ms after the tick at 1
    // s but only 1 ms after the last call, and it still reads.
    h.clock.advance(1ms);
    h.app->updateFPS();
    EXPECT_EQ(h.process->residentReads, 2);
    EXPECT_DOUBLE_EQ(h.app->stats().memoryMB(), 300.0);
}

TEST_F(Stats, IdleWritesNoLinesButPublishes) {
    LogMark mark;
    h.clock.advance(40s);
    EXPECT_EQ(linesStartingWith(mark, "fps "), 0);
    EXPECT_EQ(linesStartingWith(mark, "stage: "), 0);
    // The memory value proves that the ticks ran, so the missing lines are not due to a stopped
    // timer.
    EXPECT_DOUBLE_EQ(h.app->stats().memoryMB(), 256.0);
    EXPECT_DOUBLE_EQ(h.app->stats().captureFPS(), 0.0);
}

TEST_F(Stats, MonitorOffKeepsZerosWhileTheLogGoesOn) {
    h.clock.advance(1s);
    h.app->setMonitorEnabled(false);
    EXPECT_DOUBLE_EQ(h.app->stats().memoryMB(), 0.0);
    h.app->setStatus(AppStatus::running());
    LogMark mark;
    // Three running ticks give one line: the first writes it and the next two fall inside the
    // five-tick repeat.
    h.clock.advance(3s);
    EXPECT_DOUBLE_EQ(h.app->stats().memoryMB(), 0.0);
    EXPECT_EQ(linesStartingWith(mark, "fps "), 1);
}

TEST_F(Stats, AnUnchangedFpsLineIsWrittenEveryFifthRunningSecond) {
    h.app->setStatus(AppStatus::running());
    LogMark mark;
    std::vector<int> writtenAt;
    for (int tick = 1; tick <= 11; ++tick) {
        const int before = linesStartingWith(mark, "fps capture=0 shown=0 present=0 depth=0");
        h.clock.advance(1s);
        if (linesStartingWith(mark, "fps capture=0 shown=0 present=0 depth=0") > before) {
            writtenAt.push_back(tick);
        }
    }
    EXPECT_EQ(writtenAt, (std::vector{1, 6, 11}));
}

TEST(StatsCapture, TheCaptureRateComesFromTheHubsFrameNumbers) {
    test::SessionHarness h;
    h.build(test::laptop, {.hub = true});
    auto frame = std::make_shared<PixelBuffer>(4, 4);
    // This tick sets the baseline of frame number and time; 60 frames in the next second then give
    // 60, and 15 in the half second after it give 15 / 0.5 = 30.
    h.clock.advance(1s);
    for (int i = 0; i < 60; ++i) {
        h.hub->ingest(frame);
    }
    h.clock.advance(1s);
    EXPECT_DOUBLE_EQ(h.app->stats().captureFPS(), 60.0);
    for (int i = 0; i < 15; ++i) {
        h.hub->ingest(frame);
    }
    h.clock.advance(500ms);
    h.app->updateFPS();
    EXPECT_DOUBLE_EQ(h.app->stats().captureFPS(), 30.0)
        << "frames over the span since the last tick";
}

TEST_F(Stats, RemoteScreenDiagnosticsEveryFifthRunningTick) {
    // The braces make the product 64-bit: 2 * 1073741824 is 2^31, one more than a 32-bit int
    // holds.
    h.process->swap = platform::SwapUsage{0, std::uint64_t{2} * 1073741824};
    h.process->pressure = platform::ProcessStats::MemoryPressure::normal;
    h.process->thermal = platform::ThermalState::nominal;
    h.app->setStatus(AppStatus::running());
    h.app->setRemoteScreenMode(true);
    LogMark mark;
    // Unlike the fps line, which comes on the first running tick, this one waits for the fifth and
    // then the tenth.
    h.clock.advance(4s);
    EXPECT_EQ(linesStartingWith(mark, "remote diag: "), 0);
    h.clock.advance(1s);
    EXPECT_EQ(mark.count("remote diag: sck complete=0 idle=0 other=0 \u00b7 tick late=0 max=0ms "
                         "\u00b7 pool starved=0 "
                         "\u00b7 swap=0.0/2.0GB \u00b7 mem=normal \u00b7 thermal=nominal"),
              1);
    h.clock.advance(5s);
    EXPECT_EQ(linesStartingWith(mark, "remote diag: "), 2);
}

TEST(StatsTrust, LeavingSingleGlassesModeTrustsTheHerdAgain) {
    test::SessionHarness h;
    h.build(test::laptop, {.herdTrusted = false});
    h.app->setSingleGlassesMode(true);
    h.clock.advance(1s);
    EXPECT_FALSE(h.app->herdTrusted());
    // The harness was built to answer false, so the flag returns to true because the mode is off,
    // not because a check passed.
    h.app->setSingleGlassesMode(false);
    h.clock.advance(1s);
    EXPECT_TRUE(h.app->herdTrusted());
}

TEST(StatsTrust, RemoteScreenFollowsTheInjectionCheckWithItsReason) {
    test::SessionHarness h;
    h.build(test::laptop, {.inputInjection = platform::InputInjectionSupport::wayland});
    h.app->setRemoteScreenMode(true);
    h.clock.advance(1s);
    EXPECT_FALSE(h.app->remoteInputTrusted());
    EXPECT_EQ(h.app->remoteInputSupport(), platform::InputInjectionSupport::wayland);
}

// Each check drives its own banner only: a desktop that forbids moving windows does not stop
// phone input, and one without input injection still herds windows.
TEST(StatsTrust, InputInjectionAndWindowHerdingAreCheckedApart) {
    {
        test::SessionHarness h;
        h.build(test::laptop, {.herdTrusted = false});
        h.app->setRemoteScreenMode(true);
        h.clock.advance(1s);
        EXPECT_TRUE(h.app->remoteInputTrusted());
        // The harness's herd check answers false here too, but remote screen mode leaves the herd
        // flag alone.
        EXPECT_TRUE(h.app->herdTrusted());
    }
    {
        test::SessionHarness h;
        h.build(test::laptop, {.inputInjection = platform::InputInjectionSupport::noXTest});
        h.app->setSingleGlassesMode(true);
        h.clock.advance(1s);
        EXPECT_TRUE(h.app->herdTrusted());
        EXPECT_TRUE(h.app->remoteInputTrusted());
    }
}

}  // namespace
}  // namespace ovistra

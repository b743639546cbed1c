/*
 * Runs the render loop's own thread against a fake clock, renderer and estimator. The first tick
 * comes without the clock moving and later ones need an advance, so a test waits for the effect of
 * one tick before it moves the clock on. Two gates can hold the thread inside its attach or inside
 * a picture, which is how slow starts and stuck stops are made. What the fakes share between the
 * render thread and the test thread is atomic or under a mutex, except the gates, which are set
 * before the loop starts.
 */
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/AppLog.h"
#include "engine/RenderLoop.h"
#include "fakes/FakeClock.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using platform::FrameRateRange;

// Polls the condition for at most five seconds. The limit does not depend on the fake clock, so a
// tick that never comes fails the test instead of hanging it.
bool eventually(const std::function<bool()>& done) {
    return test::processEventsUntil(done, 5s);
}

// Records what the loop asks of its renderer. The loop calls it on the render thread while the
// test reads it from its own.
class FakeRenderer final : public RenderLoop::Renderer {
public:
    bool attachToRenderThread() override {
        attachGate.wait();
        return attachable.load();
    }
    void finishRenderThread() override { detached = true; }
    void abandonFrames() override { abandoned = true; }
    bool hasLatestColor() const override { return hasFrame.load(); }
    void setConvergenceOverride(std::optional<float> value) override {
        std::lock_guard l(mutex);
        override_ = value;
    }
    void setMotionDepthScale(float scale) override { motionScale = scale; }
    // The flags mark how far the picture has got: insideRender is set before the gate, drawing
    // once the long picture has begun, and renders grows only at the end. A test waiting on
    // renders therefore knows the picture is finished.
    bool render(DepthPlaneRef, std::uint64_t depthGen, DepthShift shift,
                platform::GlSurface&) override {
        {
            // Released before the gate below, so a held picture does not block a test that reads
            // the recorded values.
            std::lock_guard l(mutex);
            lastGeneration = depthGen;
            lastShift = shift;
        }
        insideRender = true;
        renderGate.wait();
        if (drawsUntilAbandoned) {
            // A picture far longer than the stop bound, given up between its passes.
            drawing = true;
            // Real time, and longer than the five seconds the test waits: if frames were never
            // abandoned, the test would fail first and the thread would still end.
            const auto giveUp = std::chrono::steady_clock::now() + 10s;
            while (!abandoned && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(1ms);
            }
        }
        ++renders;
        return false;
    }
    // Completes at once on the calling thread, with no read-back in between.
    void render(DepthPlaneRef, std::uint64_t, DepthShift, std::shared_ptr<PixelBuffer> target,
                RemoteCompletion completion) override {
        ++renders;
        completion(std::move(target));
    }
    std::optional<float> convergenceOverride() {
        std::lock_guard l(mutex);
        return override_;
    }

    // A shared future can be waited on for every picture. These start fulfilled; a test that wants
    // to hold the thread replaces one before start, as the assignment itself is not synchronised.
    std::shared_future<void> attachGate = ready();
    std::shared_future<void> renderGate = ready();
    std::atomic<bool> hasFrame{true};
    std::atomic<bool> attachable{true};
    std::atomic<bool> detached{false};
    std::atomic<bool> drawsUntilAbandoned{false};
    std::atomic<bool> drawing{false};
    std::atomic<bool> insideRender{false};
    std::atomic<bool> abandoned{false};
    std::atomic<int> renders{0};
    std::atomic<float> motionScale{0};
    std::mutex mutex;
    std::optional<float> override_;
    std::uint64_t lastGeneration = 0;
    DepthShift lastShift;

    // The value is set before the promise goes away, so waiting on the future returns at once.
    static std::shared_future<void> ready() {
        std::promise<void> p;
        p.set_value();
        return p.get_future().share();
    }
};

// Gives fixed values that the convergence test looks for again in the renderer: generation 41, the
// shift and the motion scale 0.7. Only the mean depth varies.
class FakeEstimator final : public RenderLoop::Estimator {
public:
    float meanDepthEMA() const override { return mean.load(); }
    float motionDepthScaleNow() const override { return 0.7f; }
    PublishedDepth latest() const override { return {nullptr, 41}; }
    DepthShift currentDepthShift() const override { return {0.02f, -0.01f}; }
    std::atomic<float> mean{0.5f};
};

// Stands for the output window's surface; the fake renderer never asks it anything.
class NullSurface final : public platform::GlSurface {
public:
    platform::GpuSize drawableSize() const override { return {3840, 1080}; }
};

TEST(RenderLoopRates, RangesFollowTheCapAndTicksDivideTheRefresh) {
    struct RangeCase {
        int maxFPS;
        std::optional<FrameRateRange> range;
        double periodMs;
    };
    // 0 means no cap: no range and the period of 60 a second. Caps below 60 share the low range
    // and 60 and above the high one, but the period follows the cap itself, so 59 gives 1000 / 59.
    // A negative cap gets the low range with the default period.
    const RangeCase ranges[] = {
        {0, std::nullopt, 16.666666666666668},
        {1, FrameRateRange{24, 30, 30}, 1000.0},
        {30, FrameRateRange{24, 30, 30}, 1000.0 / 30},
        {59, FrameRateRange{24, 30, 30}, 1000.0 / 59},
        {60, FrameRateRange{48, 60, 60}, 1000.0 / 60},
        {240, FrameRateRange{48, 60, 60}, 1000.0 / 240},
        {-3, FrameRateRange{24, 30, 30}, 16.666666666666668},
    };
    for (const RangeCase& c : ranges) {
        EXPECT_EQ(RenderLoop::frameRangeFor(c.maxFPS), c.range) << c.maxFPS;
        EXPECT_DOUBLE_EQ(RenderLoop::periodMsFor(c.maxFPS), c.periodMs) << c.maxFPS;
    }

    struct RateCase {
        double refresh;
        std::optional<FrameRateRange> range;
        double rate;
    };
    const FrameRateRange low{24, 30, 30};
    const FrameRateRange high{48, 60, 60};
    // The rate is the refresh divided by the smallest whole number that brings it into the range:
    // 144 / 2 = 72 is too fast for 48 to 60, 144 / 3 = 48 fits. Likewise 75 / 3 = 25 and 100 / 2 =
    // 50. An unknown refresh of 0 counts as 60.
    const RateCase rates[] = {
        {60, std::nullopt, 60}, {144, std::nullopt, 144},
        {0, std::nullopt, 60},  {60, low, 30},
        {120, low, 30},         {75, low, 25},
        {50, low, 25},          {0, low, 30},
        {60, high, 60},         {144, high, 48},
        {120, high, 60},        {59.94, high, 59.94},
        {100, high, 50},        {40, high, 60},  // no divisor fits: the preferred rate
    };
    for (const RateCase& c : rates) {
        EXPECT_DOUBLE_EQ(platform::tickRateFor(c.refresh, c.range), c.rate) << c.refresh;
    }
}

class RenderLoopTest : public ::testing::Test {
protected:
    // Loops made in one test share the fixture's renderer, so its counters run on from one loop to
    // the next unless the test resets them.
    std::unique_ptr<RenderLoop> makeLoop(
        RenderLoop::Target target = RenderLoop::Target::window(std::make_shared<NullSurface>())) {
        return std::make_unique<RenderLoop>(renderer, std::move(target), 60.0, std::nullopt,
                                            RenderLoop::periodMsFor(60), clock);
    }
    fakes::FakeClock clock;
    std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
};

TEST_F(RenderLoopTest, CountsTicksLateTicksAndTheLongestGap) {
    auto loop = makeLoop();
    loop->start();
    ASSERT_TRUE(eventually([&] { return renderer->renders == 1; }));  // the first tick: no gap
    clock.advance(std::chrono::microseconds(16667));
    ASSERT_TRUE(eventually([&] { return renderer->renders == 2; }));
    // More than two periods of 16.7 ms, so this tick is the late one and its 40 ms is the longest
    // gap. The tick before it came on time.
    clock.advance(40ms);
    ASSERT_TRUE(eventually([&] { return renderer->renders == 3; }));
    loop->stop();
    const auto stats = loop->takeStats();
    EXPECT_EQ(stats.ticks, 3);
    EXPECT_EQ(stats.tickLate, 1);
    EXPECT_NEAR(stats.tickMaxGapMs, 40.0, 0.01);
    EXPECT_EQ(stats.poolStarved, 0);
    // Taking the stats also zeroes them.
    EXPECT_EQ(loop->takeStats().ticks, 0);
    EXPECT_TRUE(renderer->detached);
    // The fake starts at 0, so 1 shows that the loop did set a neutral scale.
    EXPECT_FLOAT_EQ(renderer->motionScale, 1.0f);  // no estimator
    EXPECT_FALSE(renderer->convergenceOverride().has_value());
}

TEST_F(RenderLoopTest, NoColourFrameCountsNothing) {
    renderer->hasFrame = false;
    auto loop = makeLoop();
    loop->start();
    // No picture will come, so there is nothing to wait for between the steps; the result must be
    // zero however many ticks the thread got to.
    for (int i = 0; i < 5; ++i) {
        clock.advance(17ms);
    }
    loop->stop();
    EXPECT_EQ(renderer->renders, 0);
    EXPECT_EQ(loop->takeStats().ticks, 0);
}

TEST_F(RenderLoopTest, AutoConvergenceEasesTowardsTheSceneDepth) {
    struct Case {
        double mean, start, expected;
    };
    // 0.5 + 0.15 = 0.65: 0.5 + 0.15 x 0.06 = 0.509; 0.95 caps the target at 1.0;
    // within 0.003 of the target the value rests.
    const Case cases[] = {{0.5, 0.5, 0.509}, {0.95, 0.5, 0.53}, {0.5, 0.649, 0.649}};
    for (const Case& c : cases) {
        auto estimator = std::make_shared<FakeEstimator>();
        estimator->mean = c.mean;
        // The renderer is shared by all three cases, and each waits for its own first picture.
        renderer->renders = 0;
        auto loop = makeLoop();
        loop->setEstimator(estimator);
        loop->setAutoConvergence(true);
        loop->setAutoConvValue(c.start);
        // The clock does not move, so the loop makes a single tick and the value takes one easing
        // step. For the mean 0.95 that is 0.5 + (1.0 - 0.5) x 0.06 = 0.53.
        loop->start();
        ASSERT_TRUE(eventually([&] { return renderer->renders == 1; }));
        loop->stop();
        EXPECT_NEAR(loop->autoConvValue(), c.expected, 1e-9) << c.mean;
        ASSERT_TRUE(renderer->convergenceOverride().has_value());
        EXPECT_FLOAT_EQ(*renderer->convergenceOverride(), static_cast<float>(c.expected));
        EXPECT_FLOAT_EQ(renderer->motionScale, 0.7f);
        std::lock_guard l(renderer->mutex);
        EXPECT_EQ(renderer->lastGeneration, 41u);
        EXPECT_EQ(renderer->lastShift, (DepthShift{0.02f, -0.01f}));
    }
}

// A stream that has no free buffer to offer. It counts the requests, which are the only sign of a
// tick here.
class EmptyRemote final : public RenderLoop::RemoteTarget {
public:
    std::shared_ptr<PixelBuffer> dequeueRenderTarget() override {
        ++asked;
        return nullptr;
    }
    void frameReady(std::shared_ptr<PixelBuffer>) override {}
    std::atomic<int> asked{0};
};

TEST_F(RenderLoopTest, RemoteTicksWithoutABufferAreStarvedNotCounted) {
    auto remote = std::make_shared<EmptyRemote>();
    auto loop = makeLoop(RenderLoop::Target::remoteStream(remote));
    loop->start();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(eventually([&] { return remote->asked == i; }));
        clock.advance(std::chrono::microseconds(16667));
    }
    loop->stop();
    const auto stats = loop->takeStats();
    EXPECT_EQ(stats.ticks, 0);
    // At least 3, not exactly: the last advance can bring a fourth tick before the stop.
    EXPECT_GE(stats.poolStarved, 3);
    EXPECT_EQ(renderer->renders, 0);
}

TEST_F(RenderLoopTest, StartReturnsAfterOneSecondWhenTheThreadIsNotReady) {
    std::promise<void> attach;
    renderer->attachGate = attach.get_future().share();
    auto loop = makeLoop();
    // start blocks until the fake clock moves, and only this thread moves it, so it has to run on
    // another one.
    auto started = std::async(std::launch::async, [&] { return loop->start(); });
    // The clock may only advance once start is waiting on it, or the time would pass before the
    // wait began.
    ASSERT_TRUE(eventually([&] { return clock.waitingThreads() == 1; }));
    clock.advance(999ms);
    EXPECT_EQ(started.wait_for(30ms), std::future_status::timeout);
    clock.advance(1ms);
    ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(started.get());  // not ready is not failed: the thread may still get the GPU
    EXPECT_EQ(renderer->renders, 0);
    attach.set_value();  // the thread gets there late and ticks from then on
    ASSERT_TRUE(eventually([&] { return renderer->renders == 1; }));
    loop->stop();
}

// A thread that cannot take the GPU (an earlier render thread still holds it) ends at once and
// the start says so, so the session never reports "running" over a black picture.
TEST_F(RenderLoopTest, StartFailsWhenTheThreadCannotTakeTheGpu) {
    renderer->attachable = false;
    auto loop = makeLoop();
    EXPECT_FALSE(loop->start());
    clock.advance(50ms);
    EXPECT_EQ(renderer->renders, 0);
    EXPECT_FALSE(renderer->detached);  // it never took the GPU, so it hands nothing back
    loop->stop();
    // Changed after the failed thread has ended, so only the new thread sees it.
    renderer->attachable = true;
    EXPECT_TRUE(loop->start());  // a later start on the same loop gets a new thread
    ASSERT_TRUE(eventually([&] { return renderer->renders == 1; }));
    loop->stop();
    EXPECT_TRUE(renderer->detached);
}

// A picture that takes longer than the stop bound (a wide output on a software rasteriser) is
// dropped when the loop stops: the thread ends at once and is joined, never left running.
TEST_F(RenderLoopTest, StopHasThePictureInProgressDroppedAndJoinsTheThread) {
    renderer->drawsUntilAbandoned = true;
    auto loop = makeLoop();
    ASSERT_TRUE(loop->start());
    ASSERT_TRUE(eventually([&] { return renderer->drawing.load(); }));
    EXPECT_FALSE(renderer->abandoned);
    auto stopped = std::async(std::launch::async, [&] { loop->stop(); });
    // The fake clock stands still, so the stop can only return because the thread ended.
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(renderer->abandoned);
    EXPECT_TRUE(renderer->detached) << "the thread handed the GPU back before it ended";
    // The tick counts although its picture was dropped.
    EXPECT_EQ(loop->takeStats().ticks, 1);
}

TEST_F(RenderLoopTest, StopGivesUpAfterTwoSecondsAndLeavesTheThreadItsState) {
    std::promise<void> render;
    renderer->renderGate = render.get_future().share();
    auto loop = makeLoop();
    loop->start();
    // A stop that came before the first picture would find the thread free and end it at once:
    // the case is about a thread held inside its picture.
    ASSERT_TRUE(eventually([&] { return renderer->insideRender.load(); }));
    auto stopped = std::async(std::launch::async, [&] { loop->stop(); });
    // As with the slow start, the stop must already be waiting on the clock: 1999 ms leave it
    // waiting and the next one makes the 2.0 s.
    ASSERT_TRUE(eventually([&] { return clock.waitingThreads() == 1; }));
    clock.advance(1999ms);
    EXPECT_EQ(stopped.wait_for(30ms), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_NE(AppLog::tail(4096).value_or("").find(
                  "render: thread vantor.render did not stop within 2.0 s; left running"),
              std::string::npos);
    loop.reset();  // the stuck thread keeps what it uses
    // Lets the held picture finish, then waits for the thread to hand the GPU back, so the test
    // does not end with the thread still stuck in the fake.
    render.set_value();
    ASSERT_TRUE(eventually([&] { return renderer->detached.load(); }));
}

}  // namespace
}  // namespace ovistra

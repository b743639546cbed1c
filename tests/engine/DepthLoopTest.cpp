/*
 * Runs the depth loop on a real thread against a fake model and a hand-moved clock, and checks
 * when it steps, how it stops and that steps don't overlap. The fixture holds the newest frame,
 * which the estimator fetches through its frame source once it has been told of it; the loop's
 * callback counts finished steps in an atomic that the test thread polls. Virtual time moves only
 * through the clock, while waits for another thread use real time. A gate in the model's hook can
 * freeze a step midway, so that a restart or a reset meets it there.
 */
#include "engine/DepthLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "engine/DepthEstimator.h"
#include "engine/DepthTestImages.h"
#include "engine/IngestHub.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDepthModel.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

// Counts this process's threads by the name the kernel keeps in each task's comm file. That name
// holds at most 15 characters, so only shorter names such as the 12 of "vantor.depth" can be
// matched whole. A thread that ends during the scan leaves an unreadable file and an empty string,
// which doesn't count.
int threadsNamed(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string s;
        std::getline(comm, s);
        n += s == name;
    }
    return n;
}

// Waits (in real time, bounded) for a condition another thread makes true.
bool eventually(const std::function<bool()>& done) {
    return test::processEventsUntil(done, 10s);
}

// A gate a test opens by hand: blocks the model inside predict.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock lock(m);
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
        --waiting;
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    bool hasWaiter() {
        std::lock_guard lock(m);
        return waiting > 0;
    }
};

class DepthLoopTest : public testing::Test {
protected:
    DepthLoopTest() {
        auto m = std::make_unique<fakes::FakeDepthModel>(24, 16);
        // The raw pointer is taken before the move; the estimator owns the model from then on, and
        // tests use the pointer only to set hooks and read counts.
        model = m.get();
        estimator = std::make_shared<DepthEstimator>(std::move(m), clock);
        estimator->setFrameSource([this]() -> std::optional<DepthEstimator::SourceFrame> {
            std::lock_guard lock(frameLock);
            return current;
        });
        DepthTuning t;
        t.syncEveryFrame = true;  // no 32 ms spacing: the fake clock need not move
        estimator->setTuning(t);
    }
    void feed(std::uint32_t seed, std::uint64_t seq) {
        auto frame = test::noiseFrame(192, 108, 0, 0, 4, seed);
        {
            // The frame is stored before noteFrame announces it, so a thread reacting to the news
            // finds it. The lock ends first because the frame source takes the same non-recursive
            // mutex.
            std::lock_guard lock(frameLock);
            current = DepthEstimator::SourceFrame{frame, seq};
        }
        estimator->noteFrame(frame, seq);
    }

    fakes::FakeClock clock;
    fakes::FakeDepthModel* model = nullptr;
    std::shared_ptr<DepthEstimator> estimator;
    std::mutex frameLock;
    std::optional<DepthEstimator::SourceFrame> current;
    std::atomic<int> processed{0};
};

TEST_F(DepthLoopTest, ProcessesEachNewFrameAndStops) {
    DepthLoop loop(
        estimator, [this] { ++processed; }, clock);
    loop.start();
    loop.start();  // a second start while running starts nothing
    EXPECT_TRUE(loop.running());
    EXPECT_TRUE(eventually([] { return threadsNamed("vantor.depth") == 1; }));
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        feed(static_cast<std::uint32_t>(seq), seq);
        // Waiting after each frame matters: the source holds only the newest one, so feeding all
        // three at once could skip some.
        ASSERT_TRUE(eventually([&] { return processed.load() == static_cast<int>(seq); })) << seq;
    }
    EXPECT_EQ(threadsNamed("vantor.depth"), 1);
    loop.stop();
    EXPECT_TRUE(loop.joinStopped(5s));
    EXPECT_EQ(threadsNamed("vantor.depth"), 0);
}

TEST_F(DepthLoopTest, WaitsForTheSpacingOnTheClock) {
    DepthTuning t;
    // Default tuning replaces the fixture's, so the 32 ms spacing applies: frame 1 runs at 0, and
    // frame 2 is due at 10 + 22 = 32 ms.
    estimator->setTuning(t);  // movie sync off
    DepthLoop loop(
        estimator, [this] { ++processed; }, clock);
    feed(1, 1);
    loop.start();
    ASSERT_TRUE(eventually([&] { return processed.load() == 1; }));
    clock.advance(10ms);
    feed(2, 2);
    // 22 ms of virtual time are still to go: the thread holds the frame back until then
    std::this_thread::sleep_for(30ms);
    // The real pause before this gives the thread a chance to step too early; virtual time is
    // still at 10 ms.
    EXPECT_EQ(processed.load(), 1);
    clock.advance(22ms);
    EXPECT_TRUE(eventually([&] { return processed.load() == 2; }));
}

TEST_F(DepthLoopTest, ASupersededThreadNeverStepsBesideItsSuccessor) {
    Gate gate;
    std::atomic<int> inside{0}, most{0};
    model->setHook([&] {
        const int now = ++inside;
        most = std::max(most.load(), now);
        // Only the first prediction blocks. A second step running beside it would pass through
        // here unhindered and raise the peak to 2.
        if (model->predictions() == 1) {
            gate.pass();
        }
        --inside;
    });
    DepthLoop loop(
        estimator, [this] { ++processed; }, clock);
    feed(1, 1);
    loop.start();
    ASSERT_TRUE(eventually([&] { return gate.hasWaiter(); }));
    // stop and start again while the first thread is inside its step
    loop.stop();
    loop.start();
    feed(2, 2);
    // The old thread is still held in the model while its successor already exists, hence two.
    EXPECT_TRUE(eventually([] { return threadsNamed("vantor.depth") == 2; }));
    gate.release();
    // Both steps count: the superseded thread's frame 1 and the successor's frame 2.
    ASSERT_TRUE(eventually([&] { return processed.load() == 2; }));
    EXPECT_TRUE(eventually([] { return threadsNamed("vantor.depth") == 1; }));  // the old one ended
    feed(3, 3);
    EXPECT_TRUE(eventually([&] { return processed.load() == 3; }));
    EXPECT_EQ(most.load(), 1);
}

TEST_F(DepthLoopTest, ResetTemporalWaitsForARunningStep) {
    Gate gate;
    model->setHook([&] { gate.pass(); });
    DepthLoop loop(
        estimator, [this] { ++processed; }, clock);
    feed(1, 1);
    loop.start();
    ASSERT_TRUE(eventually([&] { return gate.hasWaiter(); }));
    std::atomic<bool> resetDone{false};
    // The reset blocks, so it needs a thread of its own; this one must stay free to open the gate.
    std::thread main([&] {
        estimator->resetTemporal();
        resetDone = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(resetDone.load());  // held back while the step runs
    gate.release();
    main.join();
    EXPECT_TRUE(resetDone.load());
    // the step published before the reset, so the reset's generation 0 stands
    EXPECT_TRUE(eventually([&] { return processed.load() >= 1; }));
}

// The three threads of the depth path at once, for the thread sanitizer: a capture thread
// numbering frames through the hub, the depth loop, and a render thread reading what is
// published, while the main thread pushes knobs and reads the statistics.
TEST_F(DepthLoopTest, CaptureDepthAndRenderThreadsTogether) {
    struct Sink final : FrameSink {
        std::mutex m;
        std::optional<DepthEstimator::SourceFrame> newest;
        void ingest(const PixelBufferRef& frame, std::uint64_t seq) override {
            std::lock_guard lock(m);
            newest = DepthEstimator::SourceFrame{frame, seq};
        }
    };
    auto sink = std::make_shared<Sink>();
    IngestHub hub;
    hub.setRenderer(sink);
    hub.setEstimator(estimator);
    // A weak pointer keeps the estimator's frame source from prolonging the sink's life; once the
    // sink is gone, the source reports no frame.
    std::weak_ptr<Sink> weakSink = sink;
    estimator->setFrameSource([weakSink]() -> std::optional<DepthEstimator::SourceFrame> {
        auto s = weakSink.lock();
        if (!s) {
            return std::nullopt;
        }
        std::lock_guard lock(s->m);
        return s->newest;
    });
    DepthLoop loop(
        estimator, [this] { ++processed; }, clock);
    loop.start();

    constexpr int kFrames = 60;
    std::atomic<bool> captureDone{false};
    std::thread capture([&] {
        for (int i = 0; i < kFrames; ++i) {
            hub.ingest(test::noiseFrame(192, 108, i * 2, 0, 4, 11));
            std::this_thread::sleep_for(1ms);
        }
        captureDone = true;
    });
    std::thread render([&] {
        while (!captureDone) {
            const auto published = estimator->latest();
            if (published.plane) {
                // The volatile read can't be optimised away, so the sanitizer really sees the
                // plane's memory being accessed.
                volatile float sink = published.plane->values[published.plane->values.size() / 2];
                (void)sink;
            }
            (void)estimator->depthFor(hub.frameCounter());
            (void)estimator->currentDepthShift();
            (void)estimator->meanDepthEMA();
            (void)estimator->motionDepthScaleNow();
            (void)estimator->latestDepthSeq();
        }
    });
    for (int i = 0; !captureDone; ++i) {
        // Starting from the current tuning keeps syncEveryFrame set. The clock never moves in this
        // test, so with the spacing back in force the loop would hold back later frames.
        DepthTuning t = estimator->tuning();
        t.newFrameWeight = (i % 2) ? 0.5f : 0.7f;
        t.edgeRefinementIterations = i % 3;
        estimator->setTuning(t);
        (void)estimator->readInferStats();
        std::this_thread::sleep_for(2ms);
    }
    capture.join();
    render.join();
    EXPECT_EQ(hub.frameCounter(), static_cast<std::uint64_t>(kFrames));
    // Only some progress is required, not 60 steps: the sink keeps just the newest frame, so
    // frames arriving during a step may be passed over.
    EXPECT_TRUE(eventually([&] { return processed.load() > 0; }));
    loop.stop();
    EXPECT_TRUE(loop.joinStopped(5s));
}

}  // namespace
}  // namespace ovistra

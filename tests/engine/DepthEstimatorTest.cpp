#include "engine/DepthEstimator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "common/AppLog.h"
#include "engine/DepthTestImages.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDepthModel.h"
#include "platform/DepthError.h"
#include "platform/opencv/OpenCvDepthModel.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
constexpr int kFrameW = 384, kFrameH = 216;  // one thumbnail pixel = two frame pixels

class DepthEstimatorTest : public testing::Test {
protected:
    DepthEstimatorTest() {
        auto m = std::make_unique<fakes::FakeDepthModel>(32, 18);
        model = m.get();
        estimator = std::make_shared<DepthEstimator>(std::move(m), clock);
        estimator->setFrameSource(
            [this]() -> std::optional<DepthEstimator::SourceFrame> { return current; });
    }

    void feed(const PixelBufferRef& frame, std::uint64_t seq) {
        estimator->noteFrame(frame, seq);
        current = DepthEstimator::SourceFrame{frame, seq};
    }
    // A picture unlike the previous one (most blocks change): always computed.
    PixelBufferRef fresh(std::uint32_t seed) {
        return test::noiseFrame(kFrameW, kFrameH, 0, 0, 6, seed);
    }
    void setSync(bool on) {
        DepthTuning t = estimator->tuning();
        t.syncEveryFrame = on;
        estimator->setTuning(t);
    }

    fakes::FakeClock clock;
    fakes::FakeDepthModel* model = nullptr;
    std::shared_ptr<DepthEstimator> estimator;
    std::optional<DepthEstimator::SourceFrame> current;
};

TEST_F(DepthEstimatorTest, NothingToDoWithoutANewFrame) {
    EXPECT_FALSE(estimator->processLatestIfNew());  // no frame yet
    feed(fresh(1), 1);
    EXPECT_TRUE(estimator->processLatestIfNew());
    clock.advance(100ms);
    EXPECT_FALSE(estimator->processLatestIfNew());  // the same frame number again
    EXPECT_EQ(model->predictions(), 1);
    EXPECT_EQ(estimator->latest().generation, 1u);
}

TEST_F(DepthEstimatorTest, SpacingOf32msUnlessMovieSync) {
    struct Case {
        bool sync;
        std::chrono::milliseconds gap;
        bool processed;
    };
    const Case cases[] = {{false, 20ms, false},
                          {false, 31ms, false},
                          {false, 32ms, true},
                          {true, 0ms, true},
                          {true, 20ms, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sync " << c.sync << " gap " << c.gap.count());
        estimator->resetTemporal();
        setSync(c.sync);
        feed(fresh(1), 1);
        ASSERT_TRUE(estimator->processLatestIfNew());
        clock.advance(c.gap);
        feed(fresh(2), 2);
        EXPECT_EQ(estimator->processLatestIfNew(), c.processed);
        if (!c.processed) {
            clock.advance(32ms - c.gap);
            EXPECT_TRUE(estimator->processLatestIfNew());  // the held-back frame goes once due
        }
        clock.advance(1s);
    }
}

TEST_F(DepthEstimatorTest, StillPictureIsReusedWithoutInference) {
    const auto still = fresh(3);
    for (std::uint64_t seq = 1; seq <= 6; ++seq) {
        feed(still, seq);
        EXPECT_TRUE(estimator->processLatestIfNew()) << seq;
        clock.advance(40ms);
    }
    EXPECT_EQ(model->predictions(), 1);
    EXPECT_EQ(estimator->latest().generation, 1u);
    const auto stats = estimator->readInferStats();
    EXPECT_EQ(stats.n, 1);
    EXPECT_EQ(stats.reused, 5);

    // any knob change makes the next frame compute, even on a still picture
    DepthTuning t = estimator->tuning();
    t.edgeRefinementIterations = 2;
    estimator->setTuning(t);
    feed(still, 7);
    EXPECT_TRUE(estimator->processLatestIfNew());
    EXPECT_EQ(model->predictions(), 2);
    EXPECT_EQ(estimator->latest().generation, 2u);
}

TEST_F(DepthEstimatorTest, NonFiniteOutputIsNeverPublished) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<float(int, int)> value;
        bool published;
    };
    const Case cases[] = {
        {"a NaN column", [=](int x, int y) { return x == 5 ? nan : float(y); }, true},
        {"infinities", [=](int x, int y) { return x == 1 ? inf : (x == 2 ? -inf : float(x + y)); },
         true},
        {"all NaN", [=](int, int) { return nan; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        estimator->resetTemporal();
        const auto before = estimator->latest().plane;
        model->setOutput([&](int x, int y, const std::uint8_t*) { return c.value(x, y); });
        feed(fresh(4), 1);
        EXPECT_EQ(estimator->processLatestIfNew(), c.published);
        const auto published = estimator->latest();
        if (c.published) {
            ASSERT_TRUE(published.plane);
            EXPECT_NE(published.plane, before);
            for (float v : published.plane->values) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_GE(v, 0.0f);
                ASSERT_LE(v, 1.0f);
            }
        } else {
            EXPECT_EQ(published.plane, before);
            EXPECT_EQ(published.generation, 0u);
        }
        clock.advance(1s);
    }
    EXPECT_NE(AppLog::tail(1 << 16).value_or("").find("non-finite"), std::string::npos);
}

TEST_F(DepthEstimatorTest, FailedInferenceSkipsTheFrameAndTheNextOneComputes) {
    const auto still = fresh(5);
    feed(still, 1);
    ASSERT_TRUE(estimator->processLatestIfNew());
    clock.advance(40ms);
    model->setFailing(true);
    feed(fresh(6), 2);
    EXPECT_FALSE(estimator->processLatestIfNew());
    EXPECT_EQ(estimator->latest().generation, 1u);
    model->setFailing(false);
    clock.advance(40ms);
    feed(fresh(6), 3);  // would be reused against frame 2's thumbnail had it not failed
    EXPECT_TRUE(estimator->processLatestIfNew());
    EXPECT_EQ(estimator->latest().generation, 2u);
}

TEST_F(DepthEstimatorTest, InferenceStatisticsAreReadAndReset) {
    model->setHook([this] { clock.advance(7ms); });
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        feed(fresh(static_cast<std::uint32_t>(seq)), seq);
        ASSERT_TRUE(estimator->processLatestIfNew());
        clock.advance(40ms);
    }
    auto stats = estimator->readInferStats();
    EXPECT_NEAR(stats.ms, 7.0, 1e-9);
    EXPECT_EQ(stats.n, 3);
    stats = estimator->readInferStats();
    EXPECT_EQ(stats.n, 0);
    EXPECT_EQ(stats.ms, 0);
    EXPECT_EQ(estimator->measureInferenceMs(4), 7.0);
}

TEST_F(DepthEstimatorTest, InferenceEstimateIsOfTheWarmNetworkAndMatchesTheSteps) {
    // A cold network: the first runs after the load cost far more than the rest.
    int runs = 0;
    model->setHook([&] { clock.advance(++runs <= DepthEstimator::kWarmupRuns ? 90ms : 7ms); });
    EXPECT_EQ(estimator->measureInferenceMs(4), 7.0);
    EXPECT_EQ(runs, DepthEstimator::kWarmupRuns + 4);
    EXPECT_EQ(estimator->measureInferenceMs(1), 7.0);
    // What the statistics then report for the depth steps is the same figure.
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        feed(fresh(static_cast<std::uint32_t>(seq)), seq);
        ASSERT_TRUE(estimator->processLatestIfNew());
        clock.advance(40ms);
    }
    EXPECT_NEAR(estimator->readInferStats().ms, 7.0, 1e-9);
}

// A network that takes its input planes: a run on a newly prepared input costs 7 ms, a run on the
// input it has just run on 3 ms (its buffers still warm in the caches). A step always prepares its
// input first, so an estimate of back-to-back runs would read the warm 3 ms.
TEST(DepthEstimatorEstimate, EveryTimedRunFollowsTheStepsOwnInputPreparation) {
    fakes::FakeClock clock;
    auto m = std::make_unique<fakes::FakeDepthModel>(32, 18, true);
    fakes::FakeDepthModel* model = m.get();
    int fresh = 0, stale = 0;
    model->setHook([&] {
        (model->inputFresh() ? fresh : stale) += 1;
        clock.advance(model->inputFresh() ? 7ms : 3ms);
    });
    auto estimator = std::make_shared<DepthEstimator>(std::move(m), clock);
    EXPECT_EQ(estimator->measureInferenceMs(4), 7.0);
    EXPECT_EQ(fresh, DepthEstimator::kWarmupRuns + 4);
    EXPECT_EQ(stale, 0);

    std::optional<DepthEstimator::SourceFrame> current;
    estimator->setFrameSource([&] { return current; });
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        current = DepthEstimator::SourceFrame{
            test::noiseFrame(kFrameW, kFrameH, 0, 0, 6, static_cast<std::uint32_t>(seq)), seq};
        estimator->noteFrame(current->frame, seq);
        ASSERT_TRUE(estimator->processLatestIfNew());
        clock.advance(40ms);
    }
    const auto stats = estimator->readInferStats();
    EXPECT_EQ(stats.n, 3);
    EXPECT_NEAR(stats.ms, 7.0, 1e-9);  // what the stage lines then report
}

// The input planes path and the picture path make the same map of the same frame (the planes
// are the unrounded area means, the picture its rounded bytes). The map is the red channel alone
// of a frame whose blue is its inverse: a swapped plane would turn the map upside down.
TEST(DepthEstimatorEstimate, InputPlanesAndPictureMakeTheSameMap) {
    fakes::FakeClock clock;
    auto coloured = std::make_shared<PixelBuffer>(kFrameW, kFrameH);
    for (int y = 0; y < kFrameH; ++y) {
        std::uint8_t* row = coloured->row(y);
        for (int x = 0; x < kFrameW; ++x) {
            const std::uint8_t v = test::noiseAt(x, y, 48, 11);
            row[x * 4 + 0] = static_cast<std::uint8_t>(255 - v);
            row[x * 4 + 1] = static_cast<std::uint8_t>(x * 255 / kFrameW);
            row[x * 4 + 2] = v;
            row[x * 4 + 3] = 255;
        }
    }
    const PixelBufferRef frame = coloured;
    std::vector<float> maps[2];
    for (bool planes : {false, true}) {
        SCOPED_TRACE(planes ? "planes" : "picture");
        auto model = std::make_unique<fakes::FakeDepthModel>(32, 18, planes);
        model->setOutput(
            [](int, int, const std::uint8_t* bgra) { return static_cast<float>(bgra[2]); });
        auto estimator = std::make_shared<DepthEstimator>(std::move(model), clock);
        estimator->setFrameSource([&] {
            return std::optional<DepthEstimator::SourceFrame>({frame, 1});
        });
        estimator->noteFrame(frame, 1);
        ASSERT_TRUE(estimator->processLatestIfNew());
        ASSERT_TRUE(estimator->latest().plane);
        maps[planes] = estimator->latest().plane->values;
    }
    ASSERT_EQ(maps[0].size(), maps[1].size());
    float worst = 0;
    for (std::size_t i = 0; i < maps[0].size(); ++i) {
        worst = std::max(worst, std::fabs(maps[0][i] - maps[1][i]));
    }
    EXPECT_LT(worst, 0.05f);
}

// Input prepared ahead: two estimators on the same frames at the same times; the capture queue
// hands each frame to the first also to prepare ahead (as it does once the renderer has the
// frame), the second prepares every frame in its own step. The models run on another device
// than the processor unless a case says so.
class DepthEstimatorAhead : public testing::Test {
protected:
    struct Side {
        fakes::FakeDepthModel* model = nullptr;
        std::shared_ptr<DepthEstimator> estimator;
        std::optional<DepthEstimator::SourceFrame> current;
    };
    void make(bool sync, bool takePlanes = true, const char* device = "OpenCL GPU") {
        for (Side& side : sides) {
            auto m = std::make_unique<fakes::FakeDepthModel>(32, 18, takePlanes);
            m->setDeviceName(device);
            side.model = m.get();
            side.estimator = std::make_shared<DepthEstimator>(std::move(m), clock);
            side.estimator->setFrameSource([&side] { return side.current; });
            DepthTuning t;
            t.syncEveryFrame = sync;
            side.estimator->setTuning(t);
        }
    }
    // a picture scrolled by 4 thumbnail pixels a frame: computed every time, the previous map
    // moved along before the blend
    static PixelBufferRef frame(std::uint64_t seq) {
        return test::noiseFrame(kFrameW, kFrameH, static_cast<int>(seq) * 8, 0, 6, 3);
    }
    void noteOn(Side& side, std::uint64_t seq, bool ahead) {
        side.estimator->noteFrame(frame(seq), seq);
        side.current = DepthEstimator::SourceFrame{frame(seq), seq};
        if (ahead) {
            EXPECT_TRUE(side.estimator->prepareAhead(frame(seq), seq)) << "frame " << seq;
        }
    }

    fakes::FakeClock clock;
    std::array<Side, 2> sides;
};

// A frame handed over while a step computes the previous one, or while the spacing holds the
// next step back, is prepared ahead and the step on it runs the model at once; every map (the
// blended one and, in movie sync, each frame's pure one) is the one a step makes when it
// prepares the frame itself. A step that took the wrong frame's input would differ here.
TEST_F(DepthEstimatorAhead, FramesHandedOverWhileTheDepthThreadIsBusyArePreparedAhead) {
    enum class When { duringTheStep, duringTheSpacing };
    const struct {
        const char* name;
        bool sync;
        When when;
    } cases[] = {
        {"normal path, during the step", false, When::duringTheStep},
        {"normal path, during the spacing", false, When::duringTheSpacing},
        {"movie sync, during the step", true, When::duringTheStep},
    };
    constexpr std::uint64_t kFrames = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.sync);
        Side& ahead = sides[0];
        Side& own = sides[1];
        std::uint64_t next = 0;
        ahead.model->setHook([&] {
            if (next != 0) {
                noteOn(ahead, next, true);
                next = 0;
            }
        });
        noteOn(ahead, 1, false);
        noteOn(own, 1, false);
        for (std::uint64_t seq = 1; seq <= kFrames; ++seq) {
            next = c.when == When::duringTheStep && seq < kFrames ? seq + 1 : 0;
            ASSERT_TRUE(ahead.estimator->processLatestIfNew());
            ASSERT_TRUE(own.estimator->processLatestIfNew());
            const auto a = ahead.estimator->latest().plane;
            const auto b = own.estimator->latest().plane;
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->values, b->values) << "blended map of frame " << seq;
            if (c.sync) {
                EXPECT_EQ(ahead.estimator->depthFor(seq)->plane->values,
                          own.estimator->depthFor(seq)->plane->values)
                    << "pure map of frame " << seq;
            }
            if (seq < kFrames) {
                noteOn(own, seq + 1, false);
                if (c.when == When::duringTheSpacing) {
                    clock.advance(10ms);  // the next step waits until 32 ms after this one
                    noteOn(ahead, seq + 1, true);
                }
            }
            clock.advance(40ms);
        }
        EXPECT_EQ(ahead.estimator->stepsPreparedAhead(), kFrames - 1);
        EXPECT_EQ(own.estimator->stepsPreparedAhead(), 0u);
        EXPECT_EQ(ahead.model->predictions(), static_cast<int>(kFrames));
        EXPECT_EQ(own.model->predictions(), static_cast<int>(kFrames));
    }
}

// What is left to the step: a frame the depth thread takes up at once (it is idle and the
// spacing has passed, or movie sync), the frame a step already works on, any frame of a model
// without input planes or of one that runs on the processor (unless asked); and a prepared input
// never serves another frame, nor a frame of the next session.
TEST_F(DepthEstimatorAhead, OnlyAFrameTheStepWillComeToLaterIsPreparedAhead) {
    const struct {
        const char* name;
        bool sync;
        bool takePlanes;
        const char* device;
        bool duringSpacing;
    } idle[] = {
        {"idle, spacing passed", false, true, "OpenCL GPU", false},
        {"idle, movie sync", true, true, "OpenCL GPU", false},
        {"model without input planes", false, false, "OpenCL GPU", true},
        {"model on the processor", false, true, "CPU", true},
    };
    for (const auto& c : idle) {
        SCOPED_TRACE(c.name);
        make(c.sync, c.takePlanes, c.device);
        Side& side = sides[0];
        EXPECT_EQ(side.estimator->preparesAhead(), c.takePlanes && c.device != std::string("CPU"));
        noteOn(side, 1, false);
        ASSERT_TRUE(side.estimator->processLatestIfNew());
        clock.advance(c.duringSpacing ? 10ms : 40ms);
        side.estimator->noteFrame(frame(2), 2);
        side.current = DepthEstimator::SourceFrame{frame(2), 2};
        EXPECT_FALSE(side.estimator->prepareAhead(frame(2), 2));
        clock.advance(40ms);
        ASSERT_TRUE(side.estimator->processLatestIfNew());
        EXPECT_EQ(side.estimator->stepsPreparedAhead(), 0u);
    }

    SCOPED_TRACE("model on the processor, asked to");
    make(false, true, "CPU");
    sides[0].estimator->setPrepareAhead(true);
    noteOn(sides[0], 1, false);
    ASSERT_TRUE(sides[0].estimator->processLatestIfNew());
    EXPECT_TRUE(sides[0].estimator->prepareAhead(frame(2), 2));

    SCOPED_TRACE("the frame the step works on");
    make(false);
    Side& side = sides[0];
    std::optional<bool> same, later;
    side.model->setHook([&] {
        same = side.estimator->prepareAhead(frame(1), 1);
        later = side.estimator->prepareAhead(frame(2), 2);
    });
    noteOn(side, 1, false);
    ASSERT_TRUE(side.estimator->processLatestIfNew());
    EXPECT_EQ(same, false);
    EXPECT_EQ(later, true);

    SCOPED_TRACE("another frame, and a frame of the next session");
    make(false);
    Side& ahead = sides[0];
    Side& own = sides[1];
    noteOn(ahead, 1, false);
    noteOn(own, 1, false);
    ASSERT_TRUE(ahead.estimator->processLatestIfNew());
    ASSERT_TRUE(own.estimator->processLatestIfNew());
    EXPECT_TRUE(ahead.estimator->prepareAhead(frame(7), 2));  // within the spacing
    noteOn(ahead, 3, false);
    noteOn(own, 3, false);
    clock.advance(40ms);
    ASSERT_TRUE(ahead.estimator->processLatestIfNew());  // frame 3 is newer: prepared in the step
    ASSERT_TRUE(own.estimator->processLatestIfNew());
    EXPECT_EQ(ahead.estimator->latest().plane->values, own.estimator->latest().plane->values);
    EXPECT_TRUE(ahead.estimator->prepareAhead(frame(9), 4));  // numbered 4 in this session
    for (Side* s : {&ahead, &own}) {
        s->estimator->resetTemporal();
        noteOn(*s, 4, false);  // and another numbered 4 in the next one
        ASSERT_TRUE(s->estimator->processLatestIfNew());
    }
    EXPECT_EQ(ahead.estimator->latest().plane->values, own.estimator->latest().plane->values);
    EXPECT_EQ(ahead.estimator->stepsPreparedAhead(), 0u);
}

TEST_F(DepthEstimatorTest, MovieSyncPairsMapsWithTheirFrames) {
    setSync(true);
    EXPECT_FALSE(estimator->depthFor(1).has_value());
    feed(test::noiseFrame(kFrameW, kFrameH, 0, 0), 10);
    ASSERT_TRUE(estimator->processLatestIfNew());
    estimator->noteFrame(test::noiseFrame(kFrameW, kFrameH, 12, 0), 11);  // 6 thumbnail px right
    feed(test::noiseFrame(kFrameW, kFrameH, 24, 0), 12);
    ASSERT_TRUE(estimator->processLatestIfNew());
    EXPECT_EQ(estimator->latestDepthSeq(), 12u);

    const auto at10 = estimator->depthFor(10);
    const auto at11 = estimator->depthFor(11);
    const auto at12 = estimator->depthFor(12);
    ASSERT_TRUE(at10 && at11 && at12);
    EXPECT_EQ(at10->shift, DepthShift{});
    EXPECT_EQ(at11->plane, at10->plane);  // 10 and 12 equally near: the older map
    EXPECT_NEAR(at11->shift.dx, 6.0f / kLumaW, 1.0f / kLumaW);
    EXPECT_NEAR(at11->shift.dy, 0.0f, 1e-6);
    EXPECT_NE(at12->plane, at10->plane);
    EXPECT_NE(at12->plane, estimator->latest().plane);        // the pure map, not the blended one
    EXPECT_EQ(estimator->currentDepthShift(), DepthShift{});  // nothing moved since frame 12
}

TEST_F(DepthEstimatorTest, MovieSyncKeepsAtMostEightMapsAndReusesShareTheNewest) {
    setSync(true);
    const auto still = fresh(8);
    feed(still, 1);
    ASSERT_TRUE(estimator->processLatestIfNew());
    const auto pure = estimator->depthFor(1)->plane;
    for (std::uint64_t seq = 2; seq <= 13; ++seq) {
        feed(still, seq);
        ASSERT_TRUE(estimator->processLatestIfNew());
    }
    EXPECT_EQ(model->predictions(), 1);
    EXPECT_EQ(estimator->latestDepthSeq(), 13u);
    // entries 6 … 13 remain, all sharing the one pure map
    const auto oldest = estimator->depthFor(1);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->plane, pure);
    EXPECT_EQ(estimator->depthFor(13)->plane, pure);
    EXPECT_EQ(estimator->depthFor(1)->plane, estimator->depthFor(6)->plane);
}

TEST_F(DepthEstimatorTest, ResetTemporalStartsANewSession) {
    feed(fresh(9), 5);
    ASSERT_TRUE(estimator->processLatestIfNew());
    estimator->noteFrame(test::noiseFrame(kFrameW, kFrameH, 10, 0, 6, 9),
                         6);  // frame 5 moved right
    EXPECT_GT(estimator->currentDepthShift().dx, 0.0f);
    const auto kept = estimator->latest().plane;
    estimator->resetTemporal();
    EXPECT_EQ(estimator->latest().generation, 0u);
    EXPECT_EQ(estimator->latest().plane, kept);  // shown until the first new map
    EXPECT_EQ(estimator->currentDepthShift(), DepthShift{});
    EXPECT_FALSE(estimator->lastProcessTime().has_value());
    EXPECT_TRUE(estimator->processLatestIfNew());  // frame 5 again: a new session
    EXPECT_EQ(estimator->latest().generation, 1u);
}

TEST_F(DepthEstimatorTest, NonFiniteKnobsAreReplaced) {
    DepthTuning t;
    t.newFrameWeight = std::numeric_limits<float>::quiet_NaN();
    t.foregroundEmphasis = std::numeric_limits<float>::infinity();
    estimator->setTuning(t);
    EXPECT_EQ(estimator->tuning().newFrameWeight, 0.5f);
    EXPECT_EQ(estimator->tuning().foregroundEmphasis, 0.0f);
}

TEST(DepthEstimatorLoad, GeneratedModelRunsEndToEnd) {
    fakes::FakeClock clock;
    auto estimator =
        DepthEstimator::load(std::filesystem::path(OVISTRA_TEST_MODEL_DIR) / "tiny-16x12-w3.onnx",
                             &platform::opencv::loadOpenCvDepthModel, clock);
    ASSERT_TRUE(estimator);
    EXPECT_EQ(estimator->inputWidth(), 16);
    EXPECT_EQ(estimator->inputHeight(), 12);
    EXPECT_GE(estimator->measureInferenceMs(4), 0.0);
    const auto frame = test::noiseFrame(kFrameW, kFrameH, 0, 0);
    estimator->setFrameSource([frame] {
        return std::optional<DepthEstimator::SourceFrame>({frame, 1});
    });
    estimator->noteFrame(frame, 1);
    ASSERT_TRUE(estimator->processLatestIfNew());
    const auto map = estimator->latest().plane;
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width, 16);
    // the ground-plane prior: the bottom row is nearer than the top row
    double top = 0, bottom = 0;
    for (int x = 0; x < 16; ++x) {
        top += map->at(x, 0);
        bottom += map->at(x, 11);
    }
    EXPECT_GT(bottom, top);
}

TEST(DepthEstimatorLoad, BadModelFilesThrowDepthErrorAndLog) {
    test::TempDir dir;
    test::writeFile(dir.path() / "junk.onnx", "not a model");
    struct Case {
        std::string file;
        DepthError::Kind kind;
    };
    const Case cases[] = {{"missing.onnx", DepthError::Kind::modelNotFound},
                          {"junk.onnx", DepthError::Kind::damagedModel}};
    for (const auto& c : cases) {
        try {
            DepthEstimator::load(dir.path() / c.file, &platform::opencv::loadOpenCvDepthModel);
            ADD_FAILURE() << c.file << " loaded";
        } catch (const DepthError& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        EXPECT_NE(AppLog::tail(1 << 16).value_or("").find("depth model " + c.file),
                  std::string::npos);
    }
}

// The loader is the application's choice; what the load logs about it stays the estimator's.
TEST(DepthEstimatorLoad, LogsTheDevicesTheLoaderDroppedAndRefusesWithoutALoader) {
    const platform::DepthModelLoader withNotes = [](const std::filesystem::path&) {
        auto model = std::make_unique<fakes::FakeDepthModel>(8, 6);
        model->setDeviceNotes({"OpenCL GPU X: trial inference failed"});
        return model;
    };
    const auto estimator = DepthEstimator::load("/models/noted.onnx", withNotes);
    ASSERT_TRUE(estimator);
    EXPECT_EQ(estimator->inputWidth(), 8);
    const std::string log = AppLog::tail(1 << 16).value_or("");
    EXPECT_NE(log.find("depth model noted.onnx: OpenCL GPU X: trial inference failed"),
              std::string::npos);
    EXPECT_NE(log.find("depth model noted.onnx: runs on CPU"), std::string::npos);

    struct Case {
        const char* file;
        platform::DepthModelLoader loader;
    };
    const Case refused[] = {
        {"unwired.onnx", nullptr},
        {"empty.onnx",
         [](const std::filesystem::path&) { return std::unique_ptr<platform::DepthModel>(); }},
    };
    for (const auto& c : refused) {
        try {
            DepthEstimator::load(std::filesystem::path("/models") / c.file, c.loader);
            ADD_FAILURE() << c.file << " loaded";
        } catch (const DepthError& e) {
            EXPECT_EQ(e.kind(), DepthError::Kind::badModelIO) << c.file;
        }
        EXPECT_NE(
            AppLog::tail(1 << 16).value_or("").find(std::string("depth model ") + c.file + ": "),
            std::string::npos);
    }
}

}  // namespace
}  // namespace ovistra

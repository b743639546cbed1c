/*
 * Pushes frames through the ingest hub and checks what reaches the renderer sink and the depth
 * estimator. The hub numbers a frame and passes it to the sink; the estimator then pulls its input
 * through the frame source the test has set on it. Estimator steps are made by calling
 * processLatestIfNew here, against a fake clock, so their timing is decided by the test.
 */
#include "engine/IngestHub.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/DepthEstimator.h"
#include "engine/DepthTestImages.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDepthModel.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

// Takes the renderer's place in the hub and steps the estimator from inside ingest, so a true
// entry in estimatorHadIt means the estimator took that very frame number as new.
struct RecordingSink final : FrameSink {
    std::shared_ptr<DepthEstimator> estimator;
    std::vector<std::uint64_t> seqs;
    std::vector<bool> estimatorHadIt;
    void ingest(const PixelBufferRef&, std::uint64_t seq) override {
        seqs.push_back(seq);
        // the estimator sees each frame first: its thumbnail is ready for the depth thread
        if (estimator) {
            // The number is captured by value because the source outlives this call. A blank 4 x 4
            // picture is enough, as only the number is checked.
            estimator->setFrameSource([seq] {
                return std::optional<DepthEstimator::SourceFrame>({test::solidFrame(4, 4, 0), seq});
            });
            estimatorHadIt.push_back(estimator->processLatestIfNew());
        }
    }
};

TEST(IngestHub, NumbersFramesFromOneAndFansThemOut) {
    IngestHub hub;
    const auto frame = test::noiseFrame(64, 36, 0, 0);
    hub.ingest(frame);  // nobody listening: still numbered
    EXPECT_EQ(hub.frameCounter(), 1u);

    auto sink = std::make_shared<RecordingSink>();
    hub.setRenderer(sink);
    hub.ingest(frame);
    hub.ingest(frame);
    EXPECT_EQ(sink->seqs, (std::vector<std::uint64_t>{2, 3}));

    fakes::FakeClock clock;
    auto estimator =
        std::make_shared<DepthEstimator>(std::make_unique<fakes::FakeDepthModel>(8, 6), clock);
    DepthTuning t;
    // The clock stands still in this test, so both frames arrive at the same instant; with this
    // set, each of them still has to get its own step.
    t.syncEveryFrame = true;
    estimator->setTuning(t);
    hub.setEstimator(estimator);
    sink->estimator = estimator;
    hub.ingest(frame);
    hub.ingest(frame);
    EXPECT_EQ(sink->seqs, (std::vector<std::uint64_t>{2, 3, 4, 5}));
    EXPECT_EQ(sink->estimatorHadIt, (std::vector<bool>{true, true}));
    EXPECT_EQ(hub.frameCounter(), 5u);
    EXPECT_EQ(hub.estimator(), estimator);
}

// Once the renderer has a frame that arrived while the depth thread was busy, the estimator
// prepares its input ahead, and the step on that frame uses it.
TEST(IngestHub, HandsAFrameTheDepthThreadWillComeToLaterToBePreparedAhead) {
    fakes::FakeClock clock;
    auto model = std::make_unique<fakes::FakeDepthModel>(8, 6, true);
    model->setDeviceName("OpenCL GPU");
    auto estimator = std::make_shared<DepthEstimator>(std::move(model), clock);
    struct Newest final : FrameSink {
        std::optional<DepthEstimator::SourceFrame> frame;
        void ingest(const PixelBufferRef& f, std::uint64_t seq) override { frame = {f, seq}; }
    };
    auto sink = std::make_shared<Newest>();
    // The source reads the sink, so the estimator can only see a frame after the hub has given it
    // to the renderer.
    estimator->setFrameSource([sink] { return sink->frame; });
    IngestHub hub;
    hub.setRenderer(sink);
    hub.setEstimator(estimator);
    hub.ingest(test::noiseFrame(64, 36, 0, 0));
    ASSERT_TRUE(estimator->processLatestIfNew());
    hub.ingest(test::noiseFrame(64, 36, 8, 0));  // within the 32 ms spacing
    // 40 ms is past the 32 ms spacing, so the second frame's step is now due.
    clock.advance(40ms);
    ASSERT_TRUE(estimator->processLatestIfNew());
    EXPECT_EQ(estimator->stepsPreparedAhead(), 1u);
}

}  // namespace
}  // namespace ovistra

// The renderer's logic on a recording GPU: which frame and depth each picture uses, the
// movie-sync pairing, the render-key skip, the counters, the OSD timeline and the mip rule.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/StereoRenderer.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeStereoGpu.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeStereoGpu;

// A frame whose first byte carries its number, so the recorded upload tells which one was drawn.
PixelBufferRef frame(std::uint64_t seq, int w = 64, int h = 36) {
    auto f = std::make_shared<PixelBuffer>(w, h);
    // Only the low eight bits fit, which is enough for the small frame numbers used here.
    f->bytes()[0] = static_cast<std::uint8_t>(seq);
    return f;
}

// Tests recognise a map later by its first value, so the value doubles as its label.
DepthPlaneRef depth(float value, int w = 16, int h = 9) {
    return std::make_shared<DepthPlane>(w, h, value);
}

// The renderer owns the fake GPU and gpu_ only looks into it, so it is valid as long as renderer_
// lives. The clock is declared before the renderer and is therefore destroyed after it.
class StereoRendererTest : public ::testing::Test {
protected:
    StereoRendererTest() {
        auto gpu = std::make_unique<FakeStereoGpu>();
        gpu_ = gpu.get();
        renderer_ = std::make_unique<StereoRenderer>(std::move(gpu), clock_);
        // The eye is as large as the default test frame, so no mipmaps are needed unless a test
        // changes this. The 128 x 36 targets hold two such eyes side by side.
        renderer_->setPresentEyeSize({64, 36});
    }

    // Renders into a remote buffer (never skipped) and returns the recorded picture, if any.
    const FakeStereoGpu::Picture* renderRemote(DepthPlaneRef d = nullptr, std::uint64_t gen = 0) {
        // Comparing the count tells a new picture from an old one still in the recording. The
        // pointer returned leads into that recording, so use it before the next picture is made.
        const std::size_t before = gpu_->pictures.size();
        renderer_->render(std::move(d), gen, {}, std::make_shared<PixelBuffer>(128, 36), nullptr);
        return gpu_->pictures.size() > before ? &gpu_->pictures.back() : nullptr;
    }
    std::uint8_t lastUploadedFrame() const { return gpu_->uploads.back().firstByte; }

    fakes::FakeClock clock_;
    FakeStereoGpu* gpu_ = nullptr;
    std::unique_ptr<StereoRenderer> renderer_;
    FakeStereoGpu::Surface layer_{{128, 36}};
};

TEST_F(StereoRendererTest, DrawsNothingBeforeTheFirstFrameOrAfterAReset) {
    // The end of the first round takes in a frame and resets, which sets up the second round: the
    // same checks must then hold for a renderer that had a frame and lost it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before the first frame" : "after a reset");
        EXPECT_FALSE(renderer_->render(nullptr, 0, {}, layer_));
        auto buffer = std::make_shared<PixelBuffer>(128, 36);
        // The buffer is moved into the call, so the weak reference expires only if the renderer
        // kept no reference of its own.
        std::weak_ptr<PixelBuffer> watch = buffer;
        bool completed = false;
        renderer_->render(nullptr, 0, {}, std::move(buffer), [&](auto) { completed = true; });
        EXPECT_TRUE(watch.expired()) << "a buffer that gets no picture goes back at once";
        // Delivers whatever is still pending, so a completion that stays silent was dropped and is
        // not merely late.
        gpu_->completeReadbacks();
        EXPECT_FALSE(completed);
        EXPECT_TRUE(gpu_->pictures.empty());
        EXPECT_FALSE(renderer_->latestColorFrame());

        renderer_->ingest(frame(1), 1);
        EXPECT_EQ(renderer_->latestColorFrame()->seq, 1u);
        renderer_->resetForNewSession();
    }
}

TEST_F(StereoRendererTest, WithoutADepthMapTheWarpUsesTheFlatDepth) {
    renderer_->ingest(frame(1), 1);
    ASSERT_TRUE(renderer_->render(nullptr, 0, {}, layer_));
    const auto& draw = gpu_->pictures.back().draw;
    EXPECT_FALSE(draw.refinedDepth);
    EXPECT_TRUE(gpu_->prepares.empty());
    EXPECT_FLOAT_EQ(draw.leftEye.convergence, 0.55f);
    // The texel size is one over the map's width, so 1 belongs to a map a single texel wide.
    EXPECT_FLOAT_EQ(draw.leftEye.depthTexel, 1.0f);
    EXPECT_FLOAT_EQ(draw.leftEye.invert, 0.0f);
}

TEST_F(StereoRendererTest, MovieSyncPairsTheShownFrameWithItsDepth) {
    struct Case {
        const char* name;
        std::uint64_t firstFrame, lastFrame;
        std::uint64_t newestDepthFrame;  // what the estimator reports
        bool providerHasIt;
        std::uint64_t shown;
        int exact, fallback;
        float warpedDepth;  // first value of the depth map that was prepared
    };
    // If the newest depth belongs to a frame still in the ring, that frame is shown and counts as
    // exact, even when the provider has lost its map. Otherwise the frame four behind the newest
    // is shown as a fallback: 16 - 4 = 12. With a ring of 1 to 4 that would be frame 0, which does
    // not exist, so the newest frame is shown with the caller's depth.
    const Case cases[] = {
        {"depth for frame 12 in a ring of 9 ... 16", 9, 16, 12, true, 12, 1, 0, 0.12f},
        {"no depth map: 16 - 4", 9, 16, 0, true, 12, 0, 1, 0.12f},
        {"depth for a frame that left the ring", 9, 16, 3, true, 12, 0, 1, 0.12f},
        {"the provider lost frame 12: the caller's depth", 9, 16, 12, false, 12, 1, 0, 0.5f},
        {"ring up to 4: the newest frame", 1, 4, 0, true, 4, 0, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one renderer, so the ring, the counters and the recorded passes are
        // cleared before each.
        renderer_->resetForNewSession();
        renderer_->takeCounters();
        gpu_->prepares.clear();
        StereoRenderer::Params params;
        params.movieSync = true;
        renderer_->setParams(params);
        std::vector<std::uint64_t> asked;
        // These hold references to this round's locals; each round sets its own providers before
        // it renders.
        renderer_->setDepthProviders(
            [&](std::uint64_t f) -> std::optional<StereoRenderer::FrameDepth> {
                asked.push_back(f);
                if (!c.providerHasIt) {
                    return std::nullopt;
                }
                // The frame number over 100 labels the map: 0.12 is the map of frame 12, while 0.5
                // is the one the caller passes in below.
                return StereoRenderer::FrameDepth{depth(static_cast<float>(f) / 100.0f),
                                                  {0.01f, 0.0f}};
            },
            [&] { return c.newestDepthFrame; });
        for (std::uint64_t f = c.firstFrame; f <= c.lastFrame; ++f) {
            renderer_->ingest(frame(f), f);
        }
        ASSERT_TRUE(renderRemote(depth(0.5f), 77));
        EXPECT_EQ(lastUploadedFrame(), c.shown);
        const auto counters = renderer_->takeCounters();
        EXPECT_EQ(counters.syncExact, c.exact);
        EXPECT_EQ(counters.syncFallback, c.fallback);
        EXPECT_EQ(counters.fresh, 1);
        ASSERT_FALSE(gpu_->prepares.empty());
        EXPECT_FLOAT_EQ(gpu_->prepares.back().firstValue, c.warpedDepth);
        EXPECT_FALSE(gpu_->prepares.back().dilate) << "movie sync bridges the smoothed map";
        EXPECT_TRUE(gpu_->refines.back().fromSmoothed);
        // The provider must be asked once and for the shown frame only. When the newest frame is
        // shown, the caller's depth is used and the requests are left unchecked.
        if (c.shown != c.lastFrame) {
            EXPECT_EQ(asked, std::vector<std::uint64_t>{c.shown});
        }
    }
}

TEST_F(StereoRendererTest, AnUnchangedPictureIsSkippedUntilSomethingVisibleChanges) {
    renderer_->ingest(frame(1), 1);
    renderer_->showOSD("Depth 1.5", OSDStyle::status, 0.3);
    ASSERT_TRUE(renderer_->render(nullptr, 0, {}, layer_));  // the message starts at alpha 0
    clock_.advance(1ms);                                     // alpha 1/150: below 1/64
    EXPECT_FALSE(renderer_->render(nullptr, 0, {}, layer_));
    EXPECT_EQ(renderer_->takeCounters().idleSkip, 1);

    clock_.advance(10ms);  // alpha 11/150: a step of 1/64 or more
    EXPECT_TRUE(renderer_->render(nullptr, 0, {}, layer_));
    // The message is now 511 ms old, past its fade-in of 150 ms, so its alpha has gone from 11/150
    // to 1. That is one more picture, and the next is unchanged.
    clock_.advance(500ms);  // holding at 1
    EXPECT_TRUE(renderer_->render(nullptr, 0, {}, layer_));
    EXPECT_FALSE(renderer_->render(nullptr, 0, {}, layer_));
    renderer_->showOSD("Depth 1.6", OSDStyle::status, 0.32);
    EXPECT_TRUE(renderer_->render(nullptr, 0, {}, layer_)) << "a new message breaks the skip";

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"new frame", [&] { renderer_->ingest(frame(2), 2); }},
        {"parameters",
         [&] {
             auto p = renderer_->params();
             p.strength = 0.02f;
             renderer_->setParams(p);
         }},
        {"convergence override", [&] { renderer_->setConvergenceOverride(0.6f); }},
        {"motion scale", [&] { renderer_->setMotionDepthScale(0.5f); }},
    };
    clock_.advance(5s);  // the message is gone
    // Draws the picture without the message, so that the loop below starts from a settled state.
    // Whether it was drawn is not the point here.
    renderer_->render(nullptr, 0, {}, layer_);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Each change is tried on a settled picture: first a skip, then the change alone must
        // bring a new one.
        EXPECT_FALSE(renderer_->render(nullptr, 0, {}, layer_));
        change.apply();
        EXPECT_TRUE(renderer_->render(nullptr, 0, {}, layer_));
    }
    const DepthPlaneRef map = depth(0.5f);
    EXPECT_TRUE(renderer_->render(map, 1, {}, layer_)) << "a depth map";
    EXPECT_FALSE(renderer_->render(map, 1, {}, layer_));
    EXPECT_TRUE(renderer_->render(map, 1, {0.01f, 0.0f}, layer_)) << "a motion shift";
    // It has the same size as layer_, so only the surface itself can make the difference.
    FakeStereoGpu::Surface otherLayer({128, 36});
    EXPECT_TRUE(renderer_->render(map, 1, {0.01f, 0.0f}, otherLayer)) << "another window";
    layer_.size = {};
    // A new frame gives the renderer something to draw, so the empty surface is the only reason
    // left for the refusal.
    renderer_->ingest(frame(3), 3);
    EXPECT_FALSE(renderer_->render(map, 1, {}, layer_)) << "no drawable";
    layer_.size = {128, 36};
    EXPECT_TRUE(renderer_->render(map, 1, {}, layer_))
        << "the key of a render without drawable is not kept";
}

// The eyes keep their places in the output and trade the sign of their shift: normally +1 for the
// left and -1 for the right, the reverse when swapped.
TEST_F(StereoRendererTest, SwapEyesSwapsTheEyeSignsNotTheHalves) {
    renderer_->ingest(frame(1), 1);
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap);
        auto params = renderer_->params();
        params.swapEyes = swap;
        renderer_->setParams(params);
        const auto* picture = renderRemote();
        ASSERT_TRUE(picture);
        EXPECT_FLOAT_EQ(picture->draw.leftEye.eyeSign, swap ? -1.0f : 1.0f);
        EXPECT_FLOAT_EQ(picture->draw.rightEye.eyeSign, swap ? 1.0f : -1.0f);
    }
}

TEST_F(StereoRendererTest, TakeCountersReturnsAndZeroes) {
    renderer_->ingest(frame(1), 1);
    renderRemote();
    renderRemote();  // the same frame again: not fresh
    renderer_->ingest(frame(2), 2);
    renderRemote();
    // Three pictures were made but only two showed a frame for the first time. The second
    // expectation shows that the first call also cleared the counts.
    EXPECT_EQ(renderer_->takeCounters(), (StereoRenderer::Counters{2, 0, 0, 0}));
    EXPECT_EQ(renderer_->takeCounters(), (StereoRenderer::Counters{}));
}

TEST_F(StereoRendererTest, MipmapRuleAtFourFifths) {
    struct Case {
        StereoRenderer::EyeSize eye;
        int w, h;
        bool mipmaps;
    };
    // The limits for a 1920 x 1080 frame are 1920 x 0.8 = 1536 and 1080 x 0.8 = 864. One side
    // below its limit is enough, and exactly at the limit is not below it. An unknown eye size
    // counts as needing mipmaps.
    const Case cases[] = {
        {{1920, 1080}, 1920, 1080, false},  // the eye is the frame
        {{1536, 864}, 1920, 1080, false},   // exactly four fifths
        {{1535, 1080}, 1920, 1080, true},   // narrower than four fifths
        {{1920, 863}, 1920, 1080, true},    // lower than four fifths
        {{960, 1080}, 1920, 1080, true},    // Half-SBS eye
        {{0, 0}, 1920, 1080, true},         // unknown eye size
        {{3840, 2160}, 1920, 1080, false},  // magnified
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StereoRenderer::needsMipmaps(c.eye, c.w, c.h), c.mipmaps)
            << c.eye.w << "x" << c.eye.h;
    }

    renderer_->setPresentEyeSize({64, 36});
    renderer_->ingest(frame(1), 1);
    // A second frame moves the ring on, so that slot 0 for frame 3 below proves a rebuild; in the
    // old ring it would have gone to slot 2.
    renderer_->ingest(frame(2), 2);
    renderRemote();
    EXPECT_FALSE(gpu_->uploads.back().mipmaps);
    // 32 is below four fifths of the 64-pixel frame width, which is 51.2.
    renderer_->setPresentEyeSize({32, 36});  // the output changed to a smaller eye
    renderer_->ingest(frame(3), 3);
    renderRemote();
    EXPECT_TRUE(gpu_->uploads.back().mipmaps)
        << "the ring is rebuilt with mipmaps on the next frame";
    EXPECT_EQ(gpu_->uploads.back().slot, 0) << "a rebuilt ring starts at its first slot";
}

TEST_F(StereoRendererTest, TheRingKeepsEightFramesAndUploadsEachOnce) {
    // Nothing is uploaded while frames come in. Only the frame a picture needs goes to the GPU, so
    // ten frames and two pictures make one upload.
    for (std::uint64_t f = 1; f <= 10; ++f) {
        renderer_->ingest(frame(f), f);
    }
    EXPECT_EQ(renderer_->latestColorFrame()->seq, 10u);
    renderRemote();
    renderRemote();
    ASSERT_EQ(gpu_->uploads.size(), 1u) << "an uploaded frame is not uploaded again";
    EXPECT_EQ(gpu_->uploads[0].slot, 1) << "frame 10 went to slot (10 - 1) mod 8";
    EXPECT_EQ(gpu_->uploads[0].firstByte, 10);
}

TEST_F(StereoRendererTest, DepthPassesRunForNewDepthOnlyAndFallBackToFlat) {
    renderer_->ingest(frame(1), 1);
    const DepthPlaneRef map = depth(0.7f);
    renderRemote(map, 1);
    renderRemote(map, 1);
    EXPECT_EQ(gpu_->prepares.size(), 1u) << "smoothing and dilation only for a new depth map";
    EXPECT_EQ(gpu_->refines.size(), 2u) << "mask, bridge and upsample for every picture";
    // Without movie sync the map is dilated and the refinement starts from that result; the
    // movie-sync test expects the opposite of both.
    EXPECT_TRUE(gpu_->prepares[0].dilate);
    EXPECT_FALSE(gpu_->refines[0].fromSmoothed);
    // The map object is the same as before. The generation number alone decides whether the depth
    // is new.
    const auto* picture = renderRemote(map, 2);
    EXPECT_EQ(gpu_->prepares.size(), 2u) << "a new generation";
    EXPECT_TRUE(picture->draw.refinedDepth);
    // The frame is 64 wide, so the refined map is 32 wide and its texel 1/32.
    EXPECT_FLOAT_EQ(picture->draw.leftEye.depthTexel, 1.0f / 32)
        << "the refined map is half the frame";

    renderer_->resetForNewSession();
    renderer_->ingest(frame(2), 2);
    // Generation 2 was prepared before the reset, yet it must be prepared again because its
    // results went with the intermediates.
    renderRemote(map, 2);
    EXPECT_EQ(gpu_->intermediatesDropped, 1);
    EXPECT_EQ(gpu_->prepares.size(), 3u) << "intermediates are made again after a reset";

    gpu_->failIntermediates = true;
    // Without intermediates there is still a picture. It uses the flat depth, seen by the texel
    // size going back to 1.
    picture = renderRemote(map, 3);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->draw.refinedDepth);
    EXPECT_FLOAT_EQ(picture->draw.leftEye.depthTexel, 1.0f);
}

TEST_F(StereoRendererTest, WarpUniformsFollowTheParameters) {
    using P = StereoRenderer::Params;
    struct Case {
        const char* name;
        P params;
        float motion;
        platform::GpuSize target;
        int colorW, colorH;
        float strength, invert, edgeBand, fitX, fitY;
    };
    // Strength is 0.012 times the motion scale held between 0.2 and 1, so a scale of 0.1 gives
    // 0.012 x 0.2 = 0.0024. The edge band stays within 0.03 and 0.08. The fit compares the frame
    // with one eye, which is half the target's width: 4:3 in a 16:9 eye fills 0.75 of the width,
    // and 16:9 in a 960 x 1080 eye fills half the height. Stretching always fills both.
    const Case cases[] = {
        {"defaults, Full-SBS 16:9", P{}, 1.0f, {3840, 1080}, 1920, 1080, 0.012f, 0, 0.045f, 1, 1},
        {"fast motion floors at a fifth",
         P{},
         0.1f,
         {3840, 1080},
         1920,
         1080,
         0.0024f,
         0,
         0.045f,
         1,
         1},
        {"motion scale above 1 is capped",
         P{},
         1.5f,
         {3840, 1080},
         1920,
         1080,
         0.012f,
         0,
         0.045f,
         1,
         1},
        {"edge band floor",
         P{.cropStrength = 0.005f},
         1.0f,
         {3840, 1080},
         1920,
         1080,
         0.012f,
         0,
         0.03f,
         1,
         1},
        {"edge band cap",
         P{.cropStrength = 0.05f},
         1.0f,
         {3840, 1080},
         1920,
         1080,
         0.012f,
         0,
         0.08f,
         1,
         1},
        {"4:3 source pillarboxed",
         P{},
         1.0f,
         {3840, 1080},
         1440,
         1080,
         0.012f,
         0,
         0.045f,
         0.75f,
         1},
        {"Half-SBS eye letterboxes",
         P{.invertDepth = true},
         1.0f,
         {1920, 1080},
         1920,
         1080,
         0.012f,
         1,
         0.045f,
         1,
         0.5f},
        {"stretch", P{.ratioMode = 1}, 1.0f, {1920, 1080}, 1440, 1080, 0.012f, 0, 0.045f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto u =
            StereoRenderer::warpUniforms(c.params, c.motion, true, c.target, c.colorW, c.colorH, 1);
        EXPECT_FLOAT_EQ(u.eyeSign, 1.0f);
        EXPECT_NEAR(u.strength, c.strength, 1e-7);
        EXPECT_FLOAT_EQ(u.invert, c.invert);
        EXPECT_NEAR(u.edgeBand, c.edgeBand, 1e-6);
        EXPECT_NEAR(u.fitX, c.fitX, 1e-6);
        EXPECT_NEAR(u.fitY, c.fitY, 1e-6);
    }
    renderer_->ingest(frame(1), 1);
    renderer_->setConvergenceOverride(0.62f);
    // The value set in the parameters would give 0.55, as the test without a depth map shows.
    EXPECT_FLOAT_EQ(renderRemote()->draw.leftEye.convergence, 0.62f)
        << "the automatic convergence wins";
}

TEST_F(StereoRendererTest, OsdFadesOnTheTimelineOfItsFirstPicture) {
    struct Step {
        double at;                   // seconds since the first picture
        std::optional<float> alpha;  // none: no OSD drawn
    };
    struct Case {
        OSDStyle style;
        std::vector<Step> steps;
    };
    // A status message fades in over 0.15 s, holds until 1.65 s and is gone at 1.95 s. Halfway
    // through the fade-in, 0.075 / 0.15 = 0.5; during the fade-out, (1.95 - 1.8) / 0.3 = 0.5. A
    // hint holds until at least 3.3 s and is gone by 3.8 s.
    const Case cases[] = {
        {OSDStyle::status,
         {{0.075, 0.5f}, {0.15, 1.0f}, {1.6499, 1.0f}, {1.8, 0.5f}, {1.95, std::nullopt}}},
        {OSDStyle::hint, {{0.3, 1.0f}, {3.2999, 1.0f}, {3.8, std::nullopt}}},
    };
    renderer_->ingest(frame(1), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style == OSDStyle::status ? "status" : "hint");
        renderer_->showOSD("Depth 1.5", c.style, 0.3);
        // Longer than either message lasts: counted from showOSD, it would be over before it was
        // ever seen.
        clock_.advance(5s);  // nothing rendered yet: the timeline has not started
        const auto start = clock_.now();
        const auto* first = renderRemote();
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->draw.osd) << "alpha 0 at the first picture";
        for (const Step& step : c.steps) {
            const auto at = start + std::chrono::duration_cast<platform::Clock::duration>(
                                        std::chrono::duration<double>(step.at));
            // Steps to an absolute time since the first picture, so rounding does not add up from
            // step to step.
            clock_.advance(at - clock_.now());
            const auto* picture = renderRemote();
            // Stops the test on a mismatch, because the alpha is read from the recorded OSD right
            // after.
            ASSERT_EQ(picture->draw.osd.has_value(), step.alpha.has_value()) << step.at;
            if (step.alpha) {
                EXPECT_NEAR(picture->draw.osd->quad.alpha, *step.alpha, 1e-3) << step.at;
            }
        }
    }
}

TEST_F(StereoRendererTest, ANewMessageReplacesTheOldAtOnceWithTheNextGeneration) {
    renderer_->ingest(frame(1), 1);
    renderer_->showOSD("Depth 1.5", OSDStyle::status, 0.3);
    renderRemote();
    clock_.advance(500ms);
    // At 500 ms the message is in its hold, so the OSD is sure to be drawn and its generation can
    // be read.
    const std::uint64_t firstGen = renderRemote()->draw.osd->gen;
    renderer_->showOSD("Pin on top: On", OSDStyle::status, std::nullopt);
    EXPECT_FALSE(renderRemote()->draw.osd) << "the new message starts its own fade at 0";
    clock_.advance(100ms);
    EXPECT_EQ(renderRemote()->draw.osd->gen, firstGen + 1);
    renderer_->resetForNewSession();
    renderer_->ingest(frame(2), 2);
    EXPECT_FALSE(renderRemote()->draw.osd) << "a reset drops the message";
    renderer_->showOSD("Depth 1.6", OSDStyle::status, 0.3);
    // Starts the new message's timeline. Without this picture the 100 ms below would not count,
    // the next one would be at alpha 0 and there would be no OSD to read.
    renderRemote();
    clock_.advance(100ms);
    EXPECT_EQ(renderRemote()->draw.osd->gen, firstGen + 2) << "generations keep counting";
}

TEST_F(StereoRendererTest, OsdQuadIsHalfWidthInHalfSbsAndFullWidthInFullSbs) {
    struct Case {
        platform::GpuSize target;
        double pixelWidthInEye;
    };
    // The quad covers the same share of the eye in both layouts: 100 of 960 pixels and 200 of
    // 1920. A Half-SBS eye is stretched to double width when shown, which brings the pill back to
    // its proportions.
    const Case cases[] = {{{1920, 1080}, 100.0}, {{3840, 1080}, 200.0}};
    for (const Case& c : cases) {
        const auto q = StereoRenderer::osdQuad(c.target, 200, 50, 0.7f);
        const double eyeW = c.target.width / 2.0;
        EXPECT_NEAR((q.x1 - q.x0) / 2 * eyeW, c.pixelWidthInEye, 1e-3);
        EXPECT_NEAR(q.x0, -q.x1, 1e-6);
        // Clip space runs from -1 to 1, so -0.8 puts the lower edge a tenth of the height above
        // the bottom.
        EXPECT_FLOAT_EQ(q.y0, -0.8f);
        EXPECT_NEAR((q.y1 - q.y0) / 2 * c.target.height, 50.0, 1e-3);
        EXPECT_FLOAT_EQ(q.alpha, 0.7f);
    }
}

TEST_F(StereoRendererTest, RemoteCompletionGetsItsBufferOnceThePixelsAreIn) {
    renderer_->ingest(frame(1), 1);
    auto buffer = std::make_shared<PixelBuffer>(128, 36);
    // Kept only for comparison, since the buffer itself is moved into the call.
    PixelBuffer* raw = buffer.get();
    std::shared_ptr<PixelBuffer> done;
    renderer_->render(nullptr, 0, {}, std::move(buffer),
                      [&](std::shared_ptr<PixelBuffer> b) { done = std::move(b); });
    // The draw call returns before the pixels are there; the completion has to wait for the
    // read-back.
    EXPECT_FALSE(done);
    gpu_->completeReadbacks();
    ASSERT_EQ(done.get(), raw);
    EXPECT_EQ(done->bytes()[0], 0x7F);

    gpu_->failDraw = true;
    buffer = std::make_shared<PixelBuffer>(128, 36);
    std::weak_ptr<PixelBuffer> watch = buffer;
    bool called = false;
    renderer_->render(nullptr, 0, {}, std::move(buffer), [&](auto) { called = true; });
    EXPECT_TRUE(watch.expired()) << "a failed picture hands its buffer back";
    EXPECT_FALSE(called);

    gpu_->failDraw = false;
    buffer = std::make_shared<PixelBuffer>(128, 36);
    watch = buffer;
    renderer_->render(nullptr, 0, {}, std::move(buffer), [&](auto) { called = true; });
    // The read-back is still in flight at this point, so both its buffer and its completion must
    // be dropped. Completing read-backs afterwards shows that the callback is really gone.
    renderer_->resetForNewSession();
    EXPECT_TRUE(watch.expired()) << "a reset drops the read-backs in flight";
    gpu_->completeReadbacks();
    EXPECT_FALSE(called);
}

// The depth-sequence provider holds the estimator weakly; the reference it takes can be the
// last one, so the estimator's destructor runs inside the call. It must find none of the
// renderer's locks held (this test hangs if the colour lock is held there).
TEST_F(StereoRendererTest, AnEstimatorDyingInsideTheProviderFindsNoRendererLockHeld) {
    // The destructor calls back into the renderer for its latest colour frame, which is what would
    // hang if the calling thread still held that lock.
    struct Estimator {
        StereoRenderer* renderer;
        bool* sawColor;
        ~Estimator() {
            *sawColor = renderer->hasLatestColor() && renderer->latestColorFrame().has_value();
        }
    };
    bool sawColor = false;
    // The temporary is destroyed here as well and runs the destructor once. No frame has been
    // taken in yet, so sawColor stays false and can only become true through the real one.
    auto estimator = std::make_shared<Estimator>(Estimator{renderer_.get(), &sawColor});
    std::weak_ptr<Estimator> weak = estimator;
    auto params = renderer_->params();
    // Only with movie sync on does a picture ask which frame has the newest depth.
    params.movieSync = true;
    renderer_->setParams(params);
    renderer_->setDepthProviders(nullptr, [weak, owner = &estimator]() -> std::uint64_t {
        auto strong = weak.lock();
        // The test's own reference goes while strong is still held, so strong becomes the last
        // one. It is released as the lambda returns, and the destructor runs within the renderer's
        // call.
        owner->reset();  // the model load drops the estimator meanwhile
        return strong ? 1 : 0;
    });
    renderer_->ingest(frame(1), 1);
    ASSERT_TRUE(renderRemote());
    // Confirms that the estimator did die during the picture; otherwise sawColor would say nothing
    // about the locks.
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(sawColor);
}

// A render thread left running past its stop bound keeps the GPU until its last call; a second
// thread gets it only after that, and the failed attach hands back nothing it did not take.
// A stopping render loop has the picture in progress dropped: the GPU reads the same flag between
// its passes, nothing more is drawn until a render thread takes the GPU again, and the dropped
// picture is then drawn, not skipped as unchanged.
TEST_F(StereoRendererTest, AStoppingLoopDropsPicturesUntilTheNextRenderThread) {
    ASSERT_TRUE(renderer_->attachToRenderThread());
    renderer_->ingest(frame(1), 1);
    ASSERT_TRUE(renderer_->render(nullptr, 0, {}, layer_));
    // A copy, so it stays readable whatever is recorded later. It carries a pointer to the abandon
    // flag rather than its value, which is why abandonFrames shows up in a picture already handed
    // to the GPU.
    const platform::PictureDraw inProgress = gpu_->pictures.back().draw;
    ASSERT_NE(inProgress.abandon, nullptr);
    EXPECT_FALSE(inProgress.abandoned());

    renderer_->abandonFrames();
    EXPECT_TRUE(inProgress.abandoned());
    // A new frame makes sure the refusals below come from the stop and not from the skip of an
    // unchanged picture.
    renderer_->ingest(frame(2), 2);
    const std::size_t uploads = gpu_->uploads.size();
    const std::size_t pictures = gpu_->pictures.size();
    EXPECT_FALSE(renderer_->render(nullptr, 0, {}, layer_));
    EXPECT_EQ(renderRemote(), nullptr);
    EXPECT_FALSE(renderer_->attachToRenderThread()) << "the stopping thread still holds the GPU";
    // The refused attach must not have cleared the flag, or the stopping thread could begin
    // another picture.
    EXPECT_FALSE(renderer_->render(nullptr, 0, {}, layer_));
    EXPECT_EQ(gpu_->uploads.size(), uploads);
    EXPECT_EQ(gpu_->pictures.size(), pictures);

    renderer_->finishRenderThread();
    // A successful attach is what lets pictures through again. Frame 2 has not been drawn yet, so
    // the same surface gets it now.
    ASSERT_TRUE(renderer_->attachToRenderThread());
    EXPECT_TRUE(renderer_->render(nullptr, 0, {}, layer_));
    EXPECT_EQ(lastUploadedFrame(), 2);
    EXPECT_FALSE(gpu_->pictures.back().draw.abandoned());
    renderer_->finishRenderThread();
}

TEST_F(StereoRendererTest, OneRenderThreadHoldsTheGpuUntilItHandsItBack) {
    EXPECT_FALSE(renderer_->renderThreadAttached());
    ASSERT_TRUE(renderer_->attachToRenderThread());
    EXPECT_TRUE(renderer_->renderThreadAttached());
    EXPECT_FALSE(renderer_->attachToRenderThread());
    EXPECT_TRUE(renderer_->renderThreadAttached());
    // The refused attach did not even try to take the GPU's context.
    EXPECT_EQ(gpu_->acquires, 1);
    renderer_->finishRenderThread();
    EXPECT_FALSE(renderer_->renderThreadAttached());
    EXPECT_TRUE(renderer_->attachToRenderThread());
    renderer_->finishRenderThread();

    gpu_->failAcquire = true;  // the context itself is current elsewhere
    EXPECT_FALSE(renderer_->attachToRenderThread());
    // A failed acquire must leave the renderer unattached, or no later thread could take it.
    EXPECT_FALSE(renderer_->renderThreadAttached());
}

}  // namespace
}  // namespace ovistra

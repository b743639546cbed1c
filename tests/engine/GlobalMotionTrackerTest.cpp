/*
 * Checks how picture movement is estimated between successive frames, how those shifts are
 * accumulated by frame number and how a shift is limited before use. Noise frames with a known
 * displacement go through the tracker, which compares each one with the frame tracked before it,
 * so the order of calls decides what is measured. Shifts are fractions of the picture size, and
 * the tests multiply them by the thumbnail size to get thumbnail pixels. The history and the clamp
 * are tested on their own with hand-written shifts.
 */
#include "engine/GlobalMotionTracker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/DepthTestImages.h"
#include "engine/ShiftHistory.h"

namespace ovistra {
namespace {

// Frames at twice the thumbnail size: one thumbnail pixel is two frame pixels.
constexpr int kFrameW = 2 * kLumaW, kFrameH = 2 * kLumaH;

// Moving the content 12 frame pixels right is 12/384 = 0.03125 of the width, or 6 thumbnail
// pixels. Positive shifts mean content moving right and down. Each case needs its own tracker,
// because the first frame sets the reference and yields a zero shift.
TEST(GlobalMotionTracker, RecoversShiftedImagesWithinOneThumbnailPixel) {
    struct Case {
        int tx, ty;  // shift in thumbnail pixels
    };
    const Case cases[] = {{6, 0},    {-6, 0}, {0, 4},  {0, -7}, {9, -5},
                          {-12, 10}, {20, 3}, {30, 0}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.tx << "," << c.ty);
        GlobalMotionTracker tracker;
        EXPECT_EQ(tracker.track(*test::noiseFrame(kFrameW, kFrameH, 0, 0)), MotionShift{});
        const MotionShift s =
            tracker.track(*test::noiseFrame(kFrameW, kFrameH, 2 * c.tx, 2 * c.ty));
        EXPECT_NEAR(s.dx * kLumaW, c.tx, 1.0);
        EXPECT_NEAR(s.dy * kLumaH, c.ty, 1.0);
    }
}

TEST(GlobalMotionTracker, NoShiftWithoutAPreviousFrameOrMovementOrAMatch) {
    GlobalMotionTracker tracker;
    EXPECT_FALSE(tracker.hasPrevious());
    EXPECT_EQ(tracker.track(*test::noiseFrame(kFrameW, kFrameH, 0, 0)), MotionShift{});
    EXPECT_TRUE(tracker.hasPrevious());

    // the same picture again: below the stillness bound
    EXPECT_EQ(tracker.track(*test::noiseFrame(kFrameW, kFrameH, 0, 0)), MotionShift{});
    // beyond the search range (more than 33 thumbnail pixels): never reported as 40
    const MotionShift far = tracker.track(*test::noiseFrame(kFrameW, kFrameH, 80, 0));
    // Any other answer is accepted, since the true shift lies outside the search; the test
    // excludes just a result within one pixel of 40.
    EXPECT_GT(std::fabs(far.dx * kLumaW - 40), 1.0);
    // an unrelated picture (fine mean of 40 or more): no shift
    tracker.track(*test::noiseFrame(kFrameW, kFrameH, 0, 0, 2, 1));
    // Measured against the seed 1 picture tracked just before, whose own result is ignored.
    EXPECT_EQ(tracker.track(*test::noiseFrame(kFrameW, kFrameH, 0, 0, 2, 99)), MotionShift{});
}

// A thumbnail value averages two by two pixels, so a frame needs at least two in each direction.
// Smaller or empty frames must not overwrite the stored picture; `before` is a copy, so the
// comparison would notice.
TEST(GlobalMotionTracker, DegenerateFramesYieldNothingAndKeepTheThumbnails) {
    GlobalMotionTracker tracker;
    tracker.track(*test::noiseFrame(kFrameW, kFrameH, 0, 0));
    const LumaThumbnail before = tracker.current();
    for (auto frame : {std::make_shared<PixelBuffer>(1, 100), std::make_shared<PixelBuffer>(100, 1),
                       std::make_shared<PixelBuffer>()}) {
        EXPECT_EQ(tracker.track(*frame), MotionShift{});
        EXPECT_EQ(tracker.current(), before);
    }
}

TEST(GlobalMotionTracker, ResetStartsANewSequence) {
    GlobalMotionTracker tracker;
    tracker.track(*test::noiseFrame(kFrameW, kFrameH, 0, 0));
    tracker.requestReset();
    EXPECT_EQ(tracker.track(*test::noiseFrame(kFrameW, kFrameH, 12, 0)), MotionShift{});
    // Measured from the first frame after the reset: 24 - 12 = 12 frame pixels, 6 in the
    // thumbnail. Had the reset been ignored for the reference, the frame at 0 would give 12.
    EXPECT_NEAR(tracker.track(*test::noiseFrame(kFrameW, kFrameH, 24, 0)).dx * kLumaW, 6, 1.0);
}

TEST(GlobalMotionTracker, ThumbnailAveragesTwoByTwoGreenSamples) {
    // 4 × 3 frame: sample x = min(⌊4c/192⌋, 2), y = min(⌊3r/108⌋, 1)
    PixelBuffer frame(4, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            frame.row(y)[x * 4 + 1] = static_cast<std::uint8_t>(10 * x + 100 * y);  // green
            frame.row(y)[x * 4 + 0] = 255;                                          // blue: ignored
        }
    }
    LumaThumbnail t{};
    GlobalMotionTracker::thumbnail(frame, t);
    struct Case {
        int r, c, expected;
    };
    // The clamps keep the right and lower neighbours inside the frame: column 191 maps to 3, is
    // held at 2 and reads columns 2 and 3. The sums divide by 4 without remainder, so rounding
    // plays no part.
    const Case cases[] = {
        {0, 0, (0 + 10 + 100 + 110) / 4},      // x 0, y 0
        {0, 48, (10 + 20 + 110 + 120) / 4},    // x 1
        {0, 191, (20 + 30 + 120 + 130) / 4},   // x clamped to 2
        {36, 0, (100 + 110 + 200 + 210) / 4},  // y 1
        {107, 191, (120 + 130 + 220 + 230) / 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t[c.r * kLumaW + c.c], c.expected) << c.r << "," << c.c;
    }
}

TEST(ShiftHistory, KeepsTheLast24AndAnswersByFrameNumber) {
    ShiftHistory h;
    EXPECT_EQ(h.at(5), MotionShift{});
    // An empty history has no nearest entry, so callers must check for null, while at() answers
    // with a zero shift.
    EXPECT_EQ(h.nearest(5), nullptr);
    for (std::uint64_t seq = 1; seq <= 30; ++seq) {
        h.add(seq, {0.01, -0.002});
    }
    ASSERT_EQ(h.recent().size(), 24u);
    EXPECT_EQ(h.recent().front().first, 7u);
    EXPECT_EQ(h.recent().back().first, 30u);

    struct Case {
        std::uint64_t seq;
        double expectedDx;  // accumulated after that many frames
    };
    // Entries hold running totals, so dropping frames 1 to 6 loses nothing: frame 7 still carries
    // 7 × 0.01 = 0.07.
    const Case cases[] = {
        {30, 0.30}, {100, 0.30},  // newer than every entry: the newest
        {7, 0.07},  {1, 0.07},    // older than every entry: the oldest
        {15, 0.15},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(h.at(c.seq).dx, c.expectedDx, 1e-9) << c.seq;
    }
    EXPECT_NEAR(h.accumulated().dy, -0.06, 1e-9);
}

TEST(ShiftHistory, BetweenGapsAtTakesTheOlderAndNearestTakesTheCloser) {
    ShiftHistory h;
    // The totals stored are 0.1 at frame 10, 0.2 at 14 and 0.3 at 16, so each expected value
    // identifies the entry chosen.
    h.add(10, {0.1, 0});
    h.add(14, {0.1, 0});
    h.add(16, {0.1, 0});
    EXPECT_NEAR(h.at(13).dx, 0.1, 1e-9);        // newest at or before 13: frame 10
    EXPECT_NEAR(h.nearest(13)->dx, 0.2, 1e-9);  // nearest to 13: frame 14
    EXPECT_NEAR(h.nearest(15)->dx, 0.2, 1e-9);  // 14 and 16 equally near: the older
}

// Each axis is limited separately: {0.5, -0.9} becomes {0.3, -0.3}, and a shift within the bounds
// passes unchanged.
TEST(DepthShift, NeverLeavesThirtyPercent) {
    const MotionShift cases[] = {{0.5, -0.9}, {-2, 2}, {0.1, -0.1}};
    for (const auto& s : cases) {
        const DepthShift d = DepthShift::clamped(s);
        EXPECT_LE(std::fabs(d.dx), 0.3f);
        EXPECT_LE(std::fabs(d.dy), 0.3f);
        EXPECT_FLOAT_EQ(d.dx, static_cast<float>(std::clamp(s.dx, -0.3, 0.3)));
    }
}

}  // namespace
}  // namespace ovistra

/*
 * Checks when a previously computed depth map may be reused for a new frame and when inference
 * must run again. Synthetic thumbnails, built by raising a known number of blocks by a known
 * amount, are fed to a gate together with invented times, so neither a real clock nor a model is
 * involved. The gate carries state from call to call (reference picture, time of the last
 * inference, settle run, pending cut), so the order of steps matters and each scripted case starts
 * with a fresh gate. A refusal makes the offered frame the next reference, which is why later
 * steps depend on earlier answers.
 */
#include "engine/DepthReuseGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using TimePoint = platform::Clock::time_point;

LumaThumbnail base() {
    LumaThumbnail t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        // 37 shares no factor with 120, so the values spread over 60 to 179. The largest raise
        // used below is 30, giving at most 209, so the 8-bit sums cannot wrap and a block differs
        // by exactly its delta.
        t[i] = static_cast<std::uint8_t>(60 + (i * 37) % 120);
    }
    return t;
}

// The base thumbnail with the first `blocks` 8 × 6 blocks raised by `delta` grey levels.
LumaThumbnail changed(int blocks, int delta) {
    LumaThumbnail t = base();
    int done = 0;
    // Blocks are filled row by row, 24 to a row and 18 rows, 432 in all. With 152 blocks, six full
    // rows (144) and eight blocks of the seventh are raised.
    for (int by = 0; by < kLumaH && done < blocks; by += 6) {
        for (int bx = 0; bx < kLumaW && done < blocks; bx += 8, ++done) {
            for (int y = by; y < by + 6; ++y) {
                for (int x = bx; x < bx + 8; ++x) {
                    t[y * kLumaW + x] = static_cast<std::uint8_t>(t[y * kLumaW + x] + delta);
                }
            }
        }
    }
    return t;
}

TEST(DepthReuseGate, BlockComparisonCountsBlocksAboveFourGreyLevels) {
    struct Case {
        int blocks, delta, changed;
        double largest;
    };
    // A difference of exactly 4 is not counted while 5 is, and the largest difference is reported
    // even when no block counts, as with 432 blocks raised by 1.
    const Case cases[] = {{0, 0, 0, 0}, {1, 10, 1, 10}, {5, 4, 0, 4},
                          {5, 5, 5, 5}, {432, 1, 0, 1}, {152, 9, 152, 9}};
    for (const auto& c : cases) {
        const auto d = DepthReuseGate::compare(changed(c.blocks, c.delta), base());
        EXPECT_EQ(d.changed, c.changed) << c.blocks << "/" << c.delta;
        EXPECT_DOUBLE_EQ(d.largest, c.largest) << c.blocks << "/" << c.delta;
    }
}

// One gate fed a script of frames; each step: the candidate (null = left the ring), the time
// since the start, and the expected answer (true = reuse).
struct Step {
    // Not owned: the thumbnail must outlive the call to run.
    const LumaThumbnail* candidate;
    std::chrono::milliseconds at;
    bool reuse;
};

// Plays the engine's part: whenever the gate refuses, an inference is reported at that same time,
// so the refresh interval is measured from the last computed step and not from the last frame.
void run(DepthReuseGate& gate, const std::vector<Step>& steps, DepthTuning knobs = {}) {
    const TimePoint t0 = TimePoint(std::chrono::hours(1000));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        DepthReuseGate::Context ctx{knobs, true, false, t0 + steps[i].at};
        const bool reuse = gate.canReuse(steps[i].candidate, ctx);
        if (!reuse) {
            gate.noteInference(ctx.now);
        }
        EXPECT_EQ(reuse, steps[i].reuse) << "step " << i;
    }
}

TEST(DepthReuseGate, ReuseAndRefreshRules) {
    const LumaThumbnail same = base();
    const LumaThumbnail minor = changed(3, 1);   // largest 1: no change
    const LumaThumbnail slight = changed(3, 3);  // largest 3 (> 1.5), 0 changed blocks
    const LumaThumbnail five = changed(5, 8);    // 5 changed blocks: below the trigger
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // In the refresh case the map computed at 250 ms makes the slight picture the reference, so
    // the original picture now counts as slightly changed. It is reused at 499 ms (249 ms later)
    // and computed at 500 ms. In the last case the missing candidate leaves no reference, so 80 ms
    // computes as well and reuse resumes at 120 ms.
    const std::vector<Case> cases = {
        {"first frame computes, a still picture reuses",
         {{&same, 0ms, false}, {&same, 40ms, true}, {&same, 80ms, true}, {&minor, 120ms, true}}},
        {"a slightly changed picture refreshes only every 0.25 s",
         {{&same, 0ms, false},
          {&slight, 100ms, true},
          {&slight, 249ms, true},
          {&slight, 250ms, false},
          {&same, 300ms, true},
          {&same, 499ms, true},
          {&same, 500ms, false},
          {&same, 540ms, true}}},
        {"fewer than 6 changed blocks is a slight change",
         {{&same, 0ms, false}, {&five, 40ms, true}, {&five, 300ms, false}}},
        {"a frame that left the ring computes, and the next one too",
         {{&same, 0ms, false}, {nullptr, 40ms, false}, {&same, 80ms, false}, {&same, 120ms, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DepthReuseGate gate;
        run(gate, c.steps);
    }
}

// The picture stays identical throughout, so each refusal after the first comes from the knobs or
// the two map flags: whether a map is published, then whether a pure map exists.
TEST(DepthReuseGate, KnobChangeComputesAndNoMapMeansCompute) {
    DepthReuseGate gate;
    const LumaThumbnail same = base();
    const TimePoint t0 = TimePoint(std::chrono::hours(1000));
    DepthTuning knobs;
    EXPECT_FALSE(gate.canReuse(&same, {knobs, true, false, t0}));
    EXPECT_TRUE(gate.canReuse(&same, {knobs, true, false, t0 + 40ms}));
    knobs.foregroundEmphasis = 0.25f;
    EXPECT_FALSE(gate.canReuse(&same, {knobs, true, false, t0 + 80ms}));
    EXPECT_TRUE(gate.canReuse(&same, {knobs, true, false, t0 + 120ms}));
    EXPECT_FALSE(gate.canReuse(&same, {knobs, false, false, t0 + 160ms}));  // nothing published
    knobs.syncEveryFrame = true;
    EXPECT_FALSE(
        gate.canReuse(&same, {knobs, true, false, t0 + 200ms}));  // movie sync, no pure map
    // The knobs are unchanged since the previous call, so here the missing pure map alone forces
    // the computation. The next call differs in that flag and is reused.
    EXPECT_FALSE(gate.canReuse(&same, {knobs, true, false, t0 + 240ms}));
    EXPECT_TRUE(gate.canReuse(&same, {knobs, true, true, t0 + 280ms}));
}

// After a triggering change the gate keeps computing for a number of frames even though the
// picture is still again. The run is 10 frames while maps are blended and 3 once the new map's
// weight reaches 0.999; automatic smoothing gives 10 even with a weight of 1.
TEST(DepthReuseGate, SettleRunLengthFollowsTheBlend) {
    struct Case {
        bool autoSmoothing;
        float newFrameWeight;
        int settle;
    };
    const Case cases[] = {{true, 1.0f, 10},
                          {false, 0.5f, 10},
                          {false, 0.998f, 10},
                          {false, 0.999f, 3},
                          {false, 1.0f, 3}};
    const LumaThumbnail a = base();
    const LumaThumbnail b = changed(6, 20);  // exactly the 6 trigger blocks
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoSmoothing << " " << c.newFrameWeight);
        DepthTuning knobs;
        knobs.autoSmoothing = c.autoSmoothing;
        knobs.newFrameWeight = c.newFrameWeight;
        DepthReuseGate gate;
        std::vector<Step> steps = {{&a, 0ms, false}, {&a, 40ms, true}, {&b, 80ms, false}};
        // With a settle length of 3 the trigger at 80 ms is followed by computations at 120, 160
        // and 200 ms, and reuse returns at 240 ms.
        for (int i = 0; i < c.settle; ++i) {
            steps.push_back({&b, std::chrono::milliseconds(120 + 40 * i), false});
        }
        steps.push_back({&b, std::chrono::milliseconds(120 + 40 * c.settle), true});
        run(gate, steps, knobs);
    }
}

// A cut needs 152 of the 432 blocks changed (35.2 %); 151 (34.95 %) is not enough. The very first
// frame, which has nothing to be compared with, counts as one of the three quiet ones. In the last
// case the return to the quiet picture changes 152 blocks again but follows a cut, and the flag
// reads false although nothing took it.
TEST(DepthReuseGate, SceneCutNeedsThreeQuietFramesBefore) {
    const LumaThumbnail quiet = base();
    const LumaThumbnail cut = changed(152, 30);
    const LumaThumbnail almost = changed(151, 30);
    struct Case {
        std::string name;
        std::vector<const LumaThumbnail*> frames;
        std::vector<bool> pending;  // pendingCut after each frame
    };
    // The reference moves to every computed frame, so a cut must differ from the last computed.
    const std::vector<Case> cases = {
        {"cut after three quiet frames",
         {&quiet, &quiet, &quiet, &cut},
         {false, false, false, true}},
        {"cut after two quiet frames", {&quiet, &quiet, &cut}, {false, false, false}},
        {"151 blocks is no cut", {&quiet, &quiet, &quiet, &almost}, {false, false, false, false}},
        {"two cuts in a row set it once",
         {&quiet, &quiet, &quiet, &cut, &quiet},
         {false, false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DepthReuseGate gate;
        const TimePoint t0 = TimePoint(std::chrono::hours(1000));
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            gate.canReuse(c.frames[i], {{}, true, false, t0 + std::chrono::milliseconds(40 * i)});
            EXPECT_EQ(gate.pendingCut(), c.pending[i]) << "frame " << i;
        }
    }
    DepthReuseGate gate;
    const TimePoint t0 = TimePoint(std::chrono::hours(1000));
    // These calls share one time, so quiet frames are counted, not timed. Taking the flag clears
    // it, so a cut is handed out once.
    for (int i = 0; i < 3; ++i) {
        gate.canReuse(&quiet, {{}, true, false, t0});
    }
    gate.canReuse(&cut, {{}, true, false, t0});
    EXPECT_TRUE(gate.takePendingCut());
    EXPECT_FALSE(gate.takePendingCut());
}

}  // namespace
}  // namespace ovistra

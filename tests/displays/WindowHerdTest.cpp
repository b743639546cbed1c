/*
 * Checks the passes that bring windows onto the working screen, both those of other programs and
 * the program's own. Setting a target starts a session and clearing it ends one; each pass lists
 * the windows, filters them, moves the rest and logs one line if something moved. A pass may still
 * be running when the call that starts it returns, so the fixture waits for idle before a test
 * reads positions or lines. The rescue at the end goes the other way, off a screen that is
 * removed.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "displays/WindowHerd.h"
#include "fakes/FakePointer.h"
#include "fakes/FakeWindowSystem.h"

namespace ovistra {
namespace {

using platform::DisplayRect;

// A 1920x1080 display at the origin and the working screen right of it.
const DisplayRect kDisplay{0, 0, 1920, 1080};
// Same size as the display and directly beside it, so a moved window keeps its offset and only x
// grows by 1920: 100 becomes 2020.
const DisplayRect kTarget{1920, 0, 1920, 1080};

struct HerdFixture : ::testing::Test {
    // Not owned: the herd holds the fake, and this pointer is valid only as long as the herd
    // lives.
    fakes::FakeWindowSystem* windows = nullptr;
    fakes::FakeOwnWindows own;
    fakes::FakePointer pointer;
    // The log callback may run on another thread. Tests read the lines without the lock, which is
    // sound only after waitIdle.
    std::mutex linesLock;
    std::vector<std::string> lines;
    // Declared last, so the herd is destroyed before the own windows, the pointer and the lines it
    // was given.
    std::unique_ptr<WindowHerd> herd;

    HerdFixture() {
        auto w = std::make_unique<fakes::FakeWindowSystem>();
        // Must be taken before the move below, which leaves the unique_ptr null.
        windows = w.get();
        windows->displays = {kDisplay, kTarget};
        herd = std::make_unique<WindowHerd>(std::move(w), own, pointer, [this](std::string_view l) {
            std::lock_guard g(linesLock);
            lines.emplace_back(l);
        });
    }
    void other(platform::WindowNumber n, DisplayRect r, std::int64_t pid = 42,
               std::optional<double> alpha = std::nullopt) {
        fakes::FakeWindowSystem::Window w;
        w.listed = {n, pid, 0, r, alpha};
        windows->addWindow(w);
    }
    void pass(std::string_view reason = "tick") {
        herd->sweep(reason);
        herd->waitIdle();
    }
};

TEST_F(HerdFixture, FiltersWhatIsNotAWorkWindow) {
    herd->setTarget(kTarget, {7});
    other(1, {100, 100, 59, 400});             // too narrow
    other(2, {100, 100, 400, 39});             // too low
    other(3, {100, 100, 400, 300}, 42, 0.05);  // invisible
    other(4, {1900, -20, 400, 300});           // within the grace margin of the target
    other(5, {100, 100, 400, 300}, 1000);      // our own process
    other(7, {100, 100, 400, 300});            // excluded
    fakes::FakeWindowSystem::Window panel;
    // At 1920x40 it is large enough to count. What keeps it out is the 20 in its third field,
    // where the work windows have 0.
    panel.listed = {8, 42, 20, {DisplayRect{0, 0, 1920, 40}}, std::nullopt};
    windows->addWindow(panel);
    // The smallest window accepted: 60 and 40 are inside the limits where 59 and 39 are not, and
    // an alpha of 0.06 passes where 0.05 does not.
    other(9, {100, 100, 60, 40}, 42, 0.06);  // just big and opaque enough
    pass();
    EXPECT_EQ(windows->moveCount(), 1);
    EXPECT_EQ(windows->boundsOf(9), (DisplayRect{2020, 100, 60, 40}));
    EXPECT_EQ(lines, std::vector<std::string>{
                         "window herd (tick): moved 1 window(s) onto the working screen"});
}

TEST_F(HerdFixture, ShrinksAWindowLargerThanTheTargetThenPlacesItInside) {
    herd->setTarget(kTarget, {});
    // Cut down to 1920x1080, the window fills the target, so the only place left for it is the
    // target's own origin and its offset of (-100, 50) is lost.
    other(1, {-100, 50, 2500, 1200});
    pass("start");
    EXPECT_EQ(windows->boundsOf(1), (DisplayRect{1920, 0, 1920, 1080}));
    EXPECT_EQ(lines.back(), "window herd (start): moved 1 window(s) onto the working screen");
}

TEST_F(HerdFixture, MatchesEachProcessWindowOnceWithinTwoPoints) {
    herd->setTarget(kTarget, {});
    // Two windows of one process with equal bounds: each match has to be used up, or the same
    // window would be moved twice and the other left behind.
    other(1, {100, 100, 400, 300});
    other(2, {100, 100, 400, 300});
    fakes::FakeWindowSystem::Window skewed;
    skewed.listed = {3, 42, 0, {DisplayRect{600, 100, 400, 300}}, std::nullopt};
    // Shifts one of the two views of the window against the other. A difference of 2 still
    // matches, 3 below does not.
    skewed.frameSkew = 2;
    windows->addWindow(skewed);
    fakes::FakeWindowSystem::Window far;
    far.listed = {4, 42, 0, {DisplayRect{1200, 100, 400, 300}}, std::nullopt};
    far.frameSkew = 3;  // the two views disagree: not the same window
    windows->addWindow(far);
    pass();
    EXPECT_EQ(windows->moveCount(), 3);
    EXPECT_EQ(windows->boundsOf(1).x, 2020);
    EXPECT_EQ(windows->boundsOf(2).x, 2020);
    EXPECT_EQ(windows->boundsOf(4).x, 1200);
}

TEST_F(HerdFixture, FullScreenAndRefusingWindowsAreLoggedOnceAndNotRetried) {
    herd->setTarget(kTarget, {});
    fakes::FakeWindowSystem::Window fs;
    fs.listed = {11, 42, 0, {DisplayRect{0, 0, 1920, 1080}}, std::nullopt};
    fs.fullScreen = true;
    windows->addWindow(fs);
    fakes::FakeWindowSystem::Window stuck;
    stuck.listed = {12, 43, 0, {DisplayRect{100, 100, 400, 300}}, std::nullopt};
    stuck.refusesMove = true;
    windows->addWindow(stuck);
    pass();
    pass();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "window herd: window 11 (pid 42) is fullscreen on another screen \u2014 "
                         "cannot be moved",
                         "window herd: window 12 (pid 43) refused the move"}));
    // Setting the same target again forgets which windows were given up, so both lines are written
    // once more: 2 + 2 = 4.
    herd->setTarget(kTarget, {});
    pass();
    EXPECT_EQ(lines.size(), 4u) << "a new session tries them again";
}

TEST_F(HerdFixture, HeldMouseButtonSkipsThePassAndLeavesHerdingReady) {
    herd->setTarget(kTarget, {});
    other(1, {100, 100, 400, 300});
    pointer.buttonDown = true;
    pass();
    EXPECT_EQ(windows->moveCount(), 0);
    pointer.buttonDown = false;
    // No new setTarget is needed: the skipped pass leaves the session and its target as they were.
    pass();
    EXPECT_EQ(windows->moveCount(), 1);
}

TEST_F(HerdFixture, WithoutPermissionOwnWindowsMoveAndTheLineIsWrittenOncePerSession) {
    windows->isTrusted = false;
    herd->setTarget(kTarget, {});
    other(1, {100, 100, 400, 300});
    own.list = {{5, {100, 200, 800, 600}, kDisplay, true, false, true},
                {6, {100, 200, 800, 600}, kDisplay, false, false, true},   // hidden
                {7, {100, 200, 800, 600}, kDisplay, true, true, true},     // minimised
                {8, {100, 200, 800, 600}, kDisplay, true, false, false}};  // above others
    // The first pass moves window 5. The other four find it on the target already, so neither the
    // move nor the missing permission is logged again.
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(windows->moveCount(), 0);
    EXPECT_EQ(own.list[0].frame, (DisplayRect{2020, 200, 800, 600}));
    EXPECT_EQ(own.list[1].frame.x, 100);
    EXPECT_EQ(own.list[2].frame.x, 100);
    EXPECT_EQ(own.list[3].frame.x, 100);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "window herd: Accessibility not granted \u2014 other apps' windows stay "
                         "on their own screens"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "window herd (tick): moved 1 window(s) onto the working screen"),
              1);
}

TEST_F(HerdFixture, NothingMovedWritesNoLineAndNoTargetMeansNoPass) {
    other(1, {100, 100, 400, 300});
    pass();
    EXPECT_EQ(windows->moveCount(), 0);
    herd->setTarget(kTarget, {});
    herd->clearTarget();
    pass();
    herd->setTarget(kTarget, {});
    other(2, {2000, 100, 400, 300});
    // Window 1 would be moved now that a target is set again. Without it only window 2 is left, at
    // x 2000 and so already on the target.
    windows->windows.erase(windows->windows.begin());
    pass();
    EXPECT_TRUE(lines.empty());
}

TEST_F(HerdFixture, EndingHerdingMidPassStopsFurtherMoves) {
    herd->setTarget(kTarget, {});
    other(1, {100, 100, 400, 300});
    other(2, {600, 100, 400, 300});
    // Runs in the middle of a pass, just before a move, so clearTarget must return without waiting
    // for that pass to end. The move under way is still carried out; the second window is not
    // touched.
    windows->beforeMove = [this] { herd->clearTarget(); };
    pass();
    EXPECT_EQ(windows->moveCount(), 1) << "the window matched after the teardown stays";
}

TEST_F(HerdFixture, RescueMovesWindowsOffARemovedWorkingScreen) {
    other(1, {2000, 100, 400, 300});
    other(2, {100, 100, 400, 300});
    own.list = {{5, {2100, 200, 800, 600}, kTarget, true, false, true}};
    // Needs no target and no waitIdle: the windows are in place when the call returns. Offsets are
    // kept, 2000 - 1920 = 80 and 2100 - 1920 = 180, and window 2, which was not on the removed
    // screen, stays.
    herd->rescue(kTarget, kDisplay);
    EXPECT_EQ(windows->boundsOf(1), (DisplayRect{80, 100, 400, 300}));
    EXPECT_EQ(windows->boundsOf(2), (DisplayRect{100, 100, 400, 300}));
    EXPECT_EQ(own.list[0].frame, (DisplayRect{180, 200, 800, 600}));
}

}  // namespace
}  // namespace ovistra

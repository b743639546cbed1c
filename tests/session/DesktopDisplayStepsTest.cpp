#include <gtest/gtest.h>

#include <algorithm>

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "displays/WindowHerd.h"
#include "session/DesktopDisplaySteps.h"
#include "session/SessionFixture.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using platform::DisplayRect;
using test::LogMark;
using test::SessionFixture;

constexpr std::int64_t kOtherPid = 4242;

SessionFixture::Options singleGlasses() {
    SessionFixture::Options options;
    options.productionDisplaySteps = true;
    options.settings = fakes::InMemorySettingsStore({{"singleGlassesMode", true}});
    return options;
}

const fakes::FakeDisplayServices::Display* workingScreenOf(fakes::FakeDisplayServices& displays) {
    for (const auto& d : displays.displays) {
        if (d.description.vendor == VirtualScreen::kVendor) {
            return &d;
        }
    }
    return nullptr;
}

bool within(const DisplayRect& r, const DisplayRect& area) {
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
           r.y + r.height <= area.y + area.height;
}

void addOtherWindow(fakes::FakeWindowSystem& windows, platform::WindowNumber n, DisplayRect r) {
    fakes::FakeWindowSystem::Window w;
    w.listed = {n, kOtherPid, 0, r, std::nullopt};
    windows.addWindow(w);
}

platform::OwnWindow ownWindow(platform::WindowNumber n, DisplayRect frame, DisplayRect screen) {
    platform::OwnWindow w;
    w.number = n;
    w.frame = frame;
    w.screen = screen;
    w.visible = true;
    return w;
}

// The whole single-glasses session on the production display steps: the glasses switch to their
// wide mode, the working screen is made, made main, captured, fenced and herded onto; the stop
// takes every one of those back.
TEST(ProductionDisplaySteps, SingleGlassesSessionStartsOnTheWorkingScreenAndStopUndoesEverything) {
    SessionFixture f(singleGlasses());
    ASSERT_NE(f.herd, nullptr);
    ASSERT_NE(f.fence, nullptr);
    // Made main, the working screen keeps its place beside the real displays, which keep theirs
    // (no display may lie at negative coordinates): these windows, on the glasses, are off it.
    addOtherWindow(*f.otherWindows, 7, {2100, 100, 800, 600});
    f.ownWindows.list = {ownWindow(11, {2200, 300, 400, 300}, {1920, 0, 1920, 1080})};

    LogMark log;
    f.state->startRequested();
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::running());
    // Making the working screen changes the display list but neither role: one start, no restart.
    f.clock.advance(std::chrono::seconds(1));
    f.drain();
    EXPECT_EQ(log.count("status: running"), 1);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("via restartIfActive()"), std::string::npos) << line;
    }

    // The glasses run their 3840-wide mode; one eye's half of it is the working screen.
    const auto glassesMode = f.displays->currentMode(f.glassesId);
    ASSERT_TRUE(glassesMode);
    EXPECT_EQ(glassesMode->pixelWidth, 3840);
    const auto* screen = workingScreenOf(*f.displays);
    ASSERT_NE(screen, nullptr);
    const DisplayRect area = screen->description.bounds;
    EXPECT_EQ(area.width, 1920);
    EXPECT_EQ(area.height, 1080);
    for (const auto id : f.displays->onlineDisplays(16)) {
        const auto b = f.displays->displayBounds(id);
        ASSERT_TRUE(b);
        EXPECT_GE(b->x, 0) << "display " << id << " left of the framebuffer";
        EXPECT_GE(b->y, 0) << "display " << id << " above the framebuffer";
    }
    EXPECT_TRUE(screen->description.isMain);
    EXPECT_EQ(f.displays->workingScreensMade, 1);
    ASSERT_TRUE(f.state->runningSource());
    EXPECT_EQ(f.state->runningSource()->name, VirtualScreen::kName);
    EXPECT_TRUE(log.contains("virtual screen: panel 3840×1080 → working screen 1920×1080"));
    const DisplayRect desk = *f.displays->displayBounds(f.deskId);
    ASSERT_FALSE(within(desk, area));

    // Both kinds of window were herded onto the working screen by the start pass.
    f.herd->waitIdle();
    EXPECT_TRUE(within(f.otherWindows->boundsOf(7), area));
    EXPECT_TRUE(within(f.ownWindows.list[0].frame, area));
    EXPECT_TRUE(log.contains("window herd (start): moved 2 window(s) onto the working screen"));

    // The fence brings a pointer that left the working screen back to its nearest edge.
    ASSERT_TRUE(f.fence->engaged());
    f.pointer.at = std::pair<std::int64_t, std::int64_t>(desk.x + 100, 500);
    f.clock.advance(MouseFence::kInterval);
    ASSERT_FALSE(f.pointer.warps.empty());
    const auto edge = desk.x < area.x ? area.x : area.x + area.width - 1;
    EXPECT_EQ(f.pointer.warps.back(), (std::pair<std::int64_t, std::int64_t>(edge, 500)));

    // A window that opened on the desk while the session runs is herded by a statistics tick
    // (two seconds: the tick right after the session's reset of the figures may be skipped).
    addOtherWindow(*f.otherWindows, 8, {desk.x + 200, 200, 640, 480});
    f.clock.advance(std::chrono::seconds(2));
    f.herd->waitIdle();
    EXPECT_TRUE(within(f.otherWindows->boundsOf(8), area)) << "no herd pass on the statistics tick";
    EXPECT_TRUE(log.contains("window herd (tick): moved 1 window(s) onto the working screen"));

    f.state->stop();
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::idle());
    EXPECT_EQ(workingScreenOf(*f.displays), nullptr);
    const auto restored = f.displays->currentMode(f.glassesId);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->pixelWidth, 1920);
    EXPECT_TRUE(log.contains("virtual screen: destroyed"));
    const DisplayRect rescue = *f.displays->displayBounds(f.deskId);
    // The windows left on the working screen were put back where the user can reach them.
    EXPECT_TRUE(within(f.otherWindows->boundsOf(7), rescue));
    EXPECT_TRUE(within(f.otherWindows->boundsOf(8), rescue));
    EXPECT_TRUE(within(f.ownWindows.list[0].frame, rescue));
    // Fence and herding are off: an outside pointer stays and a stray window stays.
    EXPECT_FALSE(f.fence->engaged());
    EXPECT_FALSE(f.herd->target());
    const auto warps = f.pointer.warps.size();
    f.pointer.at = std::pair<std::int64_t, std::int64_t>(-500, 500);
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(f.pointer.warps.size(), warps);
}

// With the glasses as the only display the pointer cannot reach the working screen: the session
// runs, but no window is moved there and the panel's notice is up.
TEST(ProductionDisplaySteps, AGlassesOnlyDeskHerdsNothingAndSaysWhy) {
    SessionFixture f(singleGlasses());
    addOtherWindow(*f.otherWindows, 7, {100, 100, 800, 600});
    EXPECT_FALSE(f.state->glassesOnlyDesk());
    f.unplug(f.deskId);
    EXPECT_TRUE(f.state->glassesOnlyDesk());

    LogMark log;
    f.state->startRequested();
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::running());
    EXPECT_TRUE(f.state->glassesOnlyDesk()) << "the working screen does not count";
    f.herd->waitIdle();
    EXPECT_FALSE(f.herd->target());
    EXPECT_EQ(f.otherWindows->boundsOf(7), (DisplayRect{100, 100, 800, 600}));
    f.clock.advance(std::chrono::seconds(2));
    f.herd->waitIdle();
    EXPECT_EQ(f.otherWindows->moveCount(), 0);
    EXPECT_TRUE(
        log.contains("single-glasses: the glasses are the only display \u2014 the pointer "
                     "cannot reach the working screen; windows stay where they are"));
    f.state->stop();
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::idle());
}

// The steps on objects of their own, over the fixture's state and displays, for the cases that a
// whole session does not reach.
struct StepsFixture : ::testing::Test {
    StepsFixture() : f(options()) {
        auto windows = std::make_unique<fakes::FakeWindowSystem>();
        otherWindows = windows.get();
        auto log = [](std::string_view line) { AppLog::write(std::string(line)); };
        herd = std::make_shared<WindowHerd>(std::move(windows), own, pointer, log);
        screen = std::make_shared<VirtualScreen>(*f.displays, f.clock, log);
        fence = std::make_shared<MouseFence>(pointer, f.clock, log);
        steps = std::make_unique<DesktopDisplaySteps>(*f.state, screen, fence, herd);
    }
    static SessionFixture::Options options() {
        SessionFixture::Options o;
        o.productionDisplaySteps = true;
        return o;
    }
    std::uint32_t makeScreen() {
        std::optional<std::uint32_t> id;
        auto run = [&]() -> QCoro::Task<> {
            id = co_await steps->ensureWorkingScreen({1920, 1080});
        };
        f.state->enqueue(run);
        f.drain();
        EXPECT_TRUE(id);
        f.settleDisplays();
        return id.value_or(0);
    }
    void runOp(std::function<QCoro::Task<>()> op) {
        f.state->enqueue(std::move(op));
        f.drain();
    }

    SessionFixture f;
    fakes::FakePointer pointer;
    fakes::FakeOwnWindows own;
    fakes::FakeWindowSystem* otherWindows = nullptr;
    std::shared_ptr<WindowHerd> herd;
    std::shared_ptr<VirtualScreen> screen;
    std::shared_ptr<MouseFence> fence;
    std::unique_ptr<DesktopDisplaySteps> steps;
};

TEST_F(StepsFixture, EnsuringOneSizeTwiceMakesOneScreenAndRemovingItTwiceRemovesOnce) {
    const auto first = makeScreen();
    const auto second = makeScreen();
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.displays->workingScreensMade, 1);
    EXPECT_EQ(steps->workingScreen(), first);
    EXPECT_TRUE(steps->removeWorkingScreen());
    EXPECT_FALSE(steps->workingScreen());
    EXPECT_EQ(f.displays->find(first), nullptr);
    EXPECT_FALSE(steps->removeWorkingScreen());
}

// The windows of a removed working screen go to the main display, never to the working screen
// itself (which is main while single-glasses mode runs), else to the first real display.
TEST_F(StepsFixture, RemovedWorkingScreenHandsItsWindowsToARealDisplay) {
    struct Case {
        const char* name;
        // Which display is main when the screen goes: 0 desk, 1 glasses, 2 the working screen.
        int main;
        int expectedOnto;  // 0 desk, 1 glasses
    };
    const Case cases[] = {
        {"desk main", 0, 0},
        {"glasses main", 1, 1},
        {"working screen main", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = makeScreen();
        const std::uint32_t ids[] = {f.deskId, f.glassesId, id};
        for (auto& d : f.displays->displays) {
            d.description.isMain = d.description.id == ids[c.main];
        }
        const DisplayRect area = *f.displays->displayBounds(id);
        const DisplayRect onto = *f.displays->displayBounds(ids[c.expectedOnto]);
        const platform::WindowNumber other = 100 + static_cast<platform::WindowNumber>(c.main);
        addOtherWindow(*otherWindows, other, {area.x + 100, area.y + 100, 800, 600});
        // A window straddling the edge with its centre outside stays.
        addOtherWindow(*otherWindows, other + 10, {area.x - 700, 0, 800, 600});
        own.list = {ownWindow(20, {area.x + 10, area.y + 10, 300, 200}, area)};

        ASSERT_TRUE(steps->removeWorkingScreen());
        EXPECT_TRUE(within(otherWindows->boundsOf(other), onto));
        EXPECT_TRUE(within(own.list[0].frame, onto));
        EXPECT_EQ(otherWindows->boundsOf(other + 10).x, area.x - 700);
        f.settleDisplays();
    }
}

TEST_F(StepsFixture, HerdTargetKeepsOnlyRealWindowNumbersAsExclusions) {
    const DisplayRect target = f.displays->find(f.glassesId)->description.bounds;
    addOtherWindow(*otherWindows, 5, {100, 100, 400, 300});
    addOtherWindow(*otherWindows, 6, {600, 100, 400, 300});
    // 0 and below are "no window" (an output window that has none yet).
    steps->setHerdTarget(target, {0, -3, 6});
    steps->sweep("start");
    herd->waitIdle();
    EXPECT_TRUE(within(otherWindows->boundsOf(5), target));
    EXPECT_EQ(otherWindows->boundsOf(6).x, 600);

    steps->clearHerdTarget();
    EXPECT_FALSE(herd->target());
    addOtherWindow(*otherWindows, 9, {100, 500, 400, 300});
    steps->sweep("tick");
    herd->waitIdle();
    EXPECT_EQ(otherWindows->boundsOf(9).x, 100);
}

TEST_F(StepsFixture, TrustFollowsTheWindowSystemAndIsFalseWithoutAHerd) {
    EXPECT_TRUE(steps->herdTrusted(false));
    otherWindows->isTrusted = false;
    EXPECT_FALSE(steps->herdTrusted(true));
    DesktopDisplaySteps noHerd(*f.state, screen, fence, nullptr);
    EXPECT_FALSE(noHerd.herdTrusted(false));
    // The other steps without their objects do nothing and say so.
    DesktopDisplaySteps bare(*f.state, nullptr, nullptr, nullptr);
    EXPECT_FALSE(bare.workingScreen());
    EXPECT_FALSE(bare.removeWorkingScreen());
    bare.engageFence({0, 0, 100, 100});
    bare.sweep("start");
}

TEST_F(StepsFixture, FenceEngagesAndDisengagesThroughTheSteps) {
    const DisplayRect area{1920, 0, 1920, 1080};
    steps->engageFence(area);
    steps->engageFence(area);
    EXPECT_TRUE(fence->engaged());
    pointer.at = std::pair<std::int64_t, std::int64_t>(5000, 2000);
    f.clock.advance(MouseFence::kInterval);
    ASSERT_EQ(pointer.warps.size(), 1u);
    EXPECT_EQ(pointer.warps[0], (std::pair<std::int64_t, std::int64_t>(3839, 1079)));
    steps->disengageFence();
    EXPECT_FALSE(fence->engaged());
    pointer.at = std::pair<std::int64_t, std::int64_t>(0, 0);
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(pointer.warps.size(), 1u);
}

// The saved mode is put back by the restore, unless the output vanished and it was forgotten.
TEST_F(StepsFixture, RestorePutsTheSavedModeBackUnlessItWasForgotten) {
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forgotten" : "kept");
        const auto output = [&] {
            for (const auto& d : f.state->displays()) {
                if (d.id == f.glassesId) return d;
            }
            return DisplayInfo{};
        }();
        ASSERT_EQ(output.id, f.glassesId);
        f.state->setSingleGlassesMode(true);
        runOp([&]() -> QCoro::Task<> { co_await steps->configureOutputMode(output); });
        ASSERT_EQ(steps->currentMode(f.glassesId)->pixelWidth, 3840);
        EXPECT_EQ(steps->bounds(f.glassesId)->width, 3840);
        if (forget) {
            steps->forgetSavedMode();
        }
        runOp([&]() -> QCoro::Task<> { co_await steps->restoreDisplayMode(); });
        EXPECT_EQ(steps->currentMode(f.glassesId)->pixelWidth, forget ? 3840 : 1920);
        // Back to the start for the next case.
        f.displays->setDisplayMode(f.glassesId, fakes::FakeDisplayServices::mode(1920, 1080, 60),
                                   nullptr);
        f.settleDisplays();
    }
    EXPECT_FALSE(steps->currentMode(9999));
    EXPECT_FALSE(steps->bounds(9999));
}

TEST_F(StepsFixture, EnforceMainMakesTheDisplayMain) {
    runOp([&]() -> QCoro::Task<> { co_await steps->enforceMain(f.glassesId); });
    EXPECT_TRUE(f.displays->find(f.glassesId)->description.isMain);
    EXPECT_FALSE(f.displays->find(f.deskId)->description.isMain);
}

}  // namespace
}  // namespace ovistra

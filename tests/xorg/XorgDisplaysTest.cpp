/*
 * Checks the display code against a real X server whose outputs are dummies. Each test lays out
 * the outputs through DummyDesk, then has DisplayObjects or the undo at launch change them, and
 * reads the outcome mostly back through DummyDesk instead of trusting the changed objects' own
 * view. The manager, configurator and working screen share one display services object and one
 * fake clock, and their coroutines finish only as that clock is advanced. Where a journal is
 * passed in, it must outlive the objects that were given it, so it is declared before them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "displays/DisplayConfigurator.h"
#include "displays/DisplayManager.h"
#include "displays/DisplaysLeftBehind.h"
#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "fakes/FakeClock.h"
#include "platform/DisplayChangeJournal.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/RandrDisplayServices.h"
#include "platform/x11/X11DisplayGamma.h"
#include "platform/x11/X11Pointer.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "xorg/DummyDesk.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using platform::DisplayRect;
using test::DummyDesk;

// Written into the EDIDs and then looked up by the same text. An EDID name descriptor holds at
// most 13 characters, so a longer name would not come back whole.
const std::string kMonitorName = "DELL U2419H";
const std::string kGlassesName = "XREAL Air";

// Lets run() poll a coroutine through a plain bool. A QCoro task starts at the call, so done may
// already be set before the clock has moved. The flag is held by reference and has to outlive the
// task.
QCoro::Task<> flagged(QCoro::Task<> task, bool& done) {
    co_await std::move(task);
    done = true;
}

// Turns a task with a result into one without, so that run() can drive it. The result is stored
// before this task completes, hence before flagged() sets its flag.
QCoro::Task<> kept(QCoro::Task<std::optional<platform::DisplayId>> task,
                   std::optional<platform::DisplayId>& out) {
    out = co_await std::move(task);
}

// The configurator, the working screen and the display list of one run of the application, on
// the dummy Xorg through real RandR requests, in virtual time.
struct DisplayObjects {
    fakes::FakeClock& clock;
    std::vector<std::string> lines;
    // Borrowed: the manager owns the object, so this pointer is good only as long as the manager
    // lives.
    platform::DisplayServices* services = nullptr;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<DisplayConfigurator> configurator;
    // Members are destroyed in reverse order, so the screen and the configurator go before the
    // manager and the services they were given references to. Keep the manager declared ahead of
    // both.
    std::unique_ptr<VirtualScreen> screen;

    DisplayObjects(fakes::FakeClock& c, platform::DisplayChangeJournal* journal) : clock(c) {
        // Captures this, so the object has to stay where it was built while the callbacks are in
        // use. The lines are declared ahead of the objects that log, and so outlive them.
        auto log = [this](std::string_view l) { lines.emplace_back(l); };
        auto owned = platform::x11::createRandrDisplayServices(DummyDesk::display());
        // Has to be read before the next line moves the ownership away.
        services = owned.get();
        manager = std::make_unique<DisplayManager>(std::move(owned), clock, log);
        configurator = std::make_unique<DisplayConfigurator>(*manager, clock, log);
        configurator->setJournal(journal);
        screen = std::make_unique<VirtualScreen>(*services, clock, log);
        screen->setJournal(journal);
    }

    void run(QCoro::Task<> task) {
        bool done = false;
        auto waiter = flagged(std::move(task), done);
        // At most 200 steps of 100 ms, so a task gets 20 s of virtual time and hardly any real
        // time. A task still unfinished then fails the assertion, which leaves only run(); the
        // calling test goes on.
        for (int i = 0; i < 200 && !done; ++i) clock.advance(100ms);
        ASSERT_TRUE(done);
    }
    std::optional<platform::DisplayId> ensure(std::int64_t w, std::int64_t h) {
        std::optional<platform::DisplayId> id;
        run(kept(screen->ensure(w, h), id));
        // Brings the manager's list up to date with the new screen before the caller hands the id
        // to other objects.
        manager->refreshNow();
        return id;
    }
    // Returns a copy of the first match. A copy kept by a test does not follow later changes, so
    // call this again to see a new isMain or a display that has gone.
    std::optional<DisplayInfo> named(const std::string& name) const {
        for (const auto& d : manager->displays()) {
            if (d.name == name) return d;
        }
        return std::nullopt;
    }
    // Single-glasses mode's first step: the glasses go into their wide mode.
    void wideGlasses() {
        DisplayConfigurator::OutputChoice choice;
        choice.singleGlassesMode = true;
        choice.countsAsGlasses = true;
        // The glasses must be in the manager's list at this point, as the lookup is dereferenced
        // unchecked.
        run(configurator->configureOutputMode(*named(kGlassesName), choice));
    }
    // Compares whole lines, not parts of them.
    bool logged(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

struct XorgDesk : ::testing::Test {
    void SetUp() override {
        OVISTRA_NEED_DUMMY_XORG();
        desk = std::make_unique<DummyDesk>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use desk
        // without checking it.
        ASSERT_TRUE(desk->ok()) << "connects to " << DummyDesk::display();
    }

    // A 1920×1080 monitor at the origin (the primary output) and 3840×1080-capable glasses right
    // of it, in their 1920×1080 mode, both named by their EDIDs.
    void monitorAndGlasses() {
        // An ASSERT here leaves only this helper, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(desk->light("DUMMY0", 1920, 1080, 0, 0));
        desk->setEdid("DUMMY0", DummyDesk::edid("DEL", 0xa0c5, 12345, kMonitorName));
        ASSERT_TRUE(desk->light("DUMMY1", 1920, 1080, 1920, 0));
        // Only offers the wide mode; the output stays in 1920×1080 until the code under test
        // switches it.
        desk->addMode("DUMMY1", 3840, 1080);
        // An EDID packs its three maker letters into five bits each with A as 1: M, R and G are
        // 13, 18 and 7, so 13·1024 + 18·32 + 7 = 13895, which is the 0x3647 expected in the
        // persistent key.
        desk->setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, kGlassesName));
        desk->setPrimary("DUMMY0");
        desk->fitFramebuffer();
        ASSERT_EQ(desk->framebuffer(), (std::pair{3840, 1080}));
    }

    std::unique_ptr<DummyDesk> desk;
    fakes::FakeClock clock;
    test::TempDir dir;
};

TEST_F(XorgDesk, GlassesAreRecognisedFromTheirEdidAndGoWhenUnplugged) {
    ASSERT_NO_FATAL_FAILURE(monitorAndGlasses());
    DisplayObjects run(clock, nullptr);
    const auto glasses = run.named(kGlassesName);
    const auto monitor = run.named(kMonitorName);
    ASSERT_TRUE(glasses) << "the EDID name is the display's name";
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(glasses->isGlasses);
    EXPECT_FALSE(monitor->isGlasses);
    EXPECT_TRUE(monitor->isMain) << "the primary output leads";
    EXPECT_FALSE(glasses->isMain);
    // The EDID's identity keys the display's settings: "MRG" is 0x3647, product 0x0424.
    EXPECT_EQ(glasses->persistentKey,
              DisplayManager::persistentKey(0x3647, 0x0424, 777, kGlassesName));
    // The glasses still run in 1920×1080 here, so the answer has to come from the list of modes
    // and not from the current one.
    EXPECT_TRUE(run.manager->hasWideMode(glasses->id)) << "3840×1080 is listed";
    EXPECT_FALSE(run.manager->hasWideMode(monitor->id));

    desk->unplug("DUMMY1");
    run.manager->refreshNow();
    EXPECT_FALSE(run.named(kGlassesName));
    EXPECT_EQ(run.manager->displays().size(), 1u);
}

TEST_F(XorgDesk, TheGlassesSwitchToTheirWideModeAndBackWithTheFramebuffer) {
    ASSERT_NO_FATAL_FAILURE(monitorAndGlasses());
    platform::DisplayChangeJournal journal(dir.path() / "changes.json");
    DisplayObjects run(clock, &journal);
    ASSERT_TRUE(run.named(kGlassesName));
    run.wideGlasses();
    EXPECT_EQ(desk->modeOf("DUMMY1"), (std::pair{3840, 1080}));
    EXPECT_EQ(desk->crtcOf("DUMMY1")->x, 1920) << "no overlap: it keeps its place";
    // 1920 + 3840 = 5760. The framebuffer has to grow before the switch, because RandR refuses a
    // CRTC that reaches outside the screen.
    EXPECT_EQ(desk->framebuffer(), (std::pair{5760, 1080}));
    // The entry stands while the change is in force, so a later launch could undo it; the restore
    // below has to clear it.
    EXPECT_TRUE(journal.entries().contains(platform::DisplayChangeJournal::kModes));

    // The order turns round on the way back: the mode has to shrink first, as the screen cannot
    // become smaller than an active CRTC needs.
    run.run(run.configurator->restoreDisplayModes());
    EXPECT_EQ(desk->modeOf("DUMMY1"), (std::pair{1920, 1080}));
    EXPECT_TRUE(run.logged("mode restore: verified")) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(desk->framebuffer(), (std::pair{3840, 1080})) << "the grown framebuffer shrinks back";
    EXPECT_TRUE(journal.entries().isEmpty());
}

TEST_F(XorgDesk, MakingADisplayMainTakesEffectAndTheEarlierMainComesBack) {
    ASSERT_NO_FATAL_FAILURE(monitorAndGlasses());
    // With the primary on the second output, a restore that merely fell back to DUMMY0 would fail
    // the check below.
    desk->setPrimary("DUMMY1");  // the glasses lead, as the user had them
    platform::DisplayChangeJournal journal(dir.path() / "changes.json");
    DisplayObjects run(clock, &journal);
    const auto monitor = run.named(kMonitorName);
    ASSERT_TRUE(monitor);
    run.run(run.configurator->enforceMain(monitor->id));
    EXPECT_EQ(desk->primaryOutput(), "DUMMY0");
    // Looked up again because monitor is an earlier copy. There is no refreshNow() here, so the
    // manager's list has to be current once the task has finished.
    EXPECT_TRUE(run.named(kMonitorName)->isMain);
    EXPECT_FALSE(run.named(kGlassesName)->isMain);
    EXPECT_TRUE(journal.entries().contains(platform::DisplayChangeJournal::kMainDisplay));

    run.run(run.configurator->restoreDisplayModes());
    EXPECT_EQ(desk->primaryOutput(), "DUMMY1");
    EXPECT_TRUE(run.logged("main display restore \u2192 DUMMY1"));
    EXPECT_FALSE(journal.entries().contains(platform::DisplayChangeJournal::kMainDisplay));
}

// The whole display side of a single-glasses session on monitor plus glasses: wide mode, the
// working screen in a gap between the CRTCs (so the server lets the pointer onto it), made the
// only main display, the fence holding the pointer there; then everything back as it was.
TEST_F(XorgDesk, TheWorkingScreenSitsBetweenTheCrtcsIsMainAndReachableAndAllGoesBack) {
    ASSERT_NO_FATAL_FAILURE(monitorAndGlasses());
    platform::DisplayChangeJournal journal(dir.path() / "changes.json");
    DisplayObjects run(clock, &journal);
    run.wideGlasses();

    const auto id = run.ensure(1920, 1080);
    ASSERT_TRUE(id) << (run.lines.empty() ? "" : run.lines.back());
    // The screen takes x 1920 to 3839, where the glasses began, and they move right by its width
    // to 3840.
    EXPECT_EQ(run.services->displayBounds(*id), (DisplayRect{1920, 0, 1920, 1080}));
    EXPECT_EQ(desk->crtcOf("DUMMY0"), (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(desk->crtcOf("DUMMY1"), (DisplayRect{3840, 0, 3840, 1080})) << "moved apart";
    // Monitor, working screen and wide glasses side by side: 1920 + 1920 + 3840 = 7680.
    EXPECT_EQ(desk->framebuffer(), (std::pair{7680, 1080}));

    run.run(run.configurator->enforceMain(*id));
    // The loop checks that the flag sits on the right monitor, and the count also catches a list
    // in which the working screen is missing altogether.
    int primaries = 0;
    for (const auto& m : desk->monitors()) {
        primaries += m.primary ? 1 : 0;
        EXPECT_EQ(m.primary, m.name == VirtualScreen::kName) << m.name;
    }
    EXPECT_EQ(primaries, 1);
    // The primary flag now belongs to a monitor in a gap that no CRTC covers, so no output may
    // still hold it.
    EXPECT_EQ(desk->primaryOutput(), "");
    EXPECT_EQ(desk->crtcOf("DUMMY1")->x, 3840) << "making it main keeps the arrangement";

    // The CRTCs do not touch, so a mouse moving right from the monitor reaches the working screen.
    desk->warpPointer(1000, 500);
    // 1000 + 1500 = 2500, inside the working screen's 1920 to 3839.
    desk->movePointerBy(1500, 0);
    EXPECT_EQ(desk->pointer(), (std::pair{2500, 500}));
    auto pointer = platform::x11::createX11Pointer(DummyDesk::display());
    // Declared after pointer and so destroyed before it, since the fence was given a reference to
    // it.
    MouseFence fence(*pointer, clock, [&](std::string_view l) { run.lines.emplace_back(l); });
    fence.engage(*run.services->displayBounds(*id));
    desk->movePointerBy(2000, 0);  // onto the glasses' CRTC
    // The fence acts on the clock's ticks: the pointer stands at 2500 + 2000 = 4500 until one
    // interval has passed, then goes to the nearest column inside, 1920 + 1920 − 1 = 3839.
    clock.advance(MouseFence::kInterval);
    EXPECT_EQ(desk->pointer(), (std::pair{3839, 500})) << "the fence brings it back";
    desk->movePointerBy(0, 5000);
    clock.advance(MouseFence::kInterval);
    // The last row is 1080 − 1 = 1079, and the column stays as it was.
    EXPECT_EQ(desk->pointer(), (std::pair{3839, 1079}));
    EXPECT_TRUE(fence.engaged());
    fence.disengage();

    // Takes away the screen and its gap but leaves the glasses in their wide mode, hence the width
    // of 3840 below. The mode and the primary output come back with restoreDisplayModes().
    EXPECT_TRUE(run.screen->remove());
    EXPECT_EQ(desk->crtcOf("DUMMY1"), (DisplayRect{1920, 0, 3840, 1080})) << "the gap closes";
    run.run(run.configurator->restoreDisplayModes());
    EXPECT_EQ(desk->crtcOf("DUMMY0"), (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(desk->crtcOf("DUMMY1"), (DisplayRect{1920, 0, 1920, 1080}));
    EXPECT_EQ(desk->framebuffer(), (std::pair{3840, 1080}));
    EXPECT_EQ(desk->primaryOutput(), "DUMMY0");
    EXPECT_EQ(desk->monitors().size(), 2u);
    EXPECT_TRUE(journal.entries().isEmpty());
}

TEST_F(XorgDesk, WithTheGlassesAloneTheServerKeepsThePointerOffTheWorkingScreen) {
    ASSERT_TRUE(desk->light("DUMMY1", 3840, 1080, 0, 0));
    desk->setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, kGlassesName));
    desk->fitFramebuffer();
    DisplayObjects run(clock, nullptr);
    const auto id = run.ensure(1920, 1080);
    ASSERT_TRUE(id);
    // With no second CRTC to form a gap, the screen goes to the right of the glasses, at x 3840.
    EXPECT_EQ(run.services->displayBounds(*id), (DisplayRect{3840, 0, 1920, 1080}));
    desk->warpPointer(3000, 500);
    desk->movePointerBy(1500, 0);
    // 3000 + 1500 = 4500 would lie on the working screen, but the server stops at the CRTC's last
    // column, 3839.
    EXPECT_EQ(desk->pointer().first, 3839) << "one lit CRTC: clamped to it";
    auto pointer = platform::x11::createX11Pointer(DummyDesk::display());
    MouseFence fence(*pointer, clock, [&](std::string_view l) { run.lines.emplace_back(l); });
    fence.engage(*run.services->displayBounds(*id));
    // One interval is enough for the fence to find that the pointer cannot get in, and to let go.
    clock.advance(MouseFence::kInterval);
    EXPECT_FALSE(fence.engaged()) << "the fence gives up instead of pinning the pointer";
    EXPECT_TRUE(run.screen->remove());
    EXPECT_EQ(desk->framebuffer(), (std::pair{3840, 1080}));
}

TEST_F(XorgDesk, BlankingBlacksOnlyTheSourcesCrtcAndPutsItsRampBack) {
    ASSERT_NO_FATAL_FAILURE(monitorAndGlasses());
    DisplayObjects run(clock, nullptr);
    const auto monitor = run.named(kMonitorName);
    ASSERT_TRUE(monitor);
    auto ramp = [&](const std::string& output) { return desk->gammaRamp(output); };
    const auto monitorBefore = ramp("DUMMY0");
    const auto glassesBefore = ramp("DUMMY1");
    ASSERT_FALSE(monitorBefore.empty());
    // A ramp that was already zero would make the check for black below pass without any blanking.
    ASSERT_GT(monitorBefore.back(), 0);

    auto gamma = platform::x11::makeX11DisplayGamma();
    std::string error;
    // The id comes from the manager's list, so the gamma code has to number displays in the same
    // way as the RandR services.
    ASSERT_TRUE(gamma->blacken(monitor->id, std::nullopt, &error)) << error;
    const auto black = ramp("DUMMY0");
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](std::uint16_t v) { return v == 0; }));
    EXPECT_EQ(ramp("DUMMY1"), glassesBefore) << "the glasses' CRTC keeps its ramp";
    ASSERT_TRUE(gamma->restore(monitor->id, &error)) << error;
    EXPECT_EQ(ramp("DUMMY0"), monitorBefore);
}

// A run killed during a single-glasses session leaves the arrangement changed and another
// program's window on the working screen; the next launch's undo puts everything back and
// moves the window onto the main display.
TEST_F(XorgDesk, TheLaunchUndoAfterAKillRestoresTheDeskAndRescuesTheWindows) {
    ASSERT_NO_FATAL_FAILURE(monitorAndGlasses());
    test::WindowManager wm(DummyDesk::display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    test::OtherClient other(DummyDesk::display());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.windowManagerReady());

    platform::DisplayChangeJournal journal(dir.path() / "changes.json");
    {
        // Leaves its scope without remove() or restoreDisplayModes(), so the server keeps the
        // changes and the journal keeps its entries. The test depends on the destructors undoing
        // nothing; otherwise the launch would find nothing to do.
        DisplayObjects killed(clock, &journal);
        killed.wideGlasses();
        const auto id = killed.ensure(1920, 1080);
        ASSERT_TRUE(id);
        killed.run(killed.configurator->enforceMain(*id));
        // Gone without a teardown: nothing of its own is undone.
    }
    // x 2100 lies on the working screen, which covers 1920 to 3839.
    const auto stranded = other.window(2100, 200, 640, 480);
    ASSERT_TRUE(test::eventually([&] { return other.managed(stranded); }));
    auto probe = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);
    // A range instead of exactly 2100, because a window manager may shift a window when it adds
    // the frame. A frame not yet available counts as not there, and the check is repeated.
    ASSERT_TRUE(test::eventually([&] {
        const auto f = probe->frame(stranded);
        return f && f->x >= 1920 && f->x < 3840;
    })) << "the window starts on the working screen";

    std::vector<std::string> lines;
    // Built anew, so the undo shares only the journal and the server's state with the killed run
    // and has to work from those.
    auto services = platform::x11::createRandrDisplayServices(DummyDesk::display());
    auto windows = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);
    DisplaysLeftBehind::undo(
        journal, *services, nullptr, [&](std::string_view l) { lines.emplace_back(l); },
        windows.get());
    EXPECT_TRUE(journal.entries().isEmpty());
    EXPECT_EQ(desk->monitors().size(), 2u) << "the working screen is gone";
    EXPECT_EQ(desk->crtcOf("DUMMY0"), (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(desk->crtcOf("DUMMY1"), (DisplayRect{1920, 0, 1920, 1080}));
    EXPECT_EQ(desk->framebuffer(), (std::pair{3840, 1080}));
    EXPECT_EQ(desk->primaryOutput(), "DUMMY0");
    // Both edges count: x alone would accept a window reaching over onto the glasses. Left at 2100
    // it would fail, even though the glasses' CRTC covers that spot again. The check is repeated
    // because the window manager carries out moves in its own time.
    ASSERT_TRUE(test::eventually([&] {
        const auto f = probe->frame(stranded);
        return f && f->x >= 0 && f->x + f->width <= 1920;
    })) << "the window is back on the main display";
    // The count in the text is part of the check: the one stranded window was moved, and no other.
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "launch: moved 1 window(s) a previous run left out of sight onto the main display"),
        lines.end());
}

}  // namespace
}  // namespace ovistra

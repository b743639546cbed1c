/*
 * A run that made its working screen the main display and then vanished is played out on fake
 * displays, and two ways back are checked: a teardown by the same configurator, and an undo at the
 * next launch that has only the journal to go by. killedRun has to come first in a test, since it
 * writes the journal records and fills in the working screen's bounds. The tasks are waited for by
 * stepping the fake clock, not by real time.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "displays/DisplayConfigurator.h"
#include "displays/DisplayManager.h"
#include "displays/DisplaysLeftBehind.h"
#include "displays/VirtualScreen.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/FakeWindowSystem.h"
#include "platform/DisplayChangeJournal.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDisplayServices;
using platform::DisplayChangeJournal;
using platform::DisplayRect;

// The flag is set only after the awaited task has ended, which lets a plain loop see completion.
// It is held by reference, so it must outlive the coroutine.
QCoro::Task<> finish(QCoro::Task<> task, bool& done) {
    co_await std::move(task);
    done = true;
}

// id stays empty while the task runs and also when it yields no screen, so the caller's loop runs
// out of steps in both cases.
QCoro::Task<> finishId(QCoro::Task<std::optional<platform::DisplayId>> task,
                       std::optional<platform::DisplayId>& id) {
    id = co_await std::move(task);
}

// A desk of a monitor (main) and glasses; a run made its working screen main and was killed.
struct MainAndWindows : ::testing::Test {
    test::TempDir dir;
    DisplayChangeJournal journal{dir.path() / "display-changes.json"};
    fakes::FakeClock clock;
    // Not owned: the services belong to the manager, so this pointer is good only as long as the
    // manager lives.
    FakeDisplayServices* fake = nullptr;
    std::unique_ptr<DisplayManager> manager;
    std::vector<std::string> lines;
    LogSink log = [this](std::string_view l) { lines.emplace_back(l); };
    // Where the working screen sat, kept by killedRun so that a test can place windows on it after
    // the run is gone.
    DisplayRect working;

    void SetUp() override {
        auto s = std::make_unique<FakeDisplayServices>();
        fake = s.get();
        auto& desk = s->add("Desk", 1920, 1080);
        desk.description.isMain = true;
        // The glasses start where Desk ends, so the two cover x from 0 to 3840 without
        // overlapping.
        s->add("XREAL Air", 1920, 1080).description.bounds.x = 1920;
        manager = std::make_unique<DisplayManager>(std::move(s), clock, [](std::string_view) {});
    }

    void drive(QCoro::Task<> task) {
        bool done = false;
        auto waiter = finish(std::move(task), done);
        // At most 100 steps of 100 ms, ten seconds of fake time, so a task that never ends fails
        // the test instead of hanging it.
        for (int i = 0; i < 100 && !done; ++i) clock.advance(100ms);
        ASSERT_TRUE(done);
    }

    // Working screen made and made main, then gone without a teardown.
    void killedRun(DisplayConfigurator& config) {
        VirtualScreen screen(manager->services(), clock, [](std::string_view) {});
        // Set before ensure(), so that the screen's creation is recorded for the later undo.
        screen.setJournal(&journal);
        std::optional<platform::DisplayId> id;
        auto made = finishId(screen.ensure(1920, 1080), id);
        for (int i = 0; i < 100 && !id; ++i) clock.advance(100ms);
        ASSERT_TRUE(id);
        // Placed right of the glasses (1920 + 1920 = 3840), so windows on it lie on neither of the
        // other displays.
        fake->find(*id)->description.bounds.x = 3840;
        working = fake->find(*id)->description.bounds;
        // The bounds were changed directly in the fake, so the manager has to read the displays
        // again before it is asked to change the main one.
        manager->refreshNow();
        ASSERT_NO_FATAL_FAILURE(drive(config.enforceMain(*id)));
        ASSERT_TRUE(fake->find(*id)->description.isMain);
    }
};

TEST_F(MainAndWindows, TheTeardownPutsTheEarlierMainDisplayBack) {
    DisplayConfigurator config(*manager, clock, log);
    config.setJournal(&journal);
    ASSERT_NO_FATAL_FAILURE(killedRun(config));
    // The record names the display that was main before the run, not the working screen that
    // replaced it.
    EXPECT_EQ(
        journal.value(DisplayChangeJournal::kMainDisplay).toObject().value("record").toString(),
        QStringLiteral("Desk"));
    ASSERT_NO_FATAL_FAILURE(drive(config.restoreDisplayModes()));
    EXPECT_TRUE(fake->find(1)->description.isMain);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "main display restore \u2192 Desk"),
              lines.end());
    EXPECT_FALSE(journal.entries().contains(DisplayChangeJournal::kMainDisplay));
    // Restored once: a second teardown has nothing to put back.
    lines.clear();
    ASSERT_NO_FATAL_FAILURE(drive(config.restoreDisplayModes()));
    EXPECT_TRUE(lines.empty());
}

TEST_F(MainAndWindows, TheNextLaunchMakesTheEarlierMainDisplayMainAndRescuesStrandedWindows) {
    {
        // The inner scope destroys the configurator before the undo, so the journal is what
        // carries the earlier state over. Its log is muted to keep the launch's lines apart.
        DisplayConfigurator config(*manager, clock, [](std::string_view) {});
        config.setJournal(&journal);
        ASSERT_NO_FATAL_FAILURE(killedRun(config));
    }
    fakes::FakeWindowSystem windows;
    auto window = [&](platform::WindowNumber n, std::int64_t pid, DisplayRect r, int layer = 0) {
        fakes::FakeWindowSystem::Window w;
        w.listed = {n, pid, layer, r, std::nullopt};
        windows.addWindow(w);
    };
    window(1, 77, {working.x + 100, 200, 800, 600});         // herded onto the working screen
    window(2, 77, {9000, 100, 400, 300});                    // off every display
    window(3, 77, {2000, 100, 400, 300});                    // on the glasses: stays
    window(4, 77, {working.x + 10, 10, 300, 30}, 1);         // a panel: never moved
    window(5, 77, {working.x + 50, 50, 2400, 1400});         // larger than the main display
    window(6, windows.pid, {working.x + 50, 50, 400, 300});  // this process's own

    EXPECT_GE(DisplaysLeftBehind::undo(journal, manager->services(), nullptr, log, &windows), 2);
    EXPECT_TRUE(fake->find(1)->description.isMain);
    EXPECT_FALSE(fake->find(2)->description.isMain);
    const DisplayRect desk{0, 0, 1920, 1080};
    auto within = [](const DisplayRect& r, const DisplayRect& a) {
        return r.x >= a.x && r.y >= a.y && r.x + r.width <= a.x + a.width &&
               r.y + r.height <= a.y + a.height;
    };
    // Window 1 sat at x 3940, 100 into the working screen, and lands 100 into Desk, which starts
    // at 0.
    EXPECT_EQ(windows.boundsOf(1), (DisplayRect{100, 200, 800, 600})) << "keeps its offset";
    // At x 9000 it was on no display and had no offset to keep, so only its landing inside Desk is
    // checked.
    EXPECT_TRUE(within(windows.boundsOf(2), desk));
    EXPECT_EQ(windows.boundsOf(3), (DisplayRect{2000, 100, 400, 300}));
    EXPECT_EQ(windows.boundsOf(4).x, working.x + 10);
    EXPECT_TRUE(within(windows.boundsOf(5), desk)) << "shrunk to fit";
    EXPECT_EQ(windows.boundsOf(6).x, working.x + 50);
    // The three are windows 1, 2 and 5. The one on the glasses, the panel and this process's own
    // window are not counted.
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "launch: moved 3 window(s) a previous run left out of sight onto the main display"),
        lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "launch: made Desk main again (changed by a previous run)"),
              lines.end());
    // Both the main display's record and the working screen's must be gone, or a later launch
    // would act on them again.
    EXPECT_TRUE(journal.entries().isEmpty());
}

}  // namespace
}  // namespace ovistra

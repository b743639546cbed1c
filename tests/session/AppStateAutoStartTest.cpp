/*
 * Plays the automatic start and the launch reminder of AppState on a SessionHarness with fake
 * displays and a fake clock. A display change or the launch check leads either to a logged refusal
 * or to a start request, which opens a start check. If the glasses lack their wide mode, the start
 * waits until that mode has appeared and stayed for two seconds, and then closes the dialog and
 * goes on. Stored settings have to be in place before the harness is built, and a LogMark is set
 * after the preparations so that their lines do not count. Most results are read from the
 * "auto-start: " log lines and from the harness's counters.
 */
#include <gtest/gtest.h>

#include "displays/DisplayManager.h"
#include "session/SessionHarness.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::kGlassesKey;
using test::LogMark;

// Expected wherever a start meets glasses without a wide mode; it follows the "start requested"
// line.
const std::string kWaiting =
    "auto-start: glasses not in 3D yet \u2014 popup shown, waiting for the wide mode";

// Every "auto-start: " line since the mark.
std::vector<std::string> autoStartLines(const LogMark& mark) {
    // Searching backwards from position 0 can match only at the very start, so a line that merely
    // contains the prefix further on is left out.
    std::vector<std::string> out;
    for (const auto& line : mark.lines()) {
        if (line.rfind("auto-start: ", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

// Laptop plus glasses (without their wide mode), auto-start stored on.
void buildWithGlasses(test::SessionHarness& h, test::SessionHarness::Options options = {}) {
    // Stored ahead of the build, so that the switch is already on when the app handles its first
    // display list.
    h.store.set("autoStartEnabled", true);
    h.build(
        [](fakes::FakeDisplayServices& s) {
            test::laptop(s);
            test::glasses(s);
        },
        options);
}
// The default name belongs to the display whose key is kGlassesKey; another name gives another key
// and so counts as different glasses.
void plugGlasses(test::SessionHarness& h, const std::string& name = "XREAL Air 2") {
    h.change([&](fakes::FakeDisplayServices& s) { test::glasses(s, name); });
}
void unplugGlasses(test::SessionHarness& h, const std::string& name = "XREAL Air 2") {
    h.change([&](fakes::FakeDisplayServices& s) {
        // The result of the lookup is dereferenced directly, so a display of that name has to be
        // connected at this point.
        s.remove(test::findByName(s, name)->description.id);
    });
}

// Holds one harness per test and leaves building it to the test, since the switch and the machine
// differ from one to the next.
struct AutoStart : ::testing::Test {
    test::SessionHarness h;

    void buildWithGlasses(test::SessionHarness::Options options = {}) {
        // The qualification is needed: inside the fixture the plain name finds this member, which
        // hides the free function that takes a harness.
        ovistra::buildWithGlasses(h, options);
    }
    void buildLaptopOnly() {
        h.store.set("autoStartEnabled", true);
        h.build(test::laptop);
    }
    void plugGlasses() { ovistra::plugGlasses(h); }
    void unplugGlasses() { ovistra::unplugGlasses(h); }
};

TEST_F(AutoStart, FirstListOnlyPrimesAndTheLaunchCheckStartsOnce) {
    LogMark mark;
    buildWithGlasses();
    // Glasses present in the first display list do not count as newly connected. Otherwise the
    // build itself would start a session, and the launch check would then ask a second time.
    EXPECT_TRUE(autoStartLines(mark).empty());
    EXPECT_EQ(h.checksShown, 0);

    // True says that a start was requested, not that a session runs: here the request ends in the
    // dialog and the wait for the wide mode.
    EXPECT_TRUE(h.app->maybeAutoStartAtLaunch());
    EXPECT_EQ(h.checksShown, 1);
    EXPECT_EQ(autoStartLines(mark),
              (std::vector<std::string>{
                  "auto-start: launch \u2014 glasses already connected \u2192 start requested",
                  kWaiting}));
    EXPECT_TRUE(h.app->autoStartWaiting());
    EXPECT_FALSE(h.app->autoStartTriggered()) << "only set while the start is requested";

    // The glasses are still connected, so the refusal comes from the check having run already and
    // not from the machine.
    EXPECT_FALSE(h.app->maybeAutoStartAtLaunch()) << "the launch check runs once";
    EXPECT_EQ(h.checksShown, 1);
}

TEST_F(AutoStart, LaunchCheckWithoutGlassesOrSwitch) {
    {
        LogMark mark;
        buildLaptopOnly();
        EXPECT_FALSE(h.app->maybeAutoStartAtLaunch());
        EXPECT_EQ(autoStartLines(mark),
                  std::vector<std::string>{"auto-start: launch \u2014 no glasses connected"});
    }
    // A second harness is needed because the fixture's one has the switch stored on. Here nothing
    // is stored, and auto-start is off by default.
    test::SessionHarness off;
    LogMark mark;
    off.build([](fakes::FakeDisplayServices& s) {
        test::laptop(s);
        test::glasses(s);
    });
    EXPECT_FALSE(off.app->maybeAutoStartAtLaunch());
    EXPECT_TRUE(autoStartLines(mark).empty()) << "auto-start off: the launch check logs nothing";
    EXPECT_EQ(off.checksShown, 0);
}

TEST_F(AutoStart, ReplugWithinThirtySecondsIsTheSameConnection) {
    struct Case {
        std::chrono::seconds away;
        std::vector<std::string> lines;
        int starts;
    };
    const std::string vanished = "auto-start: glasses vanished (" + kGlassesKey.toStdString() + ")";
    // The cases lie on both sides of the 30 s limit. After 10 s and 29 s the return is logged but
    // starts nothing; after 31 s the same glasses are a new connection and open one start check.
    const Case cases[] = {
        {10s,
         {vanished, "auto-start: glasses re-appeared 10 s after vanishing (" +
                        kGlassesKey.toStdString() +
                        ") \u2014 3D toggle / replug grace, not a new connection"},
         0},
        {29s,
         {vanished, "auto-start: glasses re-appeared 29 s after vanishing (" +
                        kGlassesKey.toStdString() +
                        ") \u2014 3D toggle / replug grace, not a new connection"},
         0},
        {31s,
         {vanished,
          "auto-start: glasses connected (" + kGlassesKey.toStdString() +
              ") \u2192 start requested",
          kWaiting},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.away.count());
        // A fresh harness for each case keeps the vanishing of one case from being remembered in
        // the next.
        test::SessionHarness local;
        ovistra::buildWithGlasses(local);
        LogMark mark;
        ovistra::unplugGlasses(local);
        // The settle of the display change itself is part of the time away.
        local.clock.advance(c.away - DisplayManager::kSettle);
        ovistra::plugGlasses(local);
        EXPECT_EQ(autoStartLines(mark), c.lines);
        EXPECT_EQ(local.checksShown, c.starts);
    }
}

TEST_F(AutoStart, TwoGlassesInOneChangeAreOneEvaluation) {
    buildLaptopOnly();
    LogMark mark;
    // Both displays are added within one change, so the app hears of them in a single report. The
    // expected line lists VITURE before XREAL although it was added second: the keys are in sorted
    // order, not in order of arrival.
    h.change([](fakes::FakeDisplayServices& s) {
        test::glasses(s, "XREAL Air 2");
        test::glasses(s, "VITURE One");
    });
    EXPECT_EQ(autoStartLines(mark),
              (std::vector<std::string>{"auto-start: glasses connected (0-0-0-VITURE One, " +
                                            kGlassesKey.toStdString() + ") \u2192 start requested",
                                        kWaiting}));
    EXPECT_EQ(h.checksShown, 1);
}

TEST_F(AutoStart, EveryRefusalIsOneLogLineAndNoStart) {
    struct Case {
        const char* text;
        test::SessionHarness::Options options;
        std::function<void(AppState&)> setup;
    };
    // The text of each case is the reason that ends the log line. Five reasons are set up on the
    // running app; the missing permission and the missing renderer come through the options, which
    // are fixed when the harness is built.
    const Case cases[] = {
        {"single-glasses mode", {}, [](AppState& a) { a.setSingleGlassesMode(true); }},
        {"Remote Screen", {}, [](AppState& a) { a.setRemoteScreenMode(true); }},
        {"status is running", {}, [](AppState& a) { a.setStatus(AppStatus::running()); }},
        {"status is error(\"Capture failed to start: gone\")",
         {},
         [](AppState& a) { a.setStatus(AppStatus::error("Capture failed to start: gone")); }},
        {"a Start popup is open", {}, [](AppState& a) { a.setGlassesPopupOpen(true); }},
        {"no Screen Recording permission", {.captureAccess = false}, [](AppState&) {}},
        {"selection not ready", {.renderer = false}, [](AppState&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::SessionHarness local;
        local.store.set("autoStartEnabled", true);
        local.build(
            [](fakes::FakeDisplayServices& s) {
                test::laptop(s);
                test::monitor(s);
            },
            c.options);
        c.setup(*local.app);
        // Set after the setup, so that anything the change of mode or status logs is not taken for
        // a refusal.
        LogMark mark;
        local.change([](fakes::FakeDisplayServices& s) { test::glasses(s); });
        EXPECT_EQ(autoStartLines(mark),
                  std::vector<std::string>{"auto-start: skipped (glasses connected (" +
                                           kGlassesKey.toStdString() + ")) \u2014 " + c.text});
        EXPECT_EQ(local.checksShown, 0);
    }
}

// Glasses that are the source are never the output: a laptop panel the user marked as glasses
// stays the source, and the output is the other display.
TEST_F(AutoStart, AnOutputThatIsNotGlassesIsRefused) {
    h.store.set("autoStartEnabled", true);
    h.build([](fakes::FakeDisplayServices& s) {
        test::laptop(s);
        test::monitor(s);
    });
    // The mark makes the laptop count as connected glasses, which gets the launch check past its
    // first question. The monitor is the output, though, so the check then stops at the output.
    h.app->toggleGlassesOverride(test::kLaptopKey);
    ASSERT_EQ(h.app->outputKey(), test::kMonitorKey);
    LogMark mark;
    EXPECT_FALSE(h.app->maybeAutoStartAtLaunch());
    EXPECT_EQ(autoStartLines(mark),
              std::vector<std::string>{"auto-start: skipped (launch \u2014 glasses already "
                                       "connected) \u2014 the output is not glasses"});
    EXPECT_EQ(h.checksShown, 0);
}

TEST_F(AutoStart, SwitchedOffAutoStartSaysNothing) {
    h.build(test::laptop);
    LogMark mark;
    // Connecting, vanishing and returning within the 30 s would each leave a line if the switch
    // were on. The fixture's store is untouched here, so it is off.
    plugGlasses();
    h.clock.advance(5s);
    unplugGlasses();
    plugGlasses();
    EXPECT_TRUE(autoStartLines(mark).empty());
    EXPECT_EQ(h.checksShown, 0);
}

// At launch, auto-start met glasses without their wide mode: the start check opened the 3D-mode
// dialog and the auto-start waits for the wide mode.
struct WideModeWait : AutoStart {
    // Fatal checks in SetUp keep the test body from running, so no test goes on from a state in
    // which the wait has not begun.
    void SetUp() override {
        buildWithGlasses();
        ASSERT_TRUE(h.app->maybeAutoStartAtLaunch());
        ASSERT_TRUE(h.app->autoStartWaiting());
        ASSERT_TRUE(h.app->glassesPopupOpen());
    }
    // Turns the wide mode on or off as a display change. The app has heard of it by the time this
    // returns, so the tests count the two seconds from there.
    void wide(bool on) {
        h.change([on](fakes::FakeDisplayServices& s) {
            test::setWideMode(*test::findByName(s, "XREAL Air 2"), on);
        });
    }
};

TEST_F(WideModeWait, WideModeThatStaysTwoSecondsContinuesTheStart) {
    LogMark mark;
    wide(true);
    // Together with the 100 ms below this makes exactly 2000 ms. At 1900 ms the dialog must still
    // be open and no session wanted, so a settle that is cut short would fail here.
    h.clock.advance(1900ms);
    EXPECT_TRUE(h.closedChecks.empty());
    EXPECT_FALSE(h.app->wantRunning());
    h.clock.advance(100ms);
    // Records the dialogs that the app itself closed, with the answer it gave; true lets the start
    // go on. A dialog closed through glassesPopupClosed() leaves no entry.
    EXPECT_EQ(h.closedChecks, std::vector<bool>{true});
    EXPECT_EQ(autoStartLines(mark),
              (std::vector<std::string>{
                  "auto-start: wide mode appeared \u2014 continuing after a 2 s settle",
                  "auto-start: 3D mode on and settled \u2192 continuing",
                  "auto-start: popup closed \u2014 wait over",
              }));
    EXPECT_TRUE(h.app->wantRunning()) << "the waiting start went on";
    EXPECT_FALSE(h.app->autoStartWaiting());
}

TEST_F(WideModeWait, WideModeThatVanishesCancelsAndTheNextOneSettlesAgain) {
    LogMark mark;
    wide(true);
    wide(false);
    // Lets the cancelled settle come to its end on the event loop, which is where its "settle
    // check failed" line is written.
    h.settle();
    // Longer than the 2 s of the cancelled settle, so a timer that had survived the cancellation
    // would have closed the dialog by now.
    h.clock.advance(3s);
    EXPECT_TRUE(h.closedChecks.empty());
    EXPECT_EQ(autoStartLines(mark),
              (std::vector<std::string>{
                  "auto-start: wide mode appeared \u2014 continuing after a 2 s settle",
                  "auto-start: settle cancelled \u2014 wide mode vanished again",
                  "auto-start: settle check failed \u2014 still waiting",
              }));
    // The wait itself outlived the cancellation: a wide mode that appears later gets a full settle
    // of its own and then continues the start.
    wide(true);
    h.clock.advance(2s);
    EXPECT_EQ(h.closedChecks, std::vector<bool>{true});
}

TEST_F(WideModeWait, CancelledSettleThatEndsLateKeepsTheNewOne) {
    LogMark mark;
    wide(true);
    wide(false);
    // The wide mode is back before the cancelled settle has ended on the event loop.
    wide(true);
    // The old settle ends here, when the new one is already running. It must not clear the new
    // one's state, or the dialog would stay open after the 2 s below.
    h.settle();
    h.clock.advance(2s);
    EXPECT_EQ(h.closedChecks, std::vector<bool>{true});
    // Two lines, because each appearance of the wide mode begins its own settle.
    EXPECT_EQ(mark.count("auto-start: wide mode appeared \u2014 continuing after a 2 s settle"), 2);
}

TEST_F(WideModeWait, ClosingTheDialogEndsTheWaitAndThePendingSettle) {
    LogMark mark;
    wide(true);
    // Stands for the dialog being closed from outside the settle. It ends the wait first and then
    // cancels the settle, and the log lines have to come in that order.
    h.app->glassesPopupClosed();
    h.settle();
    h.clock.advance(3s);
    EXPECT_FALSE(h.app->autoStartWaiting());
    EXPECT_TRUE(h.closedChecks.empty());
    EXPECT_EQ(autoStartLines(mark),
              (std::vector<std::string>{
                  "auto-start: wide mode appeared \u2014 continuing after a 2 s settle",
                  "auto-start: popup closed \u2014 wait over",
                  "auto-start: settle cancelled \u2014 popup closed",
                  "auto-start: settle check failed \u2014 still waiting",
              }));
}

TEST_F(WideModeWait, GlassesUnpluggedDuringTheSettleCancelIt) {
    LogMark mark;
    wide(true);
    unplugGlasses();
    h.settle();
    h.clock.advance(3s);
    EXPECT_TRUE(h.closedChecks.empty());
    // Unplugging takes the wide mode away as well, but the reason logged is the loss of the
    // glasses.
    EXPECT_TRUE(mark.contains("auto-start: settle cancelled \u2014 glasses vanished"));
}

TEST_F(AutoStart, NoSettleWithoutAWaitingAutoStart) {
    buildWithGlasses();
    h.app->startRequested();  // by hand: the dialog opens, but no auto-start waits on it
    ASSERT_TRUE(h.app->glassesPopupOpen());
    LogMark mark;
    // An open dialog and a new wide mode are not enough for a settle; the dialog must also belong
    // to an auto-start that waits.
    h.change([](fakes::FakeDisplayServices& s) {
        test::setWideMode(*test::findByName(s, "XREAL Air 2"), true);
    });
    h.clock.advance(3s);
    EXPECT_TRUE(autoStartLines(mark).empty());
    EXPECT_TRUE(h.closedChecks.empty());
}

TEST(LaunchReminder, ShownOnceUnlessSuppressedOrNotNeeded) {
    struct Case {
        const char* what;
        test::SessionHarness::Machine machine;
        std::function<void(test::SessionHarness&)> setup;
        int shown;
        const char* line;
    };
    const auto laptopAndGlasses = [](fakes::FakeDisplayServices& s) {
        test::laptop(s);
        test::glasses(s);
    };
    // A case without a line (nullptr) leaves the log unchecked. The reminder also appears when no
    // glasses are connected at all; what holds it back is the stored wish, glasses already in 3D,
    // or a format that needs no wide mode.
    const Case cases[] = {
        {"glasses not in 3D", laptopAndGlasses, [](test::SessionHarness&) {}, 1, nullptr},
        {"no glasses at all", test::laptop, [](test::SessionHarness&) {}, 1, nullptr},
        {"suppressed", laptopAndGlasses,
         [](test::SessionHarness& h) { h.app->setLaunchReminderSuppressed(true); }, 0, nullptr},
        {"glasses already in 3D",
         [](fakes::FakeDisplayServices& s) {
             test::laptop(s);
             test::setWideMode(test::glasses(s), true);
         },
         [](test::SessionHarness&) {}, 0, "launch reminder skipped: glasses already in 3D"},
        {"a marked display in 3D counts as glasses",
         [](fakes::FakeDisplayServices& s) {
             test::laptop(s);
             // The name alone does not make this display glasses; the setup marks it through its
             // key, which is "0-0-0-" followed by the name.
             auto& tv = s.add("Living Room TV", 1920, 1080, 60);
             test::setWideMode(tv, true);
         },
         [](test::SessionHarness& h) { h.app->toggleGlassesOverride("0-0-0-Living Room TV"); }, 0,
         "launch reminder skipped: glasses already in 3D"},
        {"single-glasses Half-SBS", laptopAndGlasses,
         [](test::SessionHarness& h) {
             h.app->setSingleGlassesMode(true);
             h.app->setSbsFormat(SBSFormat::half);
         },
         0, "launch reminder skipped: single-glasses Half-SBS (no wide mode expected)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SessionHarness h;
        h.build(c.machine);
        c.setup(h);
        LogMark mark;
        h.app->maybeShowLaunchReminder();
        // The second call must change nothing: a shown reminder stays at one, and the line about a
        // skipped one is logged once.
        h.app->maybeShowLaunchReminder();
        EXPECT_EQ(h.launchReminders, c.shown);
        if (c.line) {
            EXPECT_EQ(mark.count(c.line), 1);
        }
    }
}

// A launch that may show nothing after its panel watches nobody's focus; whatever it then shows
// would come without the launch's claim to the focus, so what it says must cover all it shows.
TEST(LaunchReminder, ALaunchSaysWhetherItsStepsMayShowAWindow) {
    struct Case {
        const char* what;
        test::SessionHarness::Machine machine;
        bool reminderSuppressed;
        bool autoStart;
        bool mayShowMore;
    };
    const auto laptopAndGlasses = [](fakes::FakeDisplayServices& s) {
        test::laptop(s);
        test::glasses(s);
    };
    // With the reminder suppressed, auto-start counts only if there are glasses to start with. The
    // third case therefore promises nothing although the switch is on.
    const Case cases[] = {
        {"the reminder", test::laptop, false, false, true},
        {"neither", laptopAndGlasses, true, false, false},
        {"auto-start without glasses", test::laptop, true, true, false},
        {"auto-start with glasses", laptopAndGlasses, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SessionHarness h;
        h.store.set("autoStartEnabled", c.autoStart);
        h.store.set("launchReminderSuppressed", c.reminderSuppressed);
        h.build(c.machine);
        // Asked before the steps run, because it is a forecast; the last check of the loop
        // compares it with what was then really shown.
        EXPECT_EQ(h.app->launchMayShowMore(), c.mayShowMore);
        const bool started = h.app->maybeAutoStartAtLaunch();
        // The reminder gets its turn only if no auto-start began, so at most one of the two shows
        // something.
        if (!started) {
            h.app->maybeShowLaunchReminder();
        }
        EXPECT_EQ(started || h.launchReminders > 0, c.mayShowMore);
    }
}

TEST(SelectionReady, NeedsARendererAndTheChosenDisplays) {
    struct Case {
        const char* what;
        bool renderer;
        std::function<void(AppState&)> setup;
        bool ready;
    };
    // An output is needed in the ordinary mode, and single-glasses mode drops the need for a
    // source. In Remote Screen mode the connected laptop does not stand in for the phone.
    const Case cases[] = {
        {"source and output", true, [](AppState&) {}, true},
        {"no renderer", false, [](AppState&) {}, false},
        {"no output", true, [](AppState& a) { a.setOutputKey(std::nullopt); }, false},
        {"single-glasses mode needs no source", true,
         [](AppState& a) {
             a.setSingleGlassesMode(true);
             a.setSourceKey(std::nullopt);
         },
         true},
        {"Remote Screen without a connected phone", true,
         [](AppState& a) { a.setRemoteScreenMode(true); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SessionHarness h;
        h.build(
            [](fakes::FakeDisplayServices& s) {
                test::laptop(s);
                test::glasses(s);
            },
            {.renderer = c.renderer});
        c.setup(*h.app);
        EXPECT_EQ(h.app->selectionReady(), c.ready);
    }
}

}  // namespace
}  // namespace ovistra

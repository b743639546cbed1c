/*
 * Checks how AppState chooses, keeps and stores the source and output displays, and what it
 * derives from them: warnings, the output mode and restarts. PolicyFixture builds the app over
 * scripted displays, an in-memory store and a fake clock. A test alters the display list, reports
 * the change through replug() and reads the roles once the settle time is over. Settings that
 * should count from the first list are stored before build(). The log and the store outlast a
 * single build, so the tests reset the store or compare against counts taken earlier.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/SessionTestSupport.h"
#include "support/ScriptedDisplays.h"

// Readable keys in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDisplayServices;
using Key = std::optional<QString>;

// Display roles of these scripted machines; ids count from 1 in the order of adding.
void laptop(FakeDisplayServices& s) {
    test::addLaptop(s);
}
void glassesWithoutWideMode(FakeDisplayServices& s) {
    s.add("XREAL Air 2", 1920, 1080, 60);
}
void glassesWithWideMode(FakeDisplayServices& s) {
    auto& g = s.add("XREAL Air 2", 1920, 1080, 60);
    // The 3840-pixel modes are the wide ones, twice 1920 for two pictures side by side. They are
    // only offered here; none of them is made the current mode.
    g.modes = std::vector{
        FakeDisplayServices::mode(1920, 1080, 60), FakeDisplayServices::mode(1920, 1080, 72),
        FakeDisplayServices::mode(3840, 1080, 60), FakeDisplayServices::mode(3840, 1080, 72)};
}
void monitor(FakeDisplayServices& s) {
    test::addMonitor(s);
}

// A key begins with the vendor and model numbers and ends with the display's name; displays
// scripted without numbers get zeros. The own screen's key carries the vendor and the model 1 that
// the first test gives to that display.
const QString kLaptop = "0-0-0-Built-in Retina";
const QString kGlasses = "0-0-0-XREAL Air 2";
const QString kMonitor = "0-0-0-DELL U2720Q";
const QString kOwn = "55792-1-0-Ovistra Screen";

// An AppState over scripted displays and an in-memory settings store.
struct PolicyFixture : ::testing::Test {
    // The clock and the store are declared before the app, which gets pointers to them. Members
    // are destroyed in reverse order, so both are still there when the app goes.
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    // Not owned. It points at the services that the DisplayManager of the latest build holds, so
    // it must not be used before build(), and each further build replaces it.
    FakeDisplayServices* displays = nullptr;
    test::LogMark log;
    std::unique_ptr<AppState> app;

    void build(const std::function<void(FakeDisplayServices&)>& machine) {
        auto services = std::make_unique<FakeDisplayServices>();
        // Taken before the object is moved into the DisplayManager below, since the unique_ptr is
        // empty after that.
        displays = services.get();
        machine(*services);
        AppStateServices s;
        s.clock = &clock;
        s.settings = &store;
        // The lambda refers to the local services and moves them out, so it works for one call
        // only, and that call has to come before build() returns.
        s.makeDisplayManager = [&services, this] {
            return std::make_shared<DisplayManager>(std::move(services), clock,
                                                    [](std::string_view) {});
        };
        // On a repeated build the new app is complete before the assignment destroys the old one.
        app = std::make_unique<AppState>(std::move(s));
    }
    // A change of the arrangement, as the system reports it.
    void replug(const std::function<void(FakeDisplayServices&)>& change) {
        // The order matters: the list is changed first, then the change is reported, and only
        // after the settle time has the app acted on it. A change that does nothing just repeats
        // the report, so tests that need a real difference alter a refresh rate beforehand.
        change(*displays);
        displays->fireReconfiguration(3);
        clock.advance(DisplayManager::kSettle);
    }
    // The restarts of a wanted session so far, once the chain has run them.
    int restarts() {
        // Due timers and Qt events are both run in each round, as work on the chain can depend on
        // either. Time moves on only while the chain is busy, by at most 100 rounds of 100 ms, or
        // 10 s on the fake clock. After that the count is returned even if the chain has not
        // finished.
        for (int i = 0; i < 100 && !app->chainIdle(); ++i) {
            clock.runDue();
            QCoreApplication::processEvents();
            if (!app->chainIdle()) {
                clock.advance(std::chrono::milliseconds(100));
            }
        }
        // Counts from the log mark set when the fixture was made, so a test takes the number
        // before its action and compares the difference.
        return log.countEndingWith(test::kRestartTail);
    }
    std::optional<std::string> stored(const char* key) const { return store.stringValue(key); }
};

void withStored(fakes::InMemorySettingsStore& store, const char* key, const QString& value) {
    store.set(key, value.toStdString());
}

TEST_F(PolicyFixture, FirstListPicksAndPersistsRoles) {
    struct Case {
        const char* what;
        std::function<void(FakeDisplayServices&)> machine;
        Key storedSource, storedOutput;
        bool single;
        Key source, output;
    };
    const auto laptopAndGlasses = [](FakeDisplayServices& s) {
        laptop(s);
        glassesWithWideMode(s);
    };
    // The glasses are added first and flagged as the main display, the two things that could make
    // them the source. The built-in panel must win all the same.
    const auto glassesMainFirst = [](FakeDisplayServices& s) {
        auto& g = s.add("XREAL Air 2", 1920, 1080);
        g.description.isMain = true;
        s.add("Built-in Retina", 3024, 1964).description.isBuiltin = true;
    };
    const Case cases[] = {
        {"laptop and glasses, nothing stored", laptopAndGlasses, {}, {}, false, kLaptop, kGlasses},
        {"glasses as the main display", glassesMainFirst, {}, {}, false, kLaptop, kGlasses},
        {"stored glasses as source are corrected", laptopAndGlasses, kGlasses, kGlasses, false,
         kLaptop, kGlasses},
        {"single mode: the output may be the source", monitor, kMonitor, kMonitor, true, kMonitor,
         kMonitor},
        {"outside single mode it may not", monitor, kMonitor, kMonitor, false, kMonitor,
         std::nullopt},
        {"an unplugged output keeps its key when no glasses can replace it", laptop, kLaptop,
         kMonitor, false, kLaptop, kMonitor},
        {"the working screen is never the output",
         [](FakeDisplayServices& s) {
             laptop(s);
             monitor(s);
             auto& own = s.add("Ovistra Screen", 1920, 1080).description;
             // The vendor number tells the app's own screen apart. The case stores this screen as
             // the output, and the monitor has to replace it.
             own.vendor = DisplayManager::kOwnVirtualVendor;
             own.model = 1;
         },
         kLaptop, kOwn, false, kLaptop, kMonitor},
        {"no displays at all", [](FakeDisplayServices&) {}, kLaptop, kGlasses, false, std::nullopt,
         kGlasses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same fixture serves all the cases, so what an earlier one stored must go before the
        // new app reads its settings.
        store = {};
        if (c.storedSource) withStored(store, "sourceKey", *c.storedSource);
        if (c.storedOutput) withStored(store, "outputKey", *c.storedOutput);
        store.set("singleGlassesMode", c.single);
        build(c.machine);
        EXPECT_EQ(app->sourceKey(), c.source);
        EXPECT_EQ(app->outputKey(), c.output);
        // The choice is written back, and a source that is no longer there is removed from the
        // store. With no displays at all the source entry disappears, while the output keeps its
        // key.
        EXPECT_EQ(stored("sourceKey"),
                  c.source ? std::optional(c.source->toStdString()) : std::nullopt);
        EXPECT_EQ(stored("outputKey"),
                  c.output ? std::optional(c.output->toStdString()) : std::nullopt);
        EXPECT_EQ(app->displays(), app->displayManager()->displays());
    }
}

TEST_F(PolicyFixture, GlassesPluggedInReplaceAPlainOutputOnlyWhileIdle) {
    struct Case {
        const char* what;
        bool wanted;
        AppStatus status;
        Key output;
    };
    // The wanted flag and the status each block the switch on their own: a wanted session does so
    // even while idle, and a status other than idle does so even when no session is wanted.
    const Case cases[] = {
        {"idle", false, AppStatus::idle(), kGlasses},
        {"a session is wanted", true, AppStatus::idle(), kMonitor},
        {"waiting for the output", false, AppStatus::waitingOutput(), kMonitor},
        {"after an error", false, AppStatus::error("x"), kMonitor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store = {};
        build([](FakeDisplayServices& s) {
            laptop(s);
            monitor(s);
        });
        ASSERT_EQ(app->outputKey(), kMonitor);
        // Set after the build, because the first display list has to pick the monitor while
        // nothing is running.
        app->setWantRunning(c.wanted);
        app->setStatus(c.status);
        replug(glassesWithWideMode);
        EXPECT_EQ(app->outputKey(), c.output);
        EXPECT_EQ(app->sourceKey(), kLaptop);
    }
}

TEST_F(PolicyFixture, AWantedSessionKeepsAnUnfitSource) {
    build([](FakeDisplayServices& s) {
        laptop(s);
        monitor(s);
        glassesWithWideMode(s);
    });
    // The user picked the glasses as the source while a session is wanted.
    app->setWantRunning(true);
    // Allowed because it is an explicit choice; the display policy would not pick glasses as the
    // source by itself.
    app->setSourceKey(kGlasses);
    replug([](FakeDisplayServices&) {});
    // Id 1 is the laptop. Its new refresh rate has nothing to do with the roles and only makes the
    // list differ, so that the policy looks at it again.
    displays->find(1)->description.currentMode = FakeDisplayServices::mode(3024, 1964, 60);
    replug([](FakeDisplayServices&) {});
    EXPECT_EQ(app->sourceKey(), kGlasses);
    app->setWantRunning(false);
    // With no session wanted any more, the next real change corrects the source. The rate goes
    // back to 120 Hz so that the list differs once more.
    displays->find(1)->description.currentMode = FakeDisplayServices::mode(3024, 1964, 120);
    replug([](FakeDisplayServices&) {});
    EXPECT_EQ(app->sourceKey(), kLaptop);
}

TEST_F(PolicyFixture, AnUnpluggedSourceIsReplacedAtOnce) {
    build([](FakeDisplayServices& s) {
        monitor(s);
        laptop(s);
        glassesWithWideMode(s);
    });
    ASSERT_EQ(app->sourceKey(), kLaptop);  // the main display comes first
    app->setWantRunning(true);
    // Id 2 is the laptop, the current source. A wanted session protects a source that fits badly,
    // but not one that is gone, so the monitor takes over at once.
    replug([](FakeDisplayServices& s) { s.remove(2); });
    EXPECT_EQ(app->sourceKey(), kMonitor);
    replug([](FakeDisplayServices& s) { s.remove(1); });
    // Only the glasses are left, and they are the output. They do not become the source as well,
    // so there is none.
    EXPECT_EQ(app->sourceKey(), std::nullopt);
    EXPECT_EQ(app->outputKey(), kGlasses);
}

TEST_F(PolicyFixture, MarkingAsGlassesActsAtTheNextChange) {
    build([](FakeDisplayServices& s) {
        laptop(s);
        monitor(s);
    });
    // The monitor was the output until now, so picking it as the source pushes the output over to
    // the laptop.
    app->setSourceKey(kMonitor);
    ASSERT_EQ(app->outputKey(), kLaptop);  // the output may not be the source
    app->setWantRunning(true);
    // Runs the restarts of the preparations to their end first, so that the difference below
    // belongs to the mark alone.
    const int before = restarts();
    app->toggleGlassesOverride(kMonitor);
    EXPECT_EQ(app->glassesOverrides(), std::set<QString>{kMonitor});
    EXPECT_EQ(app->sourceKey(), kMonitor);  // the mark alone changes no role
    EXPECT_EQ(restarts(), before + 1);
    app->setWantRunning(false);  // a wanted session would keep its source below
    EXPECT_EQ(store.stringListValue("glassesOverrides"),
              std::vector<std::string>{kMonitor.toStdString()});

    // The changed refresh rate makes the policy run again. The marked monitor now counts as
    // glasses, so the two roles swap: the laptop becomes the source and the monitor the output.
    displays->find(2)->description.currentMode = FakeDisplayServices::mode(3840, 2160, 30);
    replug([](FakeDisplayServices&) {});
    EXPECT_EQ(app->sourceKey(), kLaptop);
    EXPECT_EQ(app->outputKey(), kMonitor);

    // A built-in source stays the source even when marked.
    app->toggleGlassesOverride(kLaptop);
    displays->find(2)->description.currentMode = FakeDisplayServices::mode(3840, 2160, 60);
    replug([](FakeDisplayServices&) {});
    EXPECT_EQ(app->sourceKey(), kLaptop);
    // A second toggle takes the mark away again, which leaves only the laptop in the set.
    app->toggleGlassesOverride(kMonitor);
    EXPECT_EQ(app->glassesOverrides(), std::set<QString>{kLaptop});
}

TEST_F(PolicyFixture, PickingTheOutputAsSourceMovesTheOutput) {
    build([](FakeDisplayServices& s) {
        laptop(s);
        monitor(s);
        glassesWithWideMode(s);
    });
    ASSERT_EQ(app->outputKey(), kGlasses);
    app->setWantRunning(true);
    const int before = restarts();
    app->setSourceKey(kGlasses);
    EXPECT_EQ(app->outputKey(),
              kLaptop);  // no other glasses: the first display that is not the source
    EXPECT_EQ(stored("outputKey"), kLaptop.toStdString());
    EXPECT_EQ(stored("sourceKey"), kGlasses.toStdString());
    EXPECT_EQ(restarts(), before + 2);  // once for the output, once for the source
}

TEST_F(PolicyFixture, SingleGlassesModeReRunsThePolicyOnAChangeOnly) {
    build(monitor);
    // The only display is the source, and outside single-glasses mode it cannot be the output too.
    ASSERT_EQ(app->outputKey(), std::nullopt);
    app->setSingleGlassesMode(true);
    EXPECT_EQ(app->outputKey(), kMonitor);
    EXPECT_EQ(store.boolValue("singleGlassesMode"), true);
    // Forgets the writes made so far, so that the check below sees only what the repeated call
    // does. Setting the same value again must write nothing.
    store.clearWrites();
    app->setSingleGlassesMode(true);
    EXPECT_TRUE(store.writes().empty());
    app->setSingleGlassesMode(false);
    // Leaving the mode runs the policy once more, and the shared display loses its role as the
    // output.
    EXPECT_EQ(app->outputKey(), std::nullopt);
}

TEST_F(PolicyFixture, Predicates) {
    struct Case {
        const char* what;
        std::function<void(FakeDisplayServices&)> glasses;
        bool markedOnly;  // the output is a monitor the user marked
        SBSFormat format;
        bool single;
        AppStatus status;
        bool warning, fallback, hint;
    };
    // The warning depends on the missing wide mode and the format, not on the status. The fallback
    // needs a running session as well, and full format rules it out. The hint shows while idle,
    // and a monitor that is glasses only by the user's mark does not get it.
    const Case cases[] = {
        {"glasses without wide mode, idle", glassesWithoutWideMode, false, SBSFormat::auto_, false,
         AppStatus::idle(), true, false, true},
        {"the same, running", glassesWithoutWideMode, false, SBSFormat::auto_, false,
         AppStatus::running(), true, true, false},
        {"half format", glassesWithoutWideMode, false, SBSFormat::half, false, AppStatus::running(),
         false, true, false},
        {"full format", glassesWithoutWideMode, false, SBSFormat::full, false, AppStatus::running(),
         true, false, false},
        {"single half mode", glassesWithoutWideMode, false, SBSFormat::half, true,
         AppStatus::running(), false, false, false},
        {"glasses with a wide mode", glassesWithWideMode, false, SBSFormat::auto_, false,
         AppStatus::running(), false, false, false},
        {"marked monitor", monitor, true, SBSFormat::auto_, false, AppStatus::running(), true, true,
         false},
        {"marked monitor, idle: no hint", monitor, true, SBSFormat::auto_, false, AppStatus::idle(),
         true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store = {};
        // Stored before the build, so that the monitor is marked from the first display list on.
        if (c.markedOnly) {
            store.set("glassesOverrides", std::vector<std::string>{kMonitor.toStdString()});
        }
        build([&](FakeDisplayServices& s) {
            laptop(s);
            c.glasses(s);
        });
        app->setSbsFormat(c.format);
        app->setSingleGlassesMode(c.single);
        app->setStatus(c.status);
        EXPECT_EQ(app->needsGlasses3DWarning(), c.warning);
        EXPECT_EQ(app->halfFallbackActive(), c.fallback);
        EXPECT_EQ(app->fullSBSHintVisible(), c.hint);
        EXPECT_EQ(app->singleHalfMode(), c.single && c.format == SBSFormat::half);
    }
}

TEST_F(PolicyFixture, GlassesAreMainNeedsTwoDisplays) {
    build(
        [](FakeDisplayServices& s) { s.add("VITURE Pro", 1920, 1080).description.isMain = true; });
    // The main flag alone is not enough; the answer turns true only when a second display is
    // there.
    EXPECT_FALSE(app->glassesAreMain());
    replug(laptop);
    EXPECT_TRUE(app->glassesAreMain());
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moving on by one character guarantees progress and also counts overlapping matches: "aa"
    // occurs twice in "aaa".
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

TEST_F(PolicyFixture, CableWarningWhileAStartDialogWaits) {
    const std::string shown =
        "preflight: glasses re-enumerated without a wide mode \u2014 cable warning shown "
        "(wide-modes=0)";
    const std::string cleared = "preflight: wide mode appeared \u2014 cable warning cleared";
    const auto logCount = [](const std::string& line) {
        // A log that cannot be read counts as empty, which gives 0 instead of a failure.
        return occurrences(AppLog::tail(1 << 20).value_or(""), line);
    };
    // The log can already hold these lines from before this test, so only the increase over these
    // counts is checked.
    const auto shownBefore = logCount(shown);
    const auto clearedBefore = logCount(cleared);

    build([](FakeDisplayServices& s) {
        laptop(s);
        glassesWithoutWideMode(s);
    });
    app->setGlassesPopupOpen(true);
    // Without an unplug, a change alone shows nothing.
    displays->find(2)->description.currentMode = FakeDisplayServices::mode(1920, 1080, 72);
    replug([](FakeDisplayServices&) {});
    EXPECT_FALSE(app->cableWarningShown());

    replug([](FakeDisplayServices& s) { s.remove(2); });
    EXPECT_FALSE(app->cableWarningShown());
    // The warning takes both steps, the glasses gone and then back without a wide mode, while the
    // dialog is open.
    replug(glassesWithoutWideMode);
    EXPECT_TRUE(app->cableWarningShown());
    // The glasses that came back are the last entry, so they are reached by position; the id 2
    // belonged to them before the unplug.
    displays->displays.back().description.currentMode = FakeDisplayServices::mode(1920, 1080, 60);
    replug([](FakeDisplayServices&) {});
    EXPECT_TRUE(app->cableWarningShown());
    // The further change keeps the warning up but must not log it a second time.
    EXPECT_EQ(logCount(shown), shownBefore + 1);

    // The glasses come back with their wide mode (a better cable).
    replug([](FakeDisplayServices& s) { s.displays.pop_back(); });
    replug(glassesWithWideMode);
    EXPECT_FALSE(app->cableWarningShown());
    EXPECT_EQ(logCount(cleared), clearedBefore + 1);
}

TEST_F(PolicyFixture, OutputModeChoiceFollowsFormatAndMode) {
    struct Case {
        SBSFormat format;
        bool single;
        std::int64_t width;
    };
    // Only the format decides the width: half takes 1920 pixels, auto and full take 3840, which is
    // twice that. Single-glasses mode makes no difference to it.
    const Case cases[] = {{SBSFormat::auto_, false, 3840},
                          {SBSFormat::half, false, 1920},
                          {SBSFormat::auto_, true, 3840},
                          {SBSFormat::full, true, 3840},
                          {SBSFormat::half, true, 1920}};
    build([](FakeDisplayServices& s) {
        laptop(s);
        glassesWithWideMode(s);
    });
    // Dereferenced without a check, so the glasses must be in the list that build() has just set
    // up.
    const auto glasses = *app->displayManager()->display(kGlasses.toStdString());
    for (const auto& c : cases) {
        app->setSbsFormat(c.format);
        app->setSingleGlassesMode(c.single);
        // The second argument is the mode whose refresh rate is to be matched. 72 Hz is on offer
        // at both widths, so it is taken; without such a mode the choice is 60 Hz.
        const auto at72 = app->autoOutputMode(glasses, FakeDisplayServices::mode(1920, 1080, 72));
        ASSERT_TRUE(at72.has_value());
        EXPECT_EQ(at72->pixelWidth, c.width);
        EXPECT_EQ(at72->refreshHz, 72);
        EXPECT_EQ(app->autoOutputMode(glasses, std::nullopt)->refreshHz, 60);
    }
    app->setSbsFormat(SBSFormat::auto_);
    app->setSingleGlassesMode(false);
    EXPECT_EQ(app->autoModeLabel(),
              "Auto (3840\u00d71080 px @ 60Hz \u00b7 Native \u00b7 Full-SBS)");
    const auto options = app->availableOutputModes();
    ASSERT_EQ(options.size(), 4u);
    // The list begins with 72 Hz while the Auto label names 60 Hz, so the automatic choice is not
    // simply the first entry.
    EXPECT_EQ(options.front().label, "3840\u00d71080 px @ 72Hz \u00b7 Native \u00b7 Full-SBS");
}

TEST_F(PolicyFixture, PinningAModeNeedsAnOutput) {
    build(laptop);
    // The laptop is the only display and serves as the source, so there is no output that a mode
    // could be pinned for.
    ASSERT_EQ(app->outputKey(), std::nullopt);
    EXPECT_EQ(app->autoModeLabel(), "Auto");
    EXPECT_TRUE(app->availableOutputModes().empty());
    app->setWantRunning(true);
    store.clearWrites();
    const int before = restarts();
    app->setOutputModePref(42);
    EXPECT_TRUE(app->outputModePrefs().empty());
    EXPECT_TRUE(store.writes().empty());
    // Without an output the pin is dropped entirely: no entry, no write and no restart of the
    // wanted session.
    EXPECT_EQ(restarts(), before);

    replug(glassesWithWideMode);
    ASSERT_EQ(app->outputKey(), kGlasses);
    // A new starting count, because plugging in the glasses may itself have restarted the session.
    const int beforePin = restarts();
    app->setOutputModePref(42);
    // The pin is filed under the key of the current output, in memory and in the store alike.
    EXPECT_EQ(app->outputModePrefs(), (std::map<QString, std::int64_t>{{kGlasses, 42}}));
    EXPECT_EQ(store.intMapValue("outputModePrefs"),
              (std::map<std::string, std::int64_t>{{kGlasses.toStdString(), 42}}));
    EXPECT_EQ(restarts(), beforePin + 1);
    // Passing nullopt erases the entry for this output, so the map is empty again.
    app->setOutputModePref(std::nullopt);
    EXPECT_TRUE(app->outputModePrefs().empty());
}

}  // namespace
}  // namespace ovistra

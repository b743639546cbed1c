#include <gtest/gtest.h>

#include <mutex>

#include "displays/DisplayConfigurator.h"
#include "displays/DisplayManager.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "platform/DisplayChangeJournal.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDisplayServices;
using Mode = platform::DisplayMode;
using Origin = std::pair<std::int64_t, std::int64_t>;

QCoro::Task<> markDone(QCoro::Task<> task, bool& done) {
    co_await std::move(task);
    done = true;
}

struct ConfigFixture : ::testing::Test {
    fakes::FakeClock clock;
    FakeDisplayServices* fake = nullptr;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<DisplayConfigurator> config;
    std::vector<std::string> lines;

    void build(const std::function<void(FakeDisplayServices&)>& machine) {
        auto s = std::make_unique<FakeDisplayServices>();
        fake = s.get();
        machine(*s);
        manager = std::make_unique<DisplayManager>(std::move(s), clock, [](std::string_view) {});
        config = std::make_unique<DisplayConfigurator>(
            *manager, clock, [this](std::string_view l) { lines.emplace_back(l); });
    }
    DisplayInfo info(std::uint32_t id) const {
        for (const auto& d : manager->displays())
            if (d.id == id) return d;
        return {};
    }
    // Runs a step to its end on the fake clock; returns the virtual time it took.
    platform::Clock::duration run(QCoro::Task<> task) {
        bool done = false;
        auto wrapper = markDone(std::move(task), done);
        const auto start = clock.now();
        for (int i = 0; i < 100 && !done; ++i) clock.advance(100ms);
        EXPECT_TRUE(done);
        return clock.now() - start;
    }
    DisplayConfigurator::OutputChoice glasses(bool single = false) const {
        DisplayConfigurator::OutputChoice c;
        c.countsAsGlasses = true;
        c.singleGlassesMode = single;
        return c;
    }
};

// Glasses at the left of a built-in panel, with a wide mode; current mode given.
void glassesLeftOfLaptop(FakeDisplayServices& s, Mode current, std::vector<Mode> modes) {
    auto& g = s.add("XREAL Air 2", current.pixelWidth, current.pixelHeight);
    g.description.currentMode = current;
    g.modes = modes;
    auto& b = s.add("Built-in", 3024, 1964, 120);
    b.description.isMain = true;
    b.description.isBuiltin = true;
}

const Mode k1080at60 = FakeDisplayServices::mode(1920, 1080, 60);
const Mode kWideAt60 = FakeDisplayServices::mode(3840, 1080, 60);

TEST_F(ConfigFixture, KeepsTheCurrentModeWithoutConfiguringOrWaiting) {
    build([](auto& s) { glassesLeftOfLaptop(s, kWideAt60, {k1080at60, kWideAt60}); });
    EXPECT_EQ(run(config->configureOutputMode(info(1), glasses())), 0ms);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "mode: XREAL Air 2 keeps 3840\u00d71080 @ 60 Hz (same as current / no "
                         "candidate)"});
    EXPECT_TRUE(fake->configurations.empty());
    EXPECT_TRUE(config->savedModes().empty());
}

TEST_F(ConfigFixture, SamePixelsAndRoundedRateIsNoModeSetOutsideSingleGlassesMode) {
    const Mode twin = FakeDisplayServices::mode(1920, 1080, 59.6, false);
    build([&](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60, twin}); });
    auto choice = glasses();
    choice.countsAsGlasses = false;
    choice.pinnedModeId = twin.id;
    run(config->configureOutputMode(info(1), choice));
    EXPECT_EQ(lines,
              std::vector<std::string>{"mode: XREAL Air 2 keeps 1920\u00d71080 @ 60 Hz (same "
                                       "pixels as the target \u2014 no mode-set)"});
    EXPECT_TRUE(fake->configurations.empty());
}

TEST_F(ConfigFixture, AppliesTheWideModeMovingOverlappingGlassesRightOfTheOthers) {
    const Mode cur = FakeDisplayServices::mode(1920, 1080, 59.94);
    const Mode wide = FakeDisplayServices::mode(3840, 1080, 59.94);
    build([&](auto& s) { glassesLeftOfLaptop(s, cur, {cur, wide}); });
    // The built-in panel sits right of the glasses, so the wider glasses would overlap it.
    bool done = false;
    auto step = markDone(config->configureOutputMode(info(1), glasses()), done);
    EXPECT_EQ(lines, std::vector<std::string>{"apply mode XREAL Air 2 \u2192 3840\u00d71080 @ 59 "
                                              "Hz (was 1920\u00d71080 @ 59 Hz)"});
    ASSERT_EQ(fake->configurations.size(), 1u);
    const auto& c = fake->configurations[0];
    EXPECT_EQ(c.placements[0].id, 1u);
    EXPECT_EQ(c.placements[0].mode, wide);
    EXPECT_EQ(c.placements[0].origin, Origin(1920 + 3024, 0));
    EXPECT_EQ(c.placements[1].origin, Origin(1920, 0));
    clock.advance(1199ms);
    EXPECT_FALSE(done);
    EXPECT_EQ(manager->displays()[0].pixelWidth, 1920) << "re-read only after the settle";
    clock.advance(1ms);
    EXPECT_TRUE(done);
    EXPECT_EQ(manager->displays()[0].pixelWidth, 3840);
    ASSERT_EQ(config->savedModes().size(), 1u);
    EXPECT_EQ(config->savedModes()[0].mode, cur);
}

TEST_F(ConfigFixture, AModeSetThatRecallsMirroringForcesExtendOnce) {
    build([](auto& s) {
        glassesLeftOfLaptop(s, k1080at60, {k1080at60, kWideAt60});
        s.modeSetRecallsMirroring = true;
    });
    EXPECT_EQ(run(config->configureOutputMode(info(1), glasses())), 2400ms);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "mode-set recalled a mirrored arrangement \u2014 forcing extend"),
              1);
    ASSERT_EQ(fake->configurations.size(), 2u);
    const auto& extend = fake->configurations[1];
    // The main display (the built-in, id 2) first at the origin, the glasses right of it.
    ASSERT_EQ(extend.placements.size(), 2u);
    EXPECT_EQ(extend.placements[0].id, 2u);
    EXPECT_EQ(extend.placements[0].origin, Origin(0, 0));
    EXPECT_EQ(extend.placements[1].origin, Origin(3024, 0));
    EXPECT_TRUE(extend.placements[1].unmirror);
}

TEST_F(ConfigFixture, AFailedModeSetIsLoggedAsFailedAndAnUnbegunOneFallsBackToTheModeAlone) {
    build([](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60, kWideAt60}); });
    fake->refuseConfigurations = true;
    run(config->configureOutputMode(info(1), glasses()));
    EXPECT_EQ(lines.back(), "mode-set FAILED (id 1): BadMatch");

    fake->refuseConfigurations = false;
    fake->failNextBegins = 1;
    lines.clear();
    run(config->restoreDisplayModes());
    ASSERT_EQ(fake->plainModeSets.size(), 1u);
    EXPECT_EQ(fake->plainModeSets[0].second, k1080at60);
    EXPECT_EQ(lines.back(), "mode restore: verified");
}

// A change made without its record on disk would outlive a crash: with a state folder that
// cannot be written, neither the mode nor the main display changes, and the log says why. Once
// the folder can be written again, both go through and are recorded.
TEST_F(ConfigFixture, NoModeOrMainDisplayChangeWithoutItsRecordOnDisk) {
    build([](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60, kWideAt60}); });
    test::TempDir dir;
    test::writeFile(dir.path() / "state", "a file where the state folder should be");
    platform::DisplayChangeJournal journal(dir.path() / "state" / "display-changes.json");
    config->setJournal(&journal);

    EXPECT_EQ(run(config->configureOutputMode(info(1), glasses())), 0ms);
    EXPECT_EQ(run(config->enforceMain(1)), 0ms);
    EXPECT_TRUE(fake->configurations.empty());
    EXPECT_TRUE(config->savedModes().empty());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("mode: XREAL Air 2 keeps 1920\u00d71080 @ 60 Hz (the change could "
                             "not be recorded in the state folder: Not a directory",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "enforce main (id 1) \u00b7 make main");
    EXPECT_EQ(lines[2].rfind("enforce main (id 1): left as it is \u2014 the change could not be "
                             "recorded in the state folder: Not a directory",
                             0),
              0u)
        << lines[2];

    std::filesystem::remove(dir.path() / "state");
    std::filesystem::create_directories(dir.path() / "state");
    run(config->configureOutputMode(info(1), glasses()));
    run(config->enforceMain(1));
    EXPECT_EQ(fake->configurations.size(), 2u);
    EXPECT_EQ(journal.entries().keys(), (QStringList{"mainDisplay", "modes"}));
}

// Which display was main before is what the record holds to undo the change: when the server
// does not say, the display is not made main (nothing is configured, nothing recorded), as when
// the record cannot be written; once it says again, the change goes through.
TEST_F(ConfigFixture, NoMainDisplayChangeWhenTheServersMainCannotBeRead) {
    build([](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60}); });
    test::TempDir dir;
    platform::DisplayChangeJournal journal(dir.path() / "display-changes.json");
    config->setJournal(&journal);
    fake->mainDisplayUnreadable = true;

    EXPECT_EQ(run(config->enforceMain(1)), 0ms);
    EXPECT_TRUE(fake->configurations.empty());
    EXPECT_FALSE(info(1).isMain);
    EXPECT_TRUE(info(2).isMain);
    EXPECT_FALSE(std::filesystem::exists(journal.path()));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "enforce main (id 1) \u00b7 make main",
                         "enforce main (id 1): left as it is \u2014 the display server's main "
                         "display could not be read, so the change could not be recorded"}));

    fake->mainDisplayUnreadable = false;
    run(config->enforceMain(1));
    EXPECT_EQ(fake->configurations.size(), 1u);
    EXPECT_TRUE(info(1).isMain);
    EXPECT_EQ(journal.entries().keys(), (QStringList{"mainDisplay"}));
}

TEST_F(ConfigFixture, EnforceMainSkipsAMainDisplayWithoutMirroring) {
    build([](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60}); });
    EXPECT_EQ(run(config->enforceMain(2)), 0ms);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fake->configurations.empty());
}

TEST_F(ConfigFixture, EnforceMainKeepsNeighboursAndNothingAtNegativeCoordinates) {
    build([](auto& s) {
        glassesLeftOfLaptop(s, k1080at60, {k1080at60});  // glasses 0..1920, built-in 1920..4944
        s.add("Monitor", 1920, 1080);                    // 4944..6864
        s.find(1)->description.isMain = true;
        s.find(2)->description.isMain = false;
        s.mirroring = true;
    });
    EXPECT_EQ(run(config->enforceMain(2)), 1200ms);
    EXPECT_EQ(lines,
              std::vector<std::string>{"enforce main (id 2) \u00b7 make main \u00b7 un-mirror"});
    ASSERT_EQ(fake->configurations.size(), 1u);
    const auto& c = fake->configurations[0];
    EXPECT_EQ(c.main, 2u);
    using P = std::pair<std::int64_t, std::int64_t>;
    // Relative to the new main display: left of it (−1920) and right of it (3024), kept. The
    // framebuffer starts at the origin, so the arrangement moves right by 1920: nothing moves
    // on the desktop, where X11 cannot place a display at a negative position.
    EXPECT_EQ(c.placements[0].origin, P(0, 0)) << "left of it, not overlapping: kept";
    EXPECT_EQ(c.placements[1].origin, P(1920, 0));
    EXPECT_EQ(c.placements[2].origin, P(4944, 0));
    EXPECT_TRUE(info(2).isMain);
}

TEST_F(ConfigFixture, EnforceMainPutsAnOverlappingDisplayRightOfTheNewMain) {
    build([](auto& s) {
        s.add("A", 1920, 1080).description.isMain = true;
        auto& own = s.add("Ovistra Screen", 1920, 1080);
        own.description.bounds = {100, 0, 1920, 1080};  // overlaps A
    });
    run(config->enforceMain(2));
    using P = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(fake->configurations[0].placements[0].origin, P(1920, 0));
}

TEST_F(ConfigFixture, RestoreThatNeverTakesTriesThreeTimesThenGivesUp) {
    build([](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60, kWideAt60}); });
    run(config->configureOutputMode(info(1), glasses()));
    fake->modesStick = true;
    fake->find(1)->description.currentMode = kWideAt60;
    lines.clear();
    EXPECT_EQ(run(config->restoreDisplayModes()), 3600ms);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "mode restore \u2192 1920\u00d71080 @ 60 Hz",
                         "mode restore: display still at 3840\u00d71080 \u2014 retrying",
                         "mode restore \u2192 1920\u00d71080 @ 60 Hz (retry 2)",
                         "mode restore: display still at 3840\u00d71080 \u2014 retrying",
                         "mode restore \u2192 1920\u00d71080 @ 60 Hz (retry 3)",
                         "mode restore: display still at 3840\u00d71080 \u2014 giving up",
                     }));
    lines.clear();
    EXPECT_EQ(run(config->restoreDisplayModes()), 0ms) << "the saved mode is not tried again";
    EXPECT_TRUE(lines.empty());
}

// The restore is read back at once and then every 50 ms, so a display that is already back
// costs the quit no wait; one that takes its time is verified at the first read that shows the
// mode, without a retry.
TEST_F(ConfigFixture, RestoreIsVerifiedAtTheFirstReadThatShowsTheMode) {
    struct Case {
        std::chrono::milliseconds showsAfter;  // when the display reads back the restored mode
        std::chrono::milliseconds verifiedAt;
    };
    // The last read is at the settle bound itself.
    for (const Case c : {Case{0ms, 0ms}, Case{120ms, 150ms}, Case{1190ms, 1200ms}}) {
        SCOPED_TRACE(c.showsAfter.count());
        build([](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60, kWideAt60}); });
        run(config->configureOutputMode(info(1), glasses()));
        lines.clear();
        fake->modesStick = c.showsAfter > 0ms;
        bool done = false;
        auto restore = markDone(config->restoreDisplayModes(), done);
        const auto start = clock.now();
        clock.advance(c.showsAfter);
        fake->find(1)->description.currentMode = k1080at60;
        while (!done && clock.now() - start < 5s) {
            clock.advance(1ms);
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(clock.now() - start, c.verifiedAt);
        EXPECT_EQ(lines, (std::vector<std::string>{"mode restore \u2192 1920\u00d71080 @ 60 Hz",
                                                   "mode restore: verified"}));
    }
}

TEST_F(ConfigFixture, RestoreOnAnUnpluggedDisplayDropsTheSavedModeSilently) {
    build([](auto& s) { glassesLeftOfLaptop(s, k1080at60, {k1080at60, kWideAt60}); });
    run(config->configureOutputMode(info(1), glasses()));
    fake->remove(1);
    lines.clear();
    EXPECT_EQ(run(config->restoreDisplayModes()), 0ms);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(config->savedModes().empty());
}

TEST_F(ConfigFixture, EveryChangedDisplayIsRestoredToTheModeItHadFirst) {
    const Mode big = FakeDisplayServices::mode(5120, 1440, 60);
    build([&](auto& s) {
        glassesLeftOfLaptop(s, k1080at60, {k1080at60, kWideAt60});
        auto& g2 = s.add("VITURE One", 5120, 1440);
        g2.description.currentMode = big;
        g2.modes = std::vector{big, kWideAt60};
    });
    run(config->configureOutputMode(info(1), glasses()));
    // The output switched to other glasses during the session; on those the target is narrower
    // and as wide as the current mode.
    auto choice = glasses(true);
    choice.pinnedModeId = kWideAt60.id;
    run(config->configureOutputMode(info(3), choice));
    ASSERT_EQ(config->savedModes().size(), 2u);
    // A second change of the first display keeps its first saved mode.
    auto pin = glasses();
    pin.pinnedModeId = k1080at60.id;
    run(config->configureOutputMode(info(1), pin));
    lines.clear();
    run(config->restoreDisplayModes());
    EXPECT_EQ(fake->find(1)->description.currentMode, k1080at60);
    EXPECT_EQ(fake->find(3)->description.currentMode, big);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "mode restore: verified"), 2);
}

}  // namespace
}  // namespace ovistra

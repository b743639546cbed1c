/*
 * Tests how DisplayManager turns what the system says about displays into records, keys, log lines
 * and change reports. The naming, shape and log line rules are static functions and are checked
 * directly. The rest runs on a fake display service and a fake clock: a test adds displays,
 * start() hands the service to a manager, which reads its first list at once, and the test then
 * alters the service through a kept pointer. A new read comes from refreshNow(), or from a
 * reconfiguration event followed by enough virtual time.
 */
#include "displays/DisplayManager.h"

#include <gtest/gtest.h>

#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDisplayServices;

// A manager over scripted displays, with its log lines and callbacks collected.
struct ManagerFixture : ::testing::Test {
    // Declared before the manager so that it is destroyed after it: the manager still has timers
    // on this clock to cancel when it goes.
    fakes::FakeClock clock;
    // Does not own the service. It stays valid after start() because moving the unique_ptr passes
    // on ownership without moving the object.
    FakeDisplayServices* services = nullptr;
    std::unique_ptr<FakeDisplayServices> pending = std::make_unique<FakeDisplayServices>();
    std::unique_ptr<DisplayManager> manager;
    std::vector<std::string> log;
    std::vector<std::vector<DisplayInfo>> reported;

    ManagerFixture() { services = pending.get(); }

    // Call it once, after adding the displays the first list should hold: it empties pending, and
    // construction already reads and logs that list.
    void start() {
        manager = std::make_unique<DisplayManager>(
            std::move(pending), clock, [this](std::string_view line) { log.emplace_back(line); });
        manager->setOnChange([this](const std::vector<DisplayInfo>& l) { reported.push_back(l); });
    }
};

TEST(GlassesRecognition, KeywordsInAnyLetterCase) {
    for (std::string_view keyword : DisplayManager::glassesKeywords) {
        std::string upper(keyword);
        std::string lower = upper;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::string mixed = upper;
        // Lowers every second character from the first on, so "AIR 2" would become "aIr 2".
        for (std::size_t i = 0; i < mixed.size(); i += 2) {
            mixed[i] = static_cast<char>(::tolower(mixed[i]));
        }
        // At 1920 by 1080 the ratio is about 1.78, far too narrow to count as glasses by shape, so
        // a match here can only come from the name.
        for (const auto& name : {upper, "My " + lower + " Pro", mixed + "!"}) {
            EXPECT_TRUE(DisplayManager::recognisedAsGlasses(name, 1920, 1080)) << name;
        }
    }
}

// Either rule is enough by itself: a keyword in the name, or a width of more than 3.4 times the
// height. The limit is strict, so 3400/1000 fails and 3401/1000 passes, and a zero height has to
// be handled before any division.
TEST(GlassesRecognition, NameAndShapeRules) {
    struct Case {
        const char* name;
        std::int64_t w, h;
        bool glasses;
    };
    const Case cases[] = {
        {"DELL U2720Q", 3840, 2160, false},  {"Legion Glasses 2", 1920, 1080, true},
        {"MacBook Air 2", 2560, 1664, true},  // "AIR 2" matches whatever else the name says
        {"AIR2 monitor", 1920, 1080, false},  // the blank is part of the keyword
        {"Ultra Wide", 3840, 1080, true},     // 3.56 by shape alone
        {"Super Wide", 3840, 1200, false},    // exactly 3.2: Full-SBS but not glasses
        {"Edge", 3400, 1000, false},          // exactly 3.4 is not beyond it
        {"Edge+", 3401, 1000, true},         {"Headless", 3840, 0, false},  // no height: no shape
        {"Xvfb screen", 1920, 1080, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayManager::recognisedAsGlasses(c.name, c.w, c.h), c.glasses) << c.name;
    }
}

// The serial 4294967295 is the largest unsigned 32-bit value; a signed conversion on the way would
// print it as -1. The name goes in as it is, blanks included.
TEST(PersistentKey, DecimalNumbersAndNameJoinedByHyphens) {
    EXPECT_EQ(DisplayManager::persistentKey(1552, 41234, 4294967295u, "DELL U2720Q"),
              "1552-41234-4294967295-DELL U2720Q");
    EXPECT_EQ(DisplayManager::persistentKey(0, 0, 0, "Display 7"), "0-0-0-Display 7");
}

TEST(DisplayLogLine, EveryPieceByteForByte) {
    struct Case {
        DisplayInfo d;
        std::optional<int> wide;
        std::string line;
    };
    // Leaves the flags and the mirror state at their defaults, so the optional pieces of the line
    // appear only where a case sets them.
    auto info = [](std::string name, std::int64_t w, std::int64_t h, std::int64_t hz) {
        DisplayInfo d;
        d.name = std::move(name);
        d.pixelWidth = w;
        d.pixelHeight = h;
        d.refreshHz = hz;
        d.persistentKey = "1-2-3-" + d.name;
        return d;
    };
    DisplayInfo plain = info("DELL", 2560, 1440, 60);
    DisplayInfo noRate = info("Xvfb", 1920, 1080, 0);
    DisplayInfo flat = info("Flat", 1920, 0, 0);
    DisplayInfo superWide = info("SW", 3840, 1200, 144);
    superWide.isMain = true;
    DisplayInfo all = info("XREAL One", 3840, 1080, 72);
    // All four flags at once fix the order in which their pieces are printed.
    all.isMain = all.isMirrored = all.isGlasses = all.isOwnVirtual = true;
    DisplayInfo glassesNoList = info("VITURE", 1920, 1080, 60);
    glassesNoList.isGlasses = true;
    // A display that is not glasses, paired below with a count of 3: the count must not appear,
    // since wide-modes is printed only for glasses, and for those only when a count is given.
    DisplayInfo notGlasses = plain;

    const Case cases[] = {
        {plain, std::nullopt,
         "display: DELL \u2014 2560\u00d71440 px @ 60 Hz \u00b7 Half-SBS \u00b7 key=1-2-3-DELL"},
        {noRate, std::nullopt,
         "display: Xvfb \u2014 1920\u00d71080 px \u00b7 Half-SBS \u00b7 key=1-2-3-Xvfb"},
        {flat, std::nullopt,
         "display: Flat \u2014 1920\u00d70 px \u00b7 Half-SBS \u00b7 key=1-2-3-Flat"},
        {superWide, std::nullopt,
         "display: SW \u2014 3840\u00d71200 px @ 144 Hz \u00b7 Full-SBS \u00b7 Main \u00b7 "
         "key=1-2-3-SW"},
        {all, 2,
         "display: XREAL One \u2014 3840\u00d71080 px @ 72 Hz \u00b7 Full-SBS \u00b7 Main \u00b7 "
         "Mirror"
         " \u00b7 Glasses \u00b7 OwnVirtual \u00b7 wide-modes=2 \u00b7 key=1-2-3-XREAL One"},
        {glassesNoList, std::nullopt,
         "display: VITURE \u2014 1920\u00d71080 px @ 60 Hz \u00b7 Half-SBS \u00b7 Glasses \u00b7 "
         "key=1-2-3-VITURE"},
        {notGlasses, 3,
         "display: DELL \u2014 2560\u00d71440 px @ 60 Hz \u00b7 Half-SBS \u00b7 key=1-2-3-DELL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayManager::logLine(c.d, c.wide), c.line);
    }
}

TEST_F(ManagerFixture, BuildsRecordsFromTheSystemDescription) {
    auto& builtin = services->add("Built-in Retina", 3024, 1964, 120);
    builtin.description.isBuiltin = true;
    builtin.description.isMain = true;
    builtin.description.vendor = 1552;
    builtin.description.model = 41234;
    builtin.description.serial = 4294967295u;
    auto& glasses = services->add("XREAL Air", 1920, 1080, 59.94);
    // Of these three modes one counts as wide and usable: the first is too narrow, and the last is
    // 3840 wide but marked unusable by its final argument. Hence wide-modes=1 below.
    glasses.modes = std::vector{FakeDisplayServices::mode(1920, 1080, 60),
                                FakeDisplayServices::mode(3840, 1080, 60),
                                FakeDisplayServices::mode(3840, 1080, 72, true, false)};
    auto& nameless = services->add("", 1280, 720);
    // Without a current mode the pixel size has to come from the bounds and the refresh rate is
    // reported as 0. The empty name is replaced by "Display" and the id, which also goes into the
    // key.
    nameless.description.currentMode.reset();
    nameless.description.bounds.width = 1280;
    nameless.description.bounds.height = 720;
    auto& own = services->add("Ovistra Screen", 1920, 1080);
    own.description.vendor = DisplayManager::kOwnVirtualVendor;
    start();

    const auto& l = manager->displays();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], (DisplayInfo{1, "1552-41234-4294967295-Built-in Retina", "Built-in Retina",
                                 3024, 1964, 120, true, true, false, false, false}));
    // 59.94 Hz is rounded to the nearest whole number, not cut to 59.
    EXPECT_EQ(l[1].refreshHz, 60);
    EXPECT_TRUE(l[1].isGlasses);
    EXPECT_EQ(l[2].name, "Display 3");
    EXPECT_EQ(l[2].persistentKey, "0-0-0-Display 3");
    EXPECT_EQ(l[2].pixelWidth, 1280);
    EXPECT_EQ(l[2].refreshHz, 0);
    EXPECT_TRUE(l[3].isOwnVirtual);
    ASSERT_EQ(log.size(), 4u);
    // Only usable wide modes count.
    EXPECT_NE(log[1].find("\u00b7 Glasses \u00b7 wide-modes=1 \u00b7 key="), std::string::npos)
        << log[1];
    // The first list is published but reported to nobody: the callback is set afterwards.
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(manager->hasWideMode(2));
    EXPECT_FALSE(manager->hasWideMode(1));
}

// Equal vendor, model, serial and name would give three equal keys. The first display keeps the
// plain key and the later ones get #2 and #3 in list order, while an unrelated display is left
// without a suffix.
TEST_F(ManagerFixture, IdenticalDisplaysGetDistinctStableKeys) {
    for (int i = 0; i < 3; ++i) {
        auto& d = services->add("LG HDR 4K", 3840, 2160);
        d.description.vendor = 7789;
        d.description.model = 30471;
    }
    services->add("Other", 1920, 1080);
    start();
    const auto keys = [this] {
        std::vector<std::string> k;
        for (const auto& d : manager->displays()) {
            k.push_back(d.persistentKey);
        }
        return k;
    };
    const std::vector<std::string> expected{"7789-30471-0-LG HDR 4K", "7789-30471-0-LG HDR 4K#2",
                                            "7789-30471-0-LG HDR 4K#3", "0-0-0-Other"};
    EXPECT_EQ(keys(), expected);
    // A second read must number the twins afresh: counting on from the first read would give #4
    // and so on, and a key remembered earlier would no longer find its display.
    services->fireReconfiguration();
    clock.advance(1s);
    EXPECT_EQ(keys(), expected);
    EXPECT_EQ(manager->display(std::string("7789-30471-0-LG HDR 4K#2"))->id, 2u);
}

TEST_F(ManagerFixture, UnchangedListIsSilentAndMirroringAloneIsAChange) {
    services->add("DELL", 2560, 1440);
    services->add("XREAL Air", 3840, 1080);
    start();
    int published = 0;
    int mirrorChanges = 0;
    // Connected after start(), so the first list is not counted.
    QObject::connect(manager.get(), &DisplayManager::displaysChanged, [&] { ++published; });
    QObject::connect(manager.get(), &DisplayManager::mirroringActiveChanged,
                     [&] { ++mirrorChanges; });
    log.clear();

    manager->refreshNow();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(published, 0);

    services->mirroring = true;
    manager->refreshNow();
    // Both displays are logged again, although only the mirroring changed.
    EXPECT_EQ(log.size(), 2u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], manager->displays());
    EXPECT_TRUE(manager->mirroringActive());
    EXPECT_EQ(mirrorChanges, 1);

    services->displays[0].description.currentMode = FakeDisplayServices::mode(2560, 1440, 144);
    manager->refreshNow();
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(reported.size(), 2u);
    // The callback has run twice by now but displaysChanged was emitted once: a change of
    // mirroring alone is reported through the callback and mirroringActiveChanged.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(manager->displays()[0].refreshHz, 144);
}

TEST_F(ManagerFixture, BurstOfEventsGivesOneRefreshAfterTheLast) {
    services->add("DELL", 2560, 1440);
    start();
    const int readsAtStart = services->reads;
    services->add("XREAL Air", 3840, 1080);
    // The events span two seconds, longer than the wait before a refresh, so a wait that was not
    // restarted by each event would have ended during the loop.
    for (int i = 0; i < 20; ++i) {
        services->fireReconfiguration();
        clock.advance(100ms);
    }
    // The last event came 0.1 s ago.
    EXPECT_EQ(services->reads, readsAtStart);
    // With the 100 ms already passed this makes 799 ms since the last event; one more millisecond
    // completes the 800 ms wait and the read happens.
    clock.advance(699ms);
    EXPECT_EQ(services->reads, readsAtStart);
    EXPECT_TRUE(reported.empty());
    clock.advance(1ms);
    EXPECT_EQ(services->reads, readsAtStart + 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].size(), 2u);
    // No second read may follow from the earlier events of the burst.
    clock.advance(5s);
    EXPECT_EQ(services->reads, readsAtStart + 1);
}

TEST_F(ManagerFixture, ListsAtMostSixteenDisplays) {
    for (int i = 0; i < 20; ++i) {
        services->add("Panel " + std::to_string(i), 1920, 1080);
    }
    start();
    ASSERT_EQ(manager->displays().size(), 16u);
    // The cut keeps the first sixteen in the service's order, Panel 0 to Panel 15.
    EXPECT_EQ(manager->displays().back().name, "Panel 15");
}

TEST_F(ManagerFixture, FailedReadIsRetriedOnceThenKeepsThePreviousList) {
    services->add("DELL", 2560, 1440);
    start();
    const auto before = manager->displays();
    log.clear();

    // One failure: the retry succeeds and sees the new display.
    services->add("XREAL Air", 3840, 1080);
    services->failNextReads = 1;
    manager->refreshNow();
    EXPECT_EQ(manager->displays().size(), 2u);
    EXPECT_EQ(reported.size(), 1u);

    // Two failures: nothing is published, the list stays, the failure is logged.
    log.clear();
    // Removing a display first makes the check meaningful: a read that got through would give one
    // display, so a size of 2 shows the old list was kept.
    services->remove(1);
    services->failNextReads = 2;
    manager->refreshNow();
    EXPECT_EQ(manager->displays().size(), 2u);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(log, std::vector<std::string>{
                       "display: enumeration FAILED \u2014 keeping the previous list"});

    // A real empty arrangement is still published.
    services->displays.clear();
    // The two failures are used up, so this read succeeds with no displays. An empty result and a
    // failed read must stay distinct, or unplugging the last display would leave it listed.
    manager->refreshNow();
    EXPECT_TRUE(manager->displays().empty());
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_TRUE(reported[1].empty());
}

TEST_F(ManagerFixture, LooksDisplaysUpByKey) {
    services->add("A", 1920, 1080);
    services->add("B", 1920, 1080);
    start();
    EXPECT_EQ(manager->display(std::string("0-0-0-B"))->id, 2u);
    EXPECT_FALSE(manager->display(std::string("0-0-0-C")));
    EXPECT_FALSE(manager->display(std::nullopt));
}

// Destroys a manager while a refresh is still waiting. Its timer must be cancelled with it, or the
// clock would later call into a destroyed object.
TEST(DisplayManagerLifetime, RemovesItsCallbackWhenDestroyed) {
    fakes::FakeClock clock;
    auto owned = std::make_unique<FakeDisplayServices>();
    // Use it only inside the block below, where the manager keeps the service alive; afterwards
    // only the clock is examined.
    auto* services = owned.get();
    {
        DisplayManager manager(std::move(owned), clock, [](std::string_view) {});
        EXPECT_TRUE(services->hasCallback());
        services->fireReconfiguration();
        EXPECT_EQ(clock.activeTimers(), 1);
    }
    EXPECT_EQ(clock.activeTimers(), 0);
}

}  // namespace
}  // namespace ovistra

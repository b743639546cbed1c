/*
 * Checks the life of the virtual working screen, from the size and identity derived for it to its
 * making, rebuilding and removal. Making one is a coroutine that waits on a fake clock, so the
 * fixture starts it and then advances the clock until a result arrives. The fake display services
 * can refuse the screen or keep it inactive. When a journal is set, its record must reach the disk
 * before the screen is made, and it goes away with the screen.
 */
#include <gtest/gtest.h>

#include "displays/DisplayManager.h"
#include "displays/VirtualScreen.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "platform/DisplayChangeJournal.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Size = VirtualScreen::Size;

TEST(VirtualScreenSize, IsOneEyeOfAWideEvenPanelElseFullHD) {
    // Half the width is used only if that half is even. 3842 / 2 = 1921 is odd and falls back to
    // 1920x1080, as does 2559 / 2 = 1279 after integer division, while 5121 / 2 = 2560 passes. The
    // height is taken over unchanged, as in 3840x1082.
    const struct {
        std::int64_t w, h;
        Size expected;
    } cases[] = {
        {3840, 1080, {1920, 1080}}, {3600, 1080, {1800, 1080}}, {5120, 1440, {2560, 1440}},
        {3840, 1200, {1920, 1200}}, {1920, 1080, {1920, 1080}}, {3842, 1080, {1920, 1080}},
        {6000, 1600, {1920, 1080}}, {0, 0, {1920, 1080}},       {5121, 1600, {2560, 1600}},
        {2560, 720, {1280, 720}},   {3840, 1082, {1920, 1082}}, {2559, 720, {1920, 1080}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualScreen::sizeForPanel(c.w, c.h), c.expected) << c.w << "x" << c.h;
    }
}

TEST(VirtualScreenDescriptor, NamesTheScreenAndMakesEverySizeADifferentDisplay) {
    const auto full = VirtualScreen::descriptor(1920, 1080);
    EXPECT_EQ(full.name, "Ovistra Screen");
    EXPECT_EQ(full.vendor, 55792u);
    EXPECT_EQ(full.product, 1u);
    EXPECT_EQ(full.serial, 1u);
    // The pixel limits are twice the size asked for, to make room for the doubled mode that heads
    // the list of modes.
    EXPECT_EQ(full.maxPixelsWide, 3840);
    EXPECT_EQ(full.maxPixelsHigh, 2160);
    EXPECT_EQ(full.widthMillimeters, 527);
    // The width in millimetres is fixed and the height follows the shape: 527 * 1080 / 1920 =
    // 296.4, cut to 296.
    EXPECT_EQ(full.heightMillimeters, 296);
    using P = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(full.modes, (std::vector<P>{{3840, 2160}, {1920, 1080}}));
    const auto eye = VirtualScreen::descriptor(1800, 1080);
    // Width in the upper 16 bits and height in the lower keep the serials of two sizes apart.
    // 1920x1080 is the exception, with serial 1.
    EXPECT_EQ(eye.serial, (1800u << 16) | 1080u);
    EXPECT_EQ(eye.heightMillimeters, 316);  // 527 * 1080 / 1800 = 316.2
}

// Takes the task by value, so that the coroutine frame owns it across suspensions. The outer
// optional of the result stays empty until the task has finished; the inner one is the answer,
// which may itself be empty. The result is held by reference and must outlive the returned task.
QCoro::Task<> keep(QCoro::Task<std::optional<platform::DisplayId>> t,
                   std::optional<std::optional<platform::DisplayId>>& out) {
    out = co_await std::move(t);
}

struct VirtualScreenFixture : ::testing::Test {
    fakes::FakeClock clock;
    fakes::FakeDisplayServices fake;
    std::vector<std::string> lines;
    // Declared last, so it is destroyed first, while the clock, the displays and the lines its
    // callback writes to still exist.
    VirtualScreen screen{fake, clock, [this](std::string_view l) { lines.emplace_back(l); }};

    std::optional<platform::DisplayId> ensure(std::int64_t w, std::int64_t h) {
        std::optional<std::optional<platform::DisplayId>> out;
        auto t = keep(screen.ensure(w, h), out);
        // At most 100 steps of 100 ms, 10 s of fake time, which is well beyond the 4 s limit for
        // turning active. A coroutine that hangs therefore fails the test instead of blocking it.
        for (int i = 0; i < 100 && !out; ++i) clock.advance(100ms);
        EXPECT_TRUE(out.has_value());
        return out.value_or(std::nullopt);
    }
};

TEST_F(VirtualScreenFixture, EnsureTwiceWithOneSizeMakesOneScreen) {
    const auto first = ensure(1920, 1080);
    ASSERT_TRUE(first);
    EXPECT_EQ(ensure(1920, 1080), first);
    EXPECT_EQ(fake.workingScreensMade, 1);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(fake.find(*first)->description.vendor, DisplayManager::kOwnVirtualVendor);
}

TEST_F(VirtualScreenFixture, ASizeChangeRebuildsWithOneLineAndANewSerial) {
    const auto first = ensure(1920, 1080);
    const auto second = ensure(1800, 1080);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(lines,
              std::vector<std::string>{
                  "virtual screen: size 1920\u00d71080 \u2192 1800\u00d71080 \u2014 rebuilding"});
    EXPECT_EQ(fake.find(*first), nullptr) << "the old screen is gone";
    // 1 is the serial of the 1920x1080 screen, so the rebuilt one must present itself as a
    // different display.
    EXPECT_NE(fake.find(*second)->description.serial, 1u);
    EXPECT_EQ(fake.workingScreensMade, 2);
}

TEST_F(VirtualScreenFixture, AScreenThatNeverTurnsActiveIsDroppedAfterFourSeconds) {
    fake.workingScreenStaysInactive = true;
    const auto start = clock.now();
    EXPECT_EQ(ensure(1920, 1080), std::nullopt);
    // Exact because the clock moves in steps of 100 ms and the loop stops at the step that brings
    // the result.
    EXPECT_EQ(clock.now() - start, 4000ms);
    EXPECT_TRUE(fake.displays.empty());
    EXPECT_FALSE(screen.displayId());
    EXPECT_EQ(screen.lastError(), "it did not turn active within 4 s");
}

TEST_F(VirtualScreenFixture, ARefusedScreenKeepsNothing) {
    fake.refuseWorkingScreen = true;
    EXPECT_EQ(ensure(1920, 1080), std::nullopt);
    // Nothing was made, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(screen.remove());
    EXPECT_EQ(screen.lastError(), "refused");  // the window system's reason, for the log
    fake.refuseWorkingScreen = false;
    EXPECT_TRUE(ensure(1920, 1080));
    EXPECT_TRUE(screen.lastError().empty());
}

TEST_F(VirtualScreenFixture, IsRecordedInTheStateFileWhileItExists) {
    test::TempDir dir;
    platform::DisplayChangeJournal journal(dir.path() / "changes.json");
    screen.setJournal(&journal);
    ensure(1920, 1080);
    EXPECT_EQ(journal.value("workingScreen").toObject().value("name").toString(), "Ovistra Screen");
    EXPECT_TRUE(screen.remove());
    EXPECT_TRUE(journal.entries().isEmpty());
}

// No working screen without its record on disk: a crash would leave it for good. The record
// is written before the screen is made, so that a crash right after finds it recorded.
TEST_F(VirtualScreenFixture, NoScreenWithoutItsRecordOnDisk) {
    test::TempDir dir;
    // A plain file in place of the folder makes each path below it fail with "Not a directory",
    // whatever rights the user running the tests has.
    test::writeFile(dir.path() / "state", "a file where the state folder should be");
    platform::DisplayChangeJournal journal(dir.path() / "state" / "display-changes.json");
    screen.setJournal(&journal);
    std::optional<QJsonObject> recordWhenMade;
    // Reads the journal at the moment the screen is made, which shows the order of the two steps
    // and not just that both happened.
    fake.onWorkingScreenMade = [&](const platform::DisplayDescription&) {
        recordWhenMade = journal.value("workingScreen").toObject();
    };
    EXPECT_EQ(ensure(1920, 1080), std::nullopt);
    EXPECT_EQ(fake.workingScreensMade, 0);
    // A position of 0 from rfind with start 0 means the message begins with this text; what
    // follows it is left open.
    EXPECT_EQ(screen.lastError().rfind(
                  "the change could not be recorded in the state folder: Not a directory", 0),
              0u)
        << screen.lastError();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "virtual screen: 1920\u00d71080 not made: " + screen.lastError());

    // With a real folder in place, the same screen and journal objects must succeed, so the
    // earlier failure may not stick.
    std::filesystem::remove(dir.path() / "state");
    std::filesystem::create_directories(dir.path() / "state");
    const auto id = ensure(1920, 1080);
    ASSERT_TRUE(id);
    ASSERT_TRUE(recordWhenMade);
    EXPECT_EQ(recordWhenMade->value("name").toString(), "Ovistra Screen");
    // After the making, the record holds the id of the display as well as its name.
    EXPECT_EQ(journal.value("workingScreen").toObject().value("display").toInteger(),
              static_cast<qint64>(*id));
}

TEST_F(VirtualScreenFixture, SelfTestLogsEachSizeAndRemovesTheScreen) {
    bool done = false;
    // Named: the coroutine refers to the lambda's captures after the first suspension.
    auto body = [&]() -> QCoro::Task<> {
        co_await screen.runSelfTest(1800, 1080);
        done = true;
    };
    auto run = body();
    // The body has run up to its first wait by now; advancing the clock carries it on until it
    // sets the flag.
    for (int i = 0; i < 100 && !done; ++i) clock.advance(100ms);
    ASSERT_TRUE(done);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "vscreen TEST: ensure \u2192 1");
    EXPECT_EQ(lines[1],
              "vscreen TEST: asked 1800\u00d71080 \u2192 id 1 mode 1800\u00d71080 pt, "
              "1800\u00d71080 px, bounds 1800\u00d71080");
    // The removal is logged before the closing line, so the test does not report its end while its
    // screen still exists.
    EXPECT_EQ(lines[5], "virtual screen: destroyed");
    EXPECT_EQ(lines[6], "vscreen TEST: done");
    EXPECT_TRUE(fake.displays.empty());
}

TEST(VirtualScreenSelfTest, IgnoresSizesOutsideTheUsableRange) {
    // Both ends, 320 and 8192, are allowed, and each side is checked alone: one bad side is enough
    // to refuse. Only the first element names std::pair; the braced ones after it take their type
    // from it.
    for (auto [w, h] : {std::pair{319, 1080}, {1920, 319}, {8193, 1080}, {1920, 8193}, {0, 0}}) {
        EXPECT_FALSE(VirtualScreen::acceptsTestSize(w, h)) << w << "x" << h;
    }
    for (auto [w, h] : {std::pair{320, 320}, {8192, 8192}, {1920, 1080}}) {
        EXPECT_TRUE(VirtualScreen::acceptsTestSize(w, h)) << w << "x" << h;
    }
}

}  // namespace
}  // namespace ovistra

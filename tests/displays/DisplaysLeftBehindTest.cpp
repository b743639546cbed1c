#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QJsonArray>
#include <QJsonObject>

#include "displays/DisplayConfigurator.h"
#include "displays/DisplayManager.h"
#include "displays/DisplaysLeftBehind.h"
#include "displays/VirtualScreen.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayGamma.h"
#include "fakes/FakeDisplayServices.h"
#include "platform/DisplayChangeJournal.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDisplayServices;
using platform::DisplayChangeJournal;

template <typename T>
QCoro::Task<> finish(QCoro::Task<T> task, bool& done) {
    co_await std::move(task);
    done = true;
}

const platform::DisplayMode k1080 = FakeDisplayServices::mode(1920, 1080, 60);
const platform::DisplayMode kWide = FakeDisplayServices::mode(3840, 1080, 60);
const platform::GammaRamps kRamp{59, {0, 32768, 65535}, {0, 30000, 65535}, {0, 1, 2}};

using Ramp = std::vector<std::uint16_t>;

platform::GammaRamps ramps(std::uint32_t crtc, Ramp r, Ramp g, Ramp b) {
    return platform::GammaRamps{crtc, std::move(r), std::move(g), std::move(b)};
}

std::string damaged(int crtc, const std::string& why = "black or falling") {
    return "launch: the recorded gamma of scan-out " + std::to_string(crtc) + " is damaged (" +
           why + ") \u2014 cleared, the output left as it is";
}

std::string relit(int crtc, const std::string& why = "black or falling") {
    return "launch: the recorded gamma of scan-out " + std::to_string(crtc) + " is damaged (" +
           why + ") and the output is black \u2014 cleared, a plain ramp put back";
}

const std::string kRestoredOne =
    "launch: restored the gamma of 1 scan-out(s) a previous run left black";

// One launch over recorded ramps: what the scan-outs show then, what is put back and said.
struct GammaCase {
    const char* what;
    std::vector<platform::GammaRamps> recorded;
    std::vector<platform::GammaRamps> shown;  // what the scan-outs show at the launch
    std::vector<platform::GammaRamps> putBack;
    std::vector<std::string> lines;
    int undone;  // one for the recorded ramps put back, one for the plain ones
    std::set<std::uint32_t> refused = {};  // scan-outs whose first ramp the server refuses
};

// A run that switched the glasses to their wide mode, made a working screen, blackened a CRTC
// and was then killed: the objects are gone without undoing anything.
struct LeftBehindFixture : ::testing::Test {
    test::TempDir dir;
    DisplayChangeJournal journal{dir.path() / "display-changes.json"};
    fakes::FakeClock clock;
    FakeDisplayServices* fake = nullptr;
    std::unique_ptr<DisplayManager> manager;
    fakes::FakeDisplayGamma gamma;
    std::vector<std::string> lines;
    LogSink log = [this](std::string_view l) { lines.emplace_back(l); };

    void SetUp() override {
        auto s = std::make_unique<FakeDisplayServices>();
        fake = s.get();
        auto& g = s->add("XREAL Air 2", 1920, 1080);
        g.description.currentMode = k1080;
        g.modes = std::vector{k1080, kWide};
        s->add("Built-in", 3024, 1964).description.isMain = true;
        manager = std::make_unique<DisplayManager>(std::move(s), clock, [](std::string_view) {});
    }

    void crashedRun() {
        DisplayConfigurator config(*manager, clock, [](std::string_view) {});
        config.setJournal(&journal);
        VirtualScreen screen(manager->services(), clock, [](std::string_view) {});
        screen.setJournal(&journal);
        DisplayInfo glasses;
        for (const auto& d : manager->displays())
            if (d.id == 1) glasses = d;
        DisplayConfigurator::OutputChoice choice;
        choice.countsAsGlasses = true;
        choice.singleGlassesMode = true;
        bool done = false;
        auto a = finish(config.configureOutputMode(glasses, choice), done);
        for (int i = 0; i < 100 && !done; ++i) clock.advance(100ms);
        ASSERT_TRUE(done);
        done = false;
        auto b = finish(screen.ensure(1920, 1080), done);
        for (int i = 0; i < 100 && !done; ++i) clock.advance(100ms);
        ASSERT_TRUE(done);
        journal.set(DisplayChangeJournal::kGamma, DisplaysLeftBehind::gammaJson({kRamp}));
        ASSERT_EQ(fake->currentMode(1), kWide);
        ASSERT_EQ(fake->displays.size(), 3u);
    }

    void launchOver(const std::vector<GammaCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            lines.clear();
            gamma.rampsSet.clear();
            gamma.shown.clear();
            for (const auto& r : c.shown) gamma.shown[r.crtc] = r;
            gamma.refuseFirstOn = c.refused;
            journal.set(DisplayChangeJournal::kGamma, DisplaysLeftBehind::gammaJson(c.recorded));
            EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log),
                      c.undone);
            EXPECT_EQ(gamma.rampsSet, c.putBack);
            EXPECT_EQ(lines, c.lines);
            EXPECT_FALSE(journal.entries().contains(DisplayChangeJournal::kGamma));
        }
    }
};

TEST_F(LeftBehindFixture, NextLaunchUndoesEveryKindLogsItAndClearsTheFile) {
    crashedRun();
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 3);
    EXPECT_EQ(fake->currentMode(1)->id, k1080.id);
    EXPECT_EQ(fake->currentMode(1)->pixelWidth, 1920);
    EXPECT_EQ(fake->displays.size(), 2u) << "working screen removed";
    EXPECT_EQ(gamma.rampsSet, std::vector{kRamp});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "launch: restored XREAL Air 2 to 1920\u00d71080 @ 60 Hz (left changed by "
                         "a previous run)",
                         "launch: removed the working screen a previous run left behind",
                         "launch: restored the gamma of 1 scan-out(s) a previous run left black"}));
    EXPECT_FALSE(std::filesystem::exists(journal.path()));

    // A clean launch after that does and says nothing.
    lines.clear();
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 0);
    EXPECT_TRUE(lines.empty());
}

// A run on one X server crashed; a launch on another server must not change this server's
// outputs by that record (it once made the other server's primary output "no output"), nor
// clear it: the next launch on the first server still undoes it.
TEST_F(LeftBehindFixture, ARecordMadeOnAnotherXServerIsLeftForALaunchThere) {
    crashedRun();
    const auto before = test::readFile(journal.path());
    DisplayChangeJournal elsewhere(journal.path(), journal.display() == ":152" ? ":153" : ":152");
    EXPECT_EQ(DisplaysLeftBehind::undo(elsewhere, manager->services(), &gamma, log), 0);
    EXPECT_EQ(fake->currentMode(1), kWide);
    EXPECT_EQ(fake->displays.size(), 3u);
    EXPECT_TRUE(gamma.rampsSet.empty());
    EXPECT_EQ(test::readFile(journal.path()), before);
    EXPECT_EQ(lines, std::vector<std::string>{"launch: display changes recorded on display " +
                                              journal.display() + " are left for a launch there"});

    lines.clear();
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 3);
    EXPECT_EQ(fake->currentMode(1)->pixelWidth, 1920);
    EXPECT_FALSE(std::filesystem::exists(journal.path()));
}

TEST_F(LeftBehindFixture, UnreadableDisplaysKeepTheRecordsForTheNextLaunch) {
    crashedRun();
    const auto before = journal.entries();
    fake->failNextReads = 1;
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 0);
    EXPECT_EQ(journal.entries(), before);
    EXPECT_EQ(fake->currentMode(1), kWide);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "launch: display changes of a previous run are recorded, but the displays "
              "cannot be read \u2014 kept for the next launch");
}

TEST_F(LeftBehindFixture, WhatIsGoneOrAlreadyBackIsClearedQuietly) {
    crashedRun();
    fake->remove(1);  // the glasses were unplugged meanwhile
    const auto screenId = fake->displays.back().description.id;
    fake->remove(screenId);  // the X session ended, and the working screen with it
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), nullptr, log), 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fake->plainModeSets.empty());
    // Without a gamma backend the ramps stay recorded until one can put them back.
    EXPECT_EQ(journal.entries().keys(), QStringList{"gamma"});
}

TEST_F(LeftBehindFixture, AnIdReusedByAnotherScreenIsNotRemoved) {
    journal.set(DisplayChangeJournal::kWorkingScreen,
                QJsonObject{{"display", 2}, {"name", "Ovistra Screen"}});
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 0);
    EXPECT_EQ(fake->displays.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(journal.path()));
}

// A run killed between the record of its working screen and the screen's id: the record names
// no id, and the one screen of our own is the one it made.
TEST_F(LeftBehindFixture, AWorkingScreenRecordedBeforeItHadAnIdIsRemovedToo) {
    crashedRun();
    journal.set(DisplayChangeJournal::kWorkingScreen, QJsonObject{{"name", "Ovistra Screen"}});
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 3);
    EXPECT_EQ(fake->displays.size(), 2u) << "working screen removed";
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "launch: removed the working screen a previous run left behind"),
              1);
    // Without one of our own, nothing else is taken away.
    journal.set(DisplayChangeJournal::kWorkingScreen, QJsonObject{{"name", "Ovistra Screen"}});
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 0);
    EXPECT_EQ(fake->displays.size(), 2u);
}

TEST_F(LeftBehindFixture, MalformedRecordsAreReportedAndLoseNothingElse) {
    const struct {
        const char* what;
        QJsonValue gamma;
    } cases[] = {
        {"not a list", QJsonObject{{"crtc", 59}}},
        {"level out of range", QJsonArray{QJsonObject{{"crtc", 59},
                                                      {"red", QJsonArray{70000}},
                                                      {"green", QJsonArray{0}},
                                                      {"blue", QJsonArray{0}}}}},
        {"channels of different lengths", QJsonArray{QJsonObject{{"crtc", 59},
                                                                 {"red", QJsonArray{0, 1}},
                                                                 {"green", QJsonArray{0}},
                                                                 {"blue", QJsonArray{0}}}}},
        {"no crtc",
         QJsonArray{QJsonObject{
             {"red", QJsonArray{0}}, {"green", QJsonArray{0}}, {"blue", QJsonArray{0}}}}},
    };
    for (const auto& c : cases) {
        lines.clear();
        journal.set(DisplayChangeJournal::kGamma, c.gamma);
        journal.set(DisplayChangeJournal::kModes,
                    QJsonArray{QJsonObject{{"display", 1}, {"key", "x"}, {"mode", "bad"}}});
        EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 0) << c.what;
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "launch: a recorded display mode is unreadable \u2014 left as it is",
                             "launch: the recorded gamma ramps are unreadable \u2014 left as they "
                             "are"}))
            << c.what;
        EXPECT_TRUE(gamma.rampsSet.empty()) << c.what;
    }
    EXPECT_EQ(DisplaysLeftBehind::gammaFromJson(DisplaysLeftBehind::gammaJson({kRamp})),
              std::vector{kRamp});
}

// A recorded "original" ramp that is black or falls would black the screen out for good, with
// the record gone: that scan-out is reported and left as it is, its record cleared; a ramp that
// only starts flat (gamma above 1 maps the darkest levels to 0) is put back, and so is every good
// ramp beside a damaged one.
// A damaged record (black or falling) is never put on a screen. The scan-out keeps what it shows,
// unless that is black (the blank-out's black that a crash left): then it gets a plain ramp, so
// that no damaged record leaves a screen dark for good.
TEST_F(LeftBehindFixture, ABlackOrFallingRecordedRampIsNeverPutOnAScreen) {
    const Ramp up{0, 32768, 65535}, black{0, 0, 0}, down{65535, 32768, 0},
        flat{40000, 40000, 40000}, dip{0, 40000, 30000, 65535}, one{65535},
        gamma22{0, 0, 0, 9, 65535}, calibrated{0, 30000, 60000}, plain{0, 32767, 65535};
    const std::vector<platform::GammaRamps> noneShown;
    launchOver({
        {"all black", {ramps(59, black, black, black)}, noneShown, {}, {damaged(59)}, 0},
        {"one channel black", {ramps(59, up, up, black)}, noneShown, {}, {damaged(59)}, 0},
        {"falling", {ramps(59, down, down, down)}, noneShown, {}, {damaged(59)}, 0},
        {"flat grey", {ramps(59, flat, flat, flat)}, noneShown, {}, {damaged(59)}, 0},
        {"falling part-way", {ramps(59, dip, dip, dip)}, noneShown, {}, {damaged(59)}, 0},
        {"a single level", {ramps(59, one, one, one)}, noneShown, {}, {damaged(59)}, 0},
        {"dark levels at 0",
         {ramps(59, gamma22, gamma22, gamma22)},
         noneShown,
         {ramps(59, gamma22, gamma22, gamma22)},
         {kRestoredOne},
         1},
        {"a good one beside a black one",
         {ramps(59, black, black, black), ramps(60, up, up, up)},
         noneShown,
         {ramps(60, up, up, up)},
         {damaged(59), kRestoredOne},
         1},
        {"black over a lit, calibrated screen",
         {ramps(59, black, black, black)},
         {ramps(59, calibrated, calibrated, calibrated)},
         {},
         {damaged(59)},
         0},
        {"black over a black screen",
         {ramps(59, black, black, black)},
         {ramps(59, black, black, black)},
         {ramps(59, plain, plain, plain)},
         {relit(59)},
         1},
        {"falling over a black screen, beside a good one",
         {ramps(59, down, down, down), ramps(60, gamma22, gamma22, gamma22)},
         {ramps(59, black, black, black)},
         {ramps(60, gamma22, gamma22, gamma22), ramps(59, plain, plain, plain)},
         {relit(59), kRestoredOne},
         2},
    });
}

// A crashed blank-out left the scan-out black, and only the record can light it again: where
// the record cannot (the wrong length for the CRTC, a restore the server refused, a ramp that
// rises but stays near black) the scan-out gets a plain ramp. A scan-out lit at the launch keeps
// what it shows, however dim: that is someone's calibration.
TEST_F(LeftBehindFixture, AScanOutBlackAtTheLaunchIsNeverLeftDark) {
    const Ramp up{0, 32768, 65535}, black{0, 0, 0}, black5{0, 0, 0, 0, 0},
        lit5{0, 16000, 32000, 48000, 65535}, plain{0, 32767, 65535},
        plain5{0, 16383, 32767, 49151, 65535}, nearBlack{0, 0, 0x3fff}, quarter{0, 0, 0x4000},
        dim{0, 0x1000, 0x2000};
    const std::string wrongLength = "3 levels where the scan-out has 5";
    const auto stillDark = [](int crtc) {
        return "launch: the restored gamma of scan-out " + std::to_string(crtc) +
               " leaves the output black or near black \u2014 a plain ramp put back";
    };
    const std::vector<std::string> refusedOverBlack{
        "launch: gamma restore FAILED: X error 8 setting the gamma of CRTC 59",
        "launch: the gamma restore of scan-out 59 failed and the output is black \u2014 a plain "
        "ramp put back"};
    launchOver({
        {"the wrong length over a lit screen",
         {ramps(59, up, up, up)},
         {ramps(59, lit5, lit5, lit5)},
         {},
         {damaged(59, wrongLength)},
         0},
        {"the wrong length over a black screen",
         {ramps(59, up, up, up)},
         {ramps(59, black5, black5, black5)},
         {ramps(59, plain5, plain5, plain5)},
         {relit(59, wrongLength)},
         1},
        {"near black over a black screen",
         {ramps(59, nearBlack, nearBlack, nearBlack)},
         {ramps(59, black, black, black)},
         {ramps(59, nearBlack, nearBlack, nearBlack), ramps(59, plain, plain, plain)},
         {kRestoredOne, stillDark(59)},
         2},
        {"a quarter on one channel over a black screen",
         {ramps(59, nearBlack, quarter, nearBlack)},
         {ramps(59, black, black, black)},
         {ramps(59, nearBlack, quarter, nearBlack)},
         {kRestoredOne},
         1},
        {"a refused restore over a black screen",
         {ramps(59, up, up, up)},
         {ramps(59, black, black, black)},
         {ramps(59, plain, plain, plain)},
         refusedOverBlack,
         1,
         {59}},
        {"a refused restore over a lit screen",
         {ramps(59, up, up, up)},
         {ramps(59, dim, dim, dim)},
         {},
         {refusedOverBlack.front()},
         0,
         {59}},
        {"a dim calibration over a lit screen",
         {ramps(59, dim, dim, dim)},
         {ramps(59, dim, dim, dim)},
         {ramps(59, dim, dim, dim)},
         {kRestoredOne},
         1},
        {"near black beside a good one, both over black screens",
         {ramps(59, nearBlack, nearBlack, nearBlack), ramps(60, up, up, up)},
         {ramps(59, black, black, black), ramps(60, black, black, black)},
         {ramps(59, nearBlack, nearBlack, nearBlack), ramps(60, up, up, up),
          ramps(59, plain, plain, plain)},
         {"launch: restored the gamma of 2 scan-out(s) a previous run left black", stillDark(59)},
         2},
    });
}

TEST_F(LeftBehindFixture, ARefusedGammaRestoreIsLoggedAsFailedNotAsRestored) {
    crashedRun();
    gamma.refuseRamps = true;
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 2);
    EXPECT_EQ(lines.back(), "launch: gamma restore FAILED: X error 8 setting the gamma of CRTC 59");
}

// Recorded values outside what a display can show are corrupt: never sent to the backend, never
// converted to an integer (a 1e300 did so, undefined behaviour), and reported as unreadable.
TEST_F(LeftBehindFixture, RecordedModesOutsideWhatADisplayCanShowAreUnreadable) {
    auto mode = [](QJsonValue w, QJsonValue h, QJsonValue hz) {
        return QJsonObject{{"id", "7"},          {"pixelWidth", w},     {"pixelHeight", h},
                           {"pointWidth", 1920}, {"pointHeight", 1080}, {"refreshHz", hz}};
    };
    const struct {
        const char* what;
        QJsonObject mode;
    } cases[] = {
        {"99999 wide", mode(99999, 99999, 60)},
        {"1e300 refresh", mode(1920, 1080, 1e300)},
        {"1e300 wide", mode(1e300, 1080, 60)},
        {"negative refresh", mode(1920, 1080, -60)},
        {"a fraction of a pixel", mode(1920.5, 1080, 60)},
        {"a text", mode("1920", 1080, 60)},
    };
    for (const auto& c : cases) {
        lines.clear();
        journal.set(DisplayChangeJournal::kModes,
                    QJsonArray{QJsonObject{{"display", 1}, {"key", "x"}, {"mode", c.mode}}});
        EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 0) << c.what;
        EXPECT_EQ(lines,
                  std::vector<std::string>{
                      "launch: a recorded display mode is unreadable \u2014 left as it is"})
            << c.what;
        EXPECT_TRUE(fake->plainModeSets.empty()) << c.what;
    }
}

// A backend that answers yes without changing anything must not make the log say "restored".
TEST_F(LeftBehindFixture, ARestoreTheDisplayDoesNotShowIsLoggedAsFailed) {
    crashedRun();
    fake->modesStick = true;
    EXPECT_EQ(DisplaysLeftBehind::undo(journal, manager->services(), &gamma, log), 2);
    EXPECT_EQ(fake->currentMode(1), kWide);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "launch: mode restore of XREAL Air 2 FAILED: the display still shows "
                        "3840\u00d71080"),
              lines.end());
}

}  // namespace
}  // namespace ovistra

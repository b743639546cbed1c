// The application itself on the dummy Xorg with its state or config folder on a small tmpfs that
// is full: no display goes dark without the record that brings it back, and no settings file is
// lost to a write that did not fit.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <set>
#include <string>

#include "displays/DisplaysLeftBehind.h"
#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"
#include "support/TrayHost.h"
#include "support/X11TestClients.h"
#include "xorg/DummyDesk.h"
#include "xorg/TrayMenu.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using test::DummyDesk;

constexpr std::uint32_t kControl = 0xffe3, kAlt = 0xffe9, kS = 0x73, kBracketRight = 0x5d;
constexpr std::uint64_t kDiskSize = 64 * 1024;

constexpr const char* kSettings =
    R"({"hotkeysEnabled": true, "guideDialogEnabled": false, "launchReminderSuppressed": true})";
constexpr const char* kRefused = "blankout: gamma change refused on display ";
constexpr const char* kNotRecorded =
    "the change could not be recorded in the state folder (No space left on device), so the "
    "display is left lit";

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// A monitor (primary, the source) and glasses already in their wide mode: a session changes
// neither the mode nor the main display, so the blank-out's gamma record is the first thing it
// writes to the state folder. A window manager and a tray host, for the tray menu; each case
// starts them itself, after OVISTRA_NEED_TMPFS(), so that a run of the case in a namespace of
// its own meets no window manager or tray host of this process.
struct FullDiskApp : ::testing::Test {
    void SetUp() override { OVISTRA_NEED_DUMMY_XORG(); }

    void startDesk() {
        desk = std::make_unique<DummyDesk>();
        ASSERT_TRUE(desk->ok());
        ASSERT_TRUE(desk->light("DUMMY0", 1920, 1080, 0, 0));
        desk->setEdid("DUMMY0", DummyDesk::edid("DEL", 0xa0c5, 12345, "DELL U2419H"));
        ASSERT_TRUE(desk->light("DUMMY1", 3840, 1080, 1920, 0));
        desk->setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, "XREAL Air"));
        desk->setPrimary("DUMMY0");
        desk->fitFramebuffer();
        monitorBefore = desk->gammaRamp("DUMMY0");
        ASSERT_FALSE(monitorBefore.empty());
        ASSERT_FALSE(test::allZero(monitorBefore));
        wm = std::make_unique<test::WindowManager>(DummyDesk::display());
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        tray = std::make_unique<test::TrayHost>(DummyDesk::display(),
                                                QStringList{"--monitor", "primary"});
        ASSERT_TRUE(tray->started()) << "trayer is in scripts/install-deps.sh";
        panel = test::trayPanel();
        ASSERT_FALSE(panel.isEmpty());
    }

    // The compact record of the monitor's blackened gamma, as the state file holds it.
    std::size_t gammaRecordBytes() {
        const auto ramp = desk->gammaRamp("DUMMY0");
        const std::size_t n = ramp.size() / 3;
        platform::GammaRamps r{
            desk->crtcId("DUMMY0"),
            {ramp.begin(), ramp.begin() + static_cast<long>(n)},
            {ramp.begin() + static_cast<long>(n), ramp.begin() + static_cast<long>(2 * n)},
            {ramp.begin() + static_cast<long>(2 * n), ramp.end()}};
        return static_cast<std::size_t>(
            QJsonDocument(QJsonObject{{"gamma", DisplaysLeftBehind::gammaJson({r})}})
                .toJson(QJsonDocument::Compact)
                .size());
    }

    // Blank-out on from the tray menu, then Ctrl+Alt+S: the session runs.
    void startABlankedSession(test::AppRun& app, int sessions) {
        ASSERT_TRUE(app.waitForOutput("hotkey: registered")) << app.output();
        // The tray icon comes with the main window.
        ASSERT_TRUE(app.waitForOutput("screen-fit:")) << app.output();
        if (sessions == 1) {
            ASSERT_TRUE(test::toggleBlankoutFromTheTrayMenu(*desk, app, panel)) << app.output();
        }
        desk->pressChord({kControl, kAlt, kS});
        ASSERT_TRUE(app.waitForOutput("status: running", sessions)) << app.output();
        ASSERT_GE(app.occurrencesInOutput(" blank=true "), sessions) << app.output();
    }

    std::unique_ptr<DummyDesk> desk;
    std::unique_ptr<test::WindowManager> wm;
    std::unique_ptr<test::TrayHost> tray;
    QString panel;
    std::vector<std::uint16_t> monitorBefore;
};

// XDG_STATE_HOME on a full tmpfs, and on one with room for only part of the record: the
// blank-out is refused with its line, the monitor stays lit and the session runs unblanked; no
// record and no temporary file is left. With room again, the next session blanks, and a run
// killed during it is undone at the next launch.
TEST_F(FullDiskApp, BlankOutWithoutRoomForItsRecordLeavesTheMonitorLit) {
    OVISTRA_NEED_TMPFS();
    ASSERT_NO_FATAL_FAILURE(startDesk());
    const std::size_t record = gammaRecordBytes();
    struct Case {
        const char* what;
        bool roomForPart;
        const char* artefact;  // what the run printed, to read
    };
    for (const Case c :
         {Case{"a full state disk", false, "full-disk-blankout.txt"},
          Case{"room for only part of the record", true, "full-disk-blankout-part.txt"}}) {
        SCOPED_TRACE(c.what);
        test::TempDir home;
        test::Tmpfs state(home.path() / "state", kDiskSize);
        ASSERT_TRUE(state.ok()) << state.why();
        const fs::path folder = state.path() / "Ovistra";
        fs::create_directories(folder);
        // One block short of the record.
        const std::uint64_t block = state.blockSize();
        const std::uint64_t room = c.roomForPart ? (record + block - 1) / block * block - block : 0;
        if (c.roomForPart) {
            ASSERT_GT(room, 0u) << record << " bytes";
            // The log goes to another disk, so that the free blocks are the record's alone.
            fs::create_symlink(home.path() / "ovistra.log", folder / "ovistra.log");
        }
        ASSERT_TRUE(state.fill(room));

        test::AppUser user(home.path(), kSettings);
        std::optional<test::AppRun> app;
        app.emplace(user, DummyDesk::appLaunch());
        ASSERT_TRUE(app->started());
        ASSERT_NO_FATAL_FAILURE(startABlankedSession(*app, 1));
        // The blank-out is decided before the session reports running.
        test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1000));
        test::writeFile(test::outputDir() / c.artefact, app->output());
        EXPECT_EQ(desk->gammaRamp("DUMMY0"), monitorBefore) << "the monitor stays lit";
        EXPECT_EQ(app->occurrencesInOutput(kRefused), 1) << app->output();
        EXPECT_EQ(app->occurrencesInOutput(kNotRecorded), 1);
        EXPECT_EQ(app->occurrencesInOutput("status: running"), 1) << "the session runs unblanked";
        auto left = namesIn(folder);
        // The one-instance lock and socket, where there was room for them.
        for (const char* own : {"ovistra.log", "ovistra.lock", "ovistra.socket"}) left.erase(own);
        EXPECT_EQ(left, std::set<std::string>{}) << "no record, no temporary file";
        if (!c.roomForPart) {
            // The log on the same full disk: said once on standard error, every line still there.
            EXPECT_EQ(
                app->occurrencesInOutput("cannot be written (No space left on device); log lines "
                                         "go to standard error until it can"),
                1);
        }
        ASSERT_FALSE(HasFailure());

        // Room again: the next session blanks, and a run killed during it is undone at launch.
        state.unfill();
        desk->pressChord({kControl, kAlt, kS});
        ASSERT_TRUE(app->waitForOutput("status: idle")) << app->output();
        ASSERT_NO_FATAL_FAILURE(startABlankedSession(*app, 2));
        ASSERT_TRUE(test::eventually([&] { return test::allZero(desk->gammaRamp("DUMMY0")); }))
            << app->output();
        app->kill();
        EXPECT_TRUE(test::allZero(desk->gammaRamp("DUMMY0"))) << "a killed run leaves it dark";
        app.emplace(user, DummyDesk::appLaunch());
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(
            app->waitForOutput("launch: restored the gamma of 1 scan-out(s) a previous run "
                               "left black"))
            << app->output();
        EXPECT_EQ(desk->gammaRamp("DUMMY0"), monitorBefore);
        ASSERT_TRUE(app->quit()) << app->output();
    }
}

// XDG_CONFIG_HOME on a full tmpfs with a valid settings file: the launch's save fails, says so,
// and leaves the file byte for byte; the values stay in memory, and the next save that fits
// (a depth hotkey, once there is room) writes them all.
TEST_F(FullDiskApp, SettingsOnAFullConfigDiskKeepTheirBytes) {
    OVISTRA_NEED_TMPFS();
    ASSERT_NO_FATAL_FAILURE(startDesk());
    test::TempDir home;
    test::Tmpfs config(home.path() / "config", kDiskSize);
    ASSERT_TRUE(config.ok()) << config.why();
    // Without the migration flag the launch stores it: a save at every first launch.
    test::AppUser user(home.path(), kSettings);
    const fs::path file = config.path() / "Ovistra" / "settings.json";
    const std::string original = test::readFile(file);
    ASSERT_EQ(original, kSettings);
    ASSERT_TRUE(config.fill());

    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.started());
    // The settings are loaded, and the launch's save made, before the hotkeys are registered.
    ASSERT_TRUE(app.waitFor("hotkey: registered")) << app.log();
    test::writeFile(test::outputDir() / "full-disk-settings.txt", app.log());
    EXPECT_EQ(test::readFile(file), original);
    // Later saves of the launch may still be trying: each one's temporary file must go.
    EXPECT_TRUE(test::eventually([&] {
        return namesIn(file.parent_path()) == std::set<std::string>{"settings.json"};
    })) << "no temporary file";
    EXPECT_GE(app.occurrences("settings: write FAILED: No space left on device"), 1) << app.log();
    ASSERT_FALSE(HasFailure());

    config.unfill();
    desk->pressChord({kControl, kAlt, kBracketRight});
    ASSERT_TRUE(app.waitFor("hotkey: depth up")) << app.log();
    ASSERT_TRUE(test::eventually([&] { return test::readFile(file) != original; }));
    test::writeFile(test::outputDir() / "full-disk-settings.json", test::readFile(file));
    const QJsonObject saved =
        QJsonDocument::fromJson(QByteArray::fromStdString(test::readFile(file))).object();
    EXPECT_EQ(saved.value("captureResAutoMigrated"), QJsonValue(true))
        << "the launch's value, kept in memory";
    EXPECT_GT(saved.value("depthStrengthPercent").toDouble(), 1.0);
    EXPECT_EQ(saved.value("launchReminderSuppressed"), QJsonValue(true));
    ASSERT_TRUE(app.quit()) << app.log();
    EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
}  // namespace ovistra

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "support/TrayHost.h"
#include "support/X11TestClients.h"
#include "xorg/DummyDesk.h"
#include "xorg/TrayMenu.h"

namespace ovistra {
namespace {

using test::DummyDesk;

constexpr std::uint32_t kControl = 0xffe3, kAlt = 0xffe9, kS = 0x73;
constexpr std::uint32_t kUp = 0xff52, kReturn = 0xff0d;

constexpr const char* kSettings =
    R"({"hotkeysEnabled": true, "guideDialogEnabled": false, "launchReminderSuppressed": true})";

// The real application on a monitor and glasses, with a tray host: a session blanks the monitor
// through its CRTC gamma, and "Quit Ovistra" from the tray menu ends the process within 3 s,
// cleanly, with the monitor's ramp exactly as it was before the session.
TEST(TrayQuitApp, QuitFromTheTrayMenuDuringABlankedSessionPutsTheGammaBack) {
    OVISTRA_NEED_DUMMY_XORG();
    DummyDesk desk;
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(test::lightMonitorAndGlasses(desk));
    const auto monitorBefore = desk.gammaRamp("DUMMY0");
    const auto glassesBefore = desk.gammaRamp("DUMMY1");
    ASSERT_FALSE(monitorBefore.empty());
    ASSERT_FALSE(test::allZero(monitorBefore));

    test::WindowManager wm(DummyDesk::display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    // On the monitor, which stays where it is while the glasses change their mode.
    test::TrayHost host(DummyDesk::display(), {"--monitor", "primary"});
    ASSERT_TRUE(host.started()) << "trayer is in scripts/install-deps.sh";
    const QString panel = test::trayPanel();
    ASSERT_FALSE(panel.isEmpty());

    test::AppUser user(kSettings);
    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitFor("hotkey: registered")) << app.log();
    // The tray icon comes with the main window.
    ASSERT_TRUE(app.waitFor("screen-fit:")) << app.log();

    // "Blank source screen while converting", then a start.
    ASSERT_TRUE(test::toggleBlankoutFromTheTrayMenu(desk, app, panel)) << app.log();
    desk.pressChord({kControl, kAlt, kS});
    ASSERT_TRUE(app.waitFor("status: running")) << app.log();
    ASSERT_GE(app.occurrences(" blank=true "), 1) << app.log();
    ASSERT_TRUE(test::eventually([&] { return test::allZero(desk.gammaRamp("DUMMY0")); }))
        << "the monitor is dark during the session";
    EXPECT_EQ(desk.gammaRamp("DUMMY1"), glassesBefore) << "the glasses stay lit";

    // "Quit Ovistra", the last entry.
    QElapsedTimer clock;
    ASSERT_TRUE(test::openTrayMenuAndPress(desk, app, panel, {kUp})) << app.log();
    clock.start();
    desk.pressChord({kReturn});
    const bool ended = app.waitForExit(std::chrono::seconds(3));
    const auto took = clock.elapsed();
    EXPECT_TRUE(ended) << app.log();
    // Late or not, what it leaves behind is checked too.
    ASSERT_TRUE(ended || app.waitForExit(std::chrono::seconds(10))) << app.log();
    EXPECT_LT(took, 3000) << app.log();
    EXPECT_TRUE(app.exitedNormally());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(app.occurrences("app exit (clean)"), 1) << app.log();
    EXPECT_EQ(desk.gammaRamp("DUMMY0"), monitorBefore) << app.log();
    EXPECT_EQ(desk.gammaRamp("DUMMY1"), glassesBefore);
}

}  // namespace
}  // namespace ovistra

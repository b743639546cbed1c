#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "xorg/DummyDesk.h"
#include "xorg/TrayMenu.h"

namespace ovistra {
namespace {

using test::DummyDesk;

constexpr std::uint32_t kUp = 0xff52, kReturn = 0xff0d;

constexpr const char* kSettings =
    R"({"hotkeysEnabled": true, "guideDialogEnabled": false, "launchReminderSuppressed": true})";

// The real application on a monitor and glasses, with a tray host: a session blanks the monitor
// through its CRTC gamma, and "Quit Ovistra" from the tray menu ends the process within 3 s,
// cleanly, with the monitor's ramp exactly as it was before the session.
TEST(TrayQuitApp, QuitFromTheTrayMenuDuringABlankedSessionPutsTheGammaBack) {
    OVISTRA_NEED_DUMMY_XORG();
    test::TrayDesk tray;
    ASSERT_EQ(tray.failure(), "");
    DummyDesk& desk = tray.desk();
    const auto monitorBefore = desk.gammaRamp("DUMMY0");
    const auto glassesBefore = desk.gammaRamp("DUMMY1");
    ASSERT_FALSE(monitorBefore.empty());
    ASSERT_FALSE(test::allZero(monitorBefore));

    test::AppUser user(kSettings);
    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_NO_FATAL_FAILURE(tray.startABlankedSession(app));
    EXPECT_EQ(desk.gammaRamp("DUMMY1"), glassesBefore) << "the glasses stay lit";

    // "Quit Ovistra", the last entry.
    QElapsedTimer clock;
    ASSERT_TRUE(test::openTrayMenuAndPress(desk, app, tray.panel(), {kUp})) << app.log();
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
    EXPECT_TRUE(test::serverShows([&] { return desk.gammaRamp("DUMMY0"); }, monitorBefore))
        << app.log();
    EXPECT_TRUE(test::serverShows([&] { return desk.gammaRamp("DUMMY1"); }, glassesBefore));
}

}  // namespace
}  // namespace ovistra

// The real application launched under a window manager: the window it shows of its own accord
// at the launch (the control panel, the 3D reminder dialog) has the focus as it appears, and once
// the user turns to another program's window, by a click into it or through a pager, no window of
// the application becomes active again by itself. A launch once took the focus back 34 to 128 ms
// after the user had moved on: the panel asked for it before it was mapped, and the toolkit sent
// that request only as it heard of the map, after the manager had already focused the panel and
// whatever the user did since.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform_x11/PrivateXServer.h"
#include "support/AppRun.h"
#include "support/Desk.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The panel alone at the launch, or the panel and the 3D reminder the launch shows after it.
constexpr const char* kPanelOnly =
    R"({"launchReminderSuppressed": true, "guideDialogEnabled": false})";
constexpr const char* kWithReminder =
    R"({"launchReminderSuppressed": false, "guideDialogEnabled": false})";

enum class Shown { panel, launchDialog };
enum class TurnAway { click, pager };

struct FocusCase {
    const char* name;
    const char* settings;
    // The window whose activation the user turns away from.
    Shown shown;
    TurnAway turnAway;
};

std::ostream& operator<<(std::ostream& os, const FocusCase& c) {
    return os << c.name;
}

struct LaunchFocusApp : ::testing::TestWithParam<FocusCase> {
    // On a server of its own with one ordinary 1920x1080 monitor: on the shared server's wide
    // screen, taken for glasses already in 3D, the launch shows no reminder.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        display = server.display();
        ASSERT_EQ(test::startManagedDesk(display, wm, x, desk), "");
    }

    // The application's window that `shown` names, once it is the active window; polled every
    // millisecond, so that the turn away follows its activation as closely as a quick user's.
    xcb_window_t waitUntilActive(test::AppRun& app, Shown shown) {
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline && app.running()) {
            const xcb_window_t active = desk->active();
            if (active != XCB_NONE && desk->pidOf(active) == app.pid()) {
                const bool isPanel = active == desk->panel();
                if (isPanel == (shown == Shown::panel)) {
                    return active;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        return XCB_NONE;
    }

    PrivateXServer server{"1920x1080x24"};
    const char* display = nullptr;
    std::unique_ptr<test::WindowManager> wm;
    std::unique_ptr<test::OtherClient> x;
    std::unique_ptr<test::Desk> desk;
};

TEST_P(LaunchFocusApp, AWindowShownAtTheLaunchNeverTakesTheFocusBack) {
    const FocusCase& c = GetParam();
    // Another program's window, there before the launch; the application's windows appear over
    // it.
    const xcb_window_t other = x->window(0, 0, 1600, 1000);
    ASSERT_TRUE(test::eventually([&] { return x->managed(other); }));

    test::AppUser user(c.settings);
    test::Launch launch;
    launch.environment.insert("DISPLAY", display);
    test::AppRun app(user, launch);
    const xcb_window_t shown = waitUntilActive(app, c.shown);
    ASSERT_NE(shown, XCB_NONE) << "the launch's window never became active\n" << app.tail();
    const auto pid = static_cast<std::uint32_t>(app.pid());

    if (c.turnAway == TurnAway::click) {
        const auto point = desk->uncoveredPointOf(other, pid);
        ASSERT_TRUE(point) << "the application covers the other window";
        desk->clickAt(point->first, point->second);
    } else {
        desk->activate(other);
    }
    const auto turnedAt = Clock::now();
    ASSERT_TRUE(test::eventually([&] { return desk->active() == other; }))
        << "active: " << desk->active();

    // Over the next 3 s, every activation is the other program's.
    std::vector<std::string> takenBack;
    while (Clock::now() - turnedAt < 3s) {
        const xcb_window_t active = desk->active();
        if (active != other && active != XCB_NONE && desk->pidOf(active) == pid) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - turnedAt);
            takenBack.push_back("window " + std::to_string(active) + " at " +
                                std::to_string(ms.count()) + " ms");
            test::eventually([&] { return desk->active() != active; });
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(takenBack.empty())
        << c.name
        << ": the application took the focus back: " << ::testing::PrintToString(takenBack);
    EXPECT_EQ(desk->active(), other);
    EXPECT_TRUE(desk->above(other, shown)) << "the application's window was raised again";
    ASSERT_TRUE(app.running()) << app.failureReport();
    EXPECT_TRUE(app.quit()) << app.tail();
    x->destroy(other);
}

INSTANTIATE_TEST_SUITE_P(
    ShownAndTurnedAway, LaunchFocusApp,
    ::testing::Values(
        FocusCase{"PanelThenAClick", kPanelOnly, Shown::panel, TurnAway::click},
        FocusCase{"PanelThenAPager", kPanelOnly, Shown::panel, TurnAway::pager},
        FocusCase{"ReminderThenAClick", kWithReminder, Shown::launchDialog, TurnAway::click},
        FocusCase{"ReminderThenAPager", kWithReminder, Shown::launchDialog, TurnAway::pager},
        // The user turns away from the panel before the reminder is up: it comes without the
        // focus.
        FocusCase{"PanelBeforeTheReminderThenAClick", kWithReminder, Shown::panel, TurnAway::click},
        FocusCase{"PanelBeforeTheReminderThenAPager", kWithReminder, Shown::panel,
                  TurnAway::pager}),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovistra

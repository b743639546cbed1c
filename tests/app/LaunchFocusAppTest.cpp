// The real application launched under a window manager: the window it shows of its own accord
// at the launch (the control panel, the 3D reminder dialog) has the focus as it appears, and once
// the user turns to another program's window, by a click into it or through a pager, no window of
// the application becomes active again by itself. A launch once took the focus back 34 to 128 ms
// after the user had moved on: the panel asked for it before it was mapped, and the toolkit sent
// that request only as it heard of the map, after the manager had already focused the panel and
// whatever the user did since.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

struct LaunchDesk : ::testing::Test {
    // On a server of its own with one ordinary 1920x1080 monitor: on the shared server's wide
    // screen, taken for glasses already in 3D, the launch shows no reminder.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        display = server.display();
        ASSERT_EQ(test::startManagedDesk(display, wm, x, desk), "");
    }

    // The application's window that `shown` names, once it is the active window; polled every
    // millisecond, so that the turn away follows its activation as closely as a quick user's.
    xcb_window_t waitUntilActive(test::AppRun& app, Shown shown,
                                 std::chrono::milliseconds bound = 60s) {
        const auto deadline = Clock::now() + bound;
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

struct LaunchFocusApp : LaunchDesk, ::testing::WithParamInterface<FocusCase> {};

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

// The window manager of a busy desktop answers late: held (SIGSTOP) from before the launch until
// the launch has shown its reminder and 300 ms have passed since the log's "tray:" line, after
// the panel. Nobody touches anything, so the reminder is the launch's and ends up active.
struct LaunchFocusAppSlowManager : LaunchDesk {
    // A titled window of `pid`'s other than the panel that the manager has not taken in yet:
    // the toolkit makes a dialog's window as it shows it.
    xcb_window_t awaitingTheManager(std::uint32_t pid) {
        xcb_connection_t* c = x->connection();
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, x->root()), nullptr);
        xcb_window_t out = XCB_NONE;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && out == XCB_NONE; ++i) {
                const xcb_window_t w = children[i];
                const std::string title = x->title(w);
                if (desk->pidOf(w) == pid && !title.empty() && title != test::kPanelTitle &&
                    !x->managed(w)) {
                    out = w;
                }
            }
        }
        std::free(tree);
        return out;
    }

    // The user time the toolkit stamped as it asked for the map (on the window, or on the one its
    // _NET_WM_USER_TIME_WINDOW names); none: the window says nothing.
    std::optional<std::uint32_t> userTime(xcb_window_t w) {
        const auto timeWindow = cardinal(w, "_NET_WM_USER_TIME_WINDOW", XCB_ATOM_WINDOW);
        return cardinal(timeWindow ? *timeWindow : w, "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL);
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t w, const char* property, xcb_atom_t type) {
        xcb_connection_t* c = x->connection();
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, x->atom(property), type, 0, 1), nullptr);
        std::optional<std::uint32_t> out;
        if (r && r->format == 32 && xcb_get_property_value_length(r) == 4) {
            out = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        }
        std::free(r);
        return out;
    }
};

TEST_F(LaunchFocusAppSlowManager, TheLaunchsReminderIsActiveOnceTheManagerGoesOn) {
    const xcb_window_t other = x->window(0, 0, 1600, 1000);
    ASSERT_TRUE(test::eventually([&] { return x->managed(other); }));
    desk->activate(other);
    ASSERT_TRUE(test::eventually([&] { return desk->active() == other; }));

    test::AppUser user(kWithReminder);
    test::Launch launch;
    launch.environment.insert("DISPLAY", display);
    wm->signal(SIGSTOP);
    test::AppRun app(user, launch);
    const auto pid = static_cast<std::uint32_t>(app.pid());
    ASSERT_TRUE(app.waitForLine("tray:", 1, 60s)) << app.failureReport();
    const auto trayLineAt = Clock::now();
    xcb_window_t reminder = XCB_NONE;
    for (const auto deadline = Clock::now() + 60s;
         reminder == XCB_NONE && Clock::now() < deadline && app.running();
         std::this_thread::sleep_for(5ms)) {
        reminder = awaitingTheManager(pid);
    }
    ASSERT_NE(reminder, XCB_NONE) << "the reminder never asked to be shown\n"
                                  << app.failureReport();
    std::this_thread::sleep_until(trayLineAt + 300ms);
    wm->signal(SIGCONT);

    const xcb_window_t active = waitUntilActive(app, Shown::launchDialog, 5s);
    EXPECT_EQ(active, reminder) << "active: " << desk->active() << " (the other program's " << other
                                << ", the panel " << desk->panel() << "), the reminder " << reminder
                                << " with user time "
                                << ::testing::PrintToString(userTime(reminder)) << "\n"
                                << app.tail();
    ASSERT_TRUE(app.running()) << app.failureReport();
    EXPECT_TRUE(app.quit()) << app.tail();
    x->destroy(other);
}

}  // namespace
}  // namespace ovistra

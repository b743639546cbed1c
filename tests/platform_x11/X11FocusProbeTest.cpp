// Who holds the keyboard focus, read from a real X server: a window the caller names, another
// program's window, or nobody (no focus, the pointer's root, or a window manager that has no
// active window and parks the focus on a window of its own).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/x11/X11FocusProbe.h"
#include "platform_x11/PrivateXServer.h"
#include "platform_x11/XTestKeyboard.h"
#include "support/Desk.h"
#include "support/X11TestClients.h"

namespace ovistra {
namespace {

using platform::FocusHolder;
using test::eventually;

struct X11FocusProbeTest : ::testing::Test {
    void focus(xcb_window_t w) {
        xcb_set_input_focus(x.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(x.connection());
        // Done once the server answers: the probe asks through a connection of its own.
        std::free(xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()),
                                            nullptr));
    }

    // What a manager does as it activates `w`: the server's focus, then the root's
    // _NET_ACTIVE_WINDOW.
    void activate(xcb_window_t w) {
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, x.root(),
                            x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        focus(w);
    }

    PrivateXServer server{"1920x1080x24"};
    test::OtherClient x{server.display()};
};

TEST_F(X11FocusProbeTest, WithoutAWindowManagerTheFocusedWindowDecides) {
    ASSERT_TRUE(server.ok() && x.ok());
    const auto probe = platform::x11::createX11FocusProbe(server.display());
    const xcb_window_t mine = x.window(0, 0, 300, 200);
    const xcb_window_t theirs = x.window(400, 0, 300, 200);
    ASSERT_TRUE(eventually([&] {
        focus(mine);
        return probe->holder({mine}) == FocusHolder::ownWindow;
    }));
    focus(theirs);
    EXPECT_EQ(probe->holder({mine}), FocusHolder::anotherWindow);
    focus(XCB_INPUT_FOCUS_POINTER_ROOT);
    EXPECT_EQ(probe->holder({mine}), FocusHolder::nobody);
    focus(XCB_NONE);
    EXPECT_EQ(probe->holder({mine}), FocusHolder::nobody);
}

TEST_F(X11FocusProbeTest, UnderAWindowManagerItsClientsDecide) {
    ASSERT_TRUE(server.ok() && x.ok());
    test::WindowManager wm(server.display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    ASSERT_TRUE(x.windowManagerReady());
    test::Desk desk(x);
    const auto probe = platform::x11::createX11FocusProbe(server.display());

    // Windows that ask not to be focused as they appear (user time 0), once the manager has let
    // go of the window its readiness was shown with: openbox focuses the last window mapped, or
    // another as one goes, at moments no test can wait for, and took the focus from `a` after
    // the case had seen it active (1 round in 18 under load).
    ASSERT_TRUE(eventually([&] { return desk.windows("_NET_CLIENT_LIST").empty(); }));
    const auto unfocused = [&](xcb_window_t w) {
        const std::uint32_t never = 0;
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_USER_TIME"),
                            XCB_ATOM_CARDINAL, 32, 1, &never);
    };
    const xcb_window_t a = x.window(0, 0, 300, 200, nullptr, nullptr, unfocused);
    const xcb_window_t b = x.window(400, 0, 300, 200, nullptr, nullptr, unfocused);
    ASSERT_TRUE(eventually([&] { return x.managed(a) && x.managed(b); }));
    desk.activate(a);
    ASSERT_TRUE(eventually([&] { return desk.active() == a; }));
    EXPECT_EQ(probe->holder({a}), FocusHolder::ownWindow);
    EXPECT_EQ(probe->holder({b}), FocusHolder::anotherWindow);

    // A child of the focused window holds it for its program.
    const xcb_window_t child = xcb_generate_id(x.connection());
    xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, child, b, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(x.connection(), child);
    desk.activate(b);
    ASSERT_TRUE(eventually([&] { return desk.active() == b; }));
    focus(child);
    EXPECT_EQ(probe->holder({a}), FocusHolder::anotherWindow);
    EXPECT_EQ(probe->holder({b}), FocusHolder::ownWindow);

    // With no window left the manager keeps the focus on a window of its own.
    x.destroy(a);
    x.destroy(b);
    ASSERT_TRUE(eventually([&] { return desk.windows("_NET_CLIENT_LIST").empty(); }));
    EXPECT_EQ(probe->holder({a, b}), FocusHolder::nobody);
}

// What a launch watches: whether the active window has changed since the watch began, told with
// the answer, and which window holds the focus, so that two answers can be compared. The test
// plays the manager: a real one focuses windows of its own accord (the last one mapped, another
// when one goes) at moments no test can wait for.
TEST_F(X11FocusProbeTest, AWatchSaysWhetherTheActiveWindowChangedSinceItBegan) {
    ASSERT_TRUE(server.ok() && x.ok());
    const auto probe = platform::x11::createX11FocusProbe(server.display());
    const xcb_window_t a = x.window(0, 0, 300, 200);
    const xcb_window_t b = x.window(400, 0, 300, 200);
    ASSERT_TRUE(eventually([&] {
        activate(a);
        return probe->holder({}) == FocusHolder::anotherWindow;
    }));
    const auto answer = [&] {
        const auto f = probe->focus({});
        return f ? std::make_pair(f->window, f->activeChanged)
                 : std::make_pair(platform::WindowNumber{0}, false);
    };
    using Answer = std::pair<platform::WindowNumber, bool>;
    activate(b);
    EXPECT_EQ(answer(), Answer(b, false)) << "nothing watched";

    probe->watchActiveWindow();
    EXPECT_EQ(answer(), Answer(b, false));
    activate(a);
    EXPECT_EQ(answer(), Answer(a, true));
    // Once changed it stays so, though the focus goes back.
    activate(b);
    EXPECT_EQ(answer(), Answer(b, true));

    probe->stopWatching();
    EXPECT_EQ(answer(), Answer(b, false));
    // A new watch starts from now; a change and a change back count.
    probe->watchActiveWindow();
    EXPECT_EQ(answer(), Answer(b, false));
    activate(a);
    activate(b);
    EXPECT_EQ(answer(), Answer(b, true));
    probe->stopWatching();
}

// What a hotkey's window weighs its key press against: the user time of the window that holds
// the focus, where its program keeps it, and when the active window last changed, also for a
// change made while nobody read the probe's connection (the test never runs an event loop).
TEST_F(X11FocusProbeTest, ItTellsTheHoldersUserTimeAndWhenTheActiveWindowLastChanged) {
    ASSERT_TRUE(server.ok() && x.ok());
    const auto probe = platform::x11::createX11FocusProbe(server.display());
    test::xkeys::Keyboard clock(server.display());
    const auto serverNow = [&] { return clock.serverTime(); };
    const auto stamp = [&](xcb_window_t w, std::uint32_t time) {
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_USER_TIME"),
                            XCB_ATOM_CARDINAL, 32, 1, &time);
    };
    // `b` keeps its time on a window of its own, as Qt and GTK do.
    const xcb_window_t timeWindow = x.window(0, 600, 1, 1);
    const xcb_window_t a = x.window(0, 0, 300, 200);
    const xcb_window_t b = x.window(400, 0, 300, 200, nullptr, nullptr, [&](xcb_window_t w) {
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, w,
                            x.atom("_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &timeWindow);
        stamp(w, 99);
    });
    const auto answer = [&] { return probe->focus({}).value_or(platform::Focus{}); };
    ASSERT_TRUE(eventually([&] {
        activate(a);
        return answer().window == a;
    }));
    EXPECT_EQ(answer().userTime, 0u) << "a window that says nothing";
    stamp(a, 1234);
    focus(a);
    EXPECT_EQ(answer().userTime, 1234u);
    activate(b);
    EXPECT_EQ(answer().userTime, 0u) << "the window it names says nothing yet";
    stamp(timeWindow, 5678);
    focus(b);
    EXPECT_EQ(answer().userTime, 5678u);
    EXPECT_EQ(answer().activeChangedAt, 0u) << "nothing followed";

    probe->followActiveWindow();
    EXPECT_EQ(answer().activeChangedAt, 0u) << "no change since";
    // The server stamps two clients' requests a little out of their order (a millisecond, 5
    // times in 200; more, once in 200 beside the whole suite): a time a few milliseconds before
    // another's may still be the later one's. The steps it must tell apart are 20 ms apart.
    constexpr platform::ServerTime kSlack = 5;
    const auto atOrAfter = [](platform::ServerTime t, platform::ServerTime earlier) {
        return !platform::serverTimeAfter(earlier, t + kSlack);
    };
    const xcb_timestamp_t before = serverNow();
    activate(a);
    const xcb_timestamp_t changed = answer().activeChangedAt;
    const xcb_timestamp_t after = serverNow();
    EXPECT_TRUE(atOrAfter(changed, before) && atOrAfter(after, changed))
        << before << " " << changed << " " << after;

    // A launch's watch ends at its first change; the follow goes on through it and past it.
    probe->watchActiveWindow();
    activate(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const xcb_timestamp_t between = serverNow();
    activate(a);
    const platform::Focus watched = answer();
    EXPECT_TRUE(watched.activeChanged);
    EXPECT_TRUE(atOrAfter(watched.activeChangedAt, between))
        << watched.activeChangedAt << " before " << between;
    probe->stopWatching();
    const xcb_timestamp_t last = serverNow();
    activate(b);
    EXPECT_TRUE(atOrAfter(answer().activeChangedAt, last));

    probe->stopFollowing();
    EXPECT_EQ(answer().activeChangedAt, 0u);
}

TEST_F(X11FocusProbeTest, WithoutAnXServerNobodyCanTell) {
    const auto probe = platform::x11::createX11FocusProbe(":4095");
    probe->watchActiveWindow();
    probe->followActiveWindow();
    EXPECT_EQ(probe->holder({}), std::nullopt);
    probe->stopFollowing();
    probe->stopWatching();
}

}  // namespace
}  // namespace ovistra

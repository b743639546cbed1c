// Who holds the keyboard focus, read from a real X server: a window the caller names, another
// program's window, or nobody (no focus, the pointer's root, or a window manager that has no
// active window and parks the focus on a window of its own).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/x11/X11FocusProbe.h"
#include "platform_x11/PrivateXServer.h"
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

    // openbox, and two windows of the test's that it manages, `a` active. Empty when all came
    // up, else what did not.
    std::string manageTwoWindows() {
        if (!server.ok() || !x.ok()) {
            return "no X server";
        }
        wm = std::make_unique<test::WindowManager>(server.display());
        if (!wm->started() || !x.windowManagerReady()) {
            return "openbox did not start (scripts/install-deps.sh installs it)";
        }
        a = x.window(0, 0, 300, 200);
        b = x.window(400, 0, 300, 200);
        if (!eventually([&] { return x.managed(a) && x.managed(b); })) {
            return "openbox did not manage the windows";
        }
        return activate(a) ? "" : "openbox did not activate a window";
    }
    bool activate(xcb_window_t w) {
        desk.activate(w);
        return eventually([&] { return desk.active() == w; });
    }

    PrivateXServer server{"1920x1080x24"};
    test::OtherClient x{server.display()};
    test::Desk desk{x};
    std::unique_ptr<test::WindowManager> wm;
    xcb_window_t a = XCB_NONE;
    xcb_window_t b = XCB_NONE;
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
    ASSERT_EQ(manageTwoWindows(), "");
    const auto probe = platform::x11::createX11FocusProbe(server.display());
    EXPECT_EQ(probe->holder({a}), FocusHolder::ownWindow);
    EXPECT_EQ(probe->holder({b}), FocusHolder::anotherWindow);

    // A child of the focused window holds it for its program.
    const xcb_window_t child = xcb_generate_id(x.connection());
    xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, child, b, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(x.connection(), child);
    ASSERT_TRUE(activate(b));
    focus(child);
    EXPECT_EQ(probe->holder({a}), FocusHolder::anotherWindow);
    EXPECT_EQ(probe->holder({b}), FocusHolder::ownWindow);

    // With no window left the manager keeps the focus on a window of its own.
    x.destroy(a);
    x.destroy(b);
    ASSERT_TRUE(eventually([&] { return desk.windows("_NET_CLIENT_LIST").empty(); }));
    EXPECT_EQ(probe->holder({a, b}), FocusHolder::nobody);
}

// What a launch watches: whether the manager's active window has changed since the watch began,
// told with the answer, and which window holds the focus, so that two answers can be compared.
TEST_F(X11FocusProbeTest, AWatchSaysWhetherTheActiveWindowChangedSinceItBegan) {
    ASSERT_EQ(manageTwoWindows(), "");
    const auto probe = platform::x11::createX11FocusProbe(server.display());
    const auto changed = [&] {
        const auto f = probe->focus({});
        return f && f->activeChanged;
    };

    auto f = probe->focus({});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->holder, FocusHolder::anotherWindow);
    EXPECT_EQ(f->window, a);
    EXPECT_FALSE(f->activeChanged) << "nothing watched yet";

    probe->watchActiveWindow();
    f = probe->focus({});
    EXPECT_EQ(f->window, a);
    EXPECT_FALSE(f->activeChanged);
    ASSERT_TRUE(activate(b));
    ASSERT_TRUE(eventually(changed));
    EXPECT_EQ(probe->focus({})->window, b);
    // Once changed it stays so, though the focus goes back where it was.
    ASSERT_TRUE(activate(a));
    f = probe->focus({});
    EXPECT_EQ(f->window, a);
    EXPECT_TRUE(f->activeChanged);

    probe->stopWatching();
    EXPECT_FALSE(probe->focus({})->activeChanged);
    // A new watch starts from what is now; a change and a change back count.
    probe->watchActiveWindow();
    EXPECT_FALSE(probe->focus({})->activeChanged);
    ASSERT_TRUE(activate(b));
    ASSERT_TRUE(activate(a));
    ASSERT_TRUE(eventually(changed));
    EXPECT_EQ(probe->focus({})->window, a);
    probe->stopWatching();
}

TEST_F(X11FocusProbeTest, WithoutAnXServerNobodyCanTell) {
    const auto probe = platform::x11::createX11FocusProbe(":4095");
    probe->watchActiveWindow();
    EXPECT_EQ(probe->holder({}), std::nullopt);
    probe->stopWatching();
}

}  // namespace
}  // namespace ovistra

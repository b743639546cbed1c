// Who holds the keyboard focus, read from a real X server: a window the caller names, another
// program's window, or nobody (no focus, the pointer's root, or a window manager that has no
// active window and parks the focus on a window of its own).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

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

    const xcb_window_t a = x.window(0, 0, 300, 200);
    const xcb_window_t b = x.window(400, 0, 300, 200);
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

TEST_F(X11FocusProbeTest, WithoutAnXServerNobodyCanTell) {
    const auto probe = platform::x11::createX11FocusProbe(":4095");
    EXPECT_EQ(probe->holder({}), std::nullopt);
}

}  // namespace
}  // namespace ovistra

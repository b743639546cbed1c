// The X11 plugin's user time, given through Qt's native interface: the next window Qt maps
// carries it as its _NET_WM_USER_TIME, which a window manager compares with the user's last
// input elsewhere before it gives the window the focus.
#include "platform/qt/QtUserInputTime.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform_x11/XTestKeyboard.h"
#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

using namespace std::chrono_literals;

// A CARDINAL or WINDOW property of `w` read through a connection of the test's own.
std::optional<std::uint32_t> property(xcb_connection_t* c, xcb_window_t w, const char* name,
                                      xcb_atom_t type) {
    auto* a = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = a ? a->atom : XCB_NONE;
    std::free(a);
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, type, 0, 1), nullptr);
    std::optional<std::uint32_t> out;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4) {
        out = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    }
    std::free(r);
    return out;
}

// The user time the window manager reads for `w`: on the window Qt names in
// _NET_WM_USER_TIME_WINDOW where the manager supports one, else on `w` itself.
std::optional<std::uint32_t> userTimeOf(xcb_connection_t* c, xcb_window_t w) {
    const auto holder = property(c, w, "_NET_WM_USER_TIME_WINDOW", XCB_ATOM_WINDOW);
    return property(c, holder.value_or(w), "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL);
}

TEST(QtUserInputTime, TheNextWindowShownCarriesTheGivenTimeAndAnOlderOneIsIgnored) {
    const auto userTime = createQtUserInputTime();
    ASSERT_NE(userTime, nullptr) << "the tests run on Qt's X11 plugin";
    test::xkeys::Keyboard x;
    ASSERT_TRUE(x.ok());
    // A minute ahead of the server: after every event the toolkit has read or will read here.
    const ServerTime given = x.serverTime() + 60000;
    userTime->advanceTo(given);
    userTime->advanceTo(given - 30000);
    userTime->advanceTo(0);

    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto stamped = userTimeOf(c, static_cast<xcb_window_t>(window.winId()));
    xcb_disconnect(c);
    EXPECT_EQ(stamped, given);
}

}  // namespace
}  // namespace ovistra::platform

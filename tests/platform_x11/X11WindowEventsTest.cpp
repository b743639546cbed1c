#include "platform/x11/X11WindowEvents.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace ovistra::platform::x11 {
namespace {

// Only the window's own ConfigureNotify says the size it is shown at, a window manager's
// synthetic one as well; a child's (seen through SubstructureNotify) and other events do not.
TEST(X11WindowEvents, OnlyTheWindowsOwnConfigureNotifyGivesItsSize) {
    constexpr xcb_window_t kWindow = 0x1a00007;
    const auto configure = [](xcb_window_t window, bool synthetic) {
        xcb_configure_notify_event_t e{};
        e.response_type = XCB_CONFIGURE_NOTIFY | (synthetic ? 0x80 : 0);
        e.event = kWindow;
        e.window = window;
        e.width = 768;
        e.height = 974;
        return e;
    };
    struct Case {
        const char* name;
        xcb_configure_notify_event_t event;
        bool sized;
    };
    xcb_configure_notify_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = kWindow;
    const Case cases[] = {
        {"the window's own", configure(kWindow, false), true},
        {"sent by the window manager", configure(kWindow, true), true},
        {"a child's", configure(kWindow + 1, false), false},
        {"another event", expose, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = configuredSize(&c.event, kWindow);
        ASSERT_EQ(size.has_value(), c.sized);
        if (size) {
            EXPECT_EQ(size->width, 768);
            EXPECT_EQ(size->height, 974);
        }
    }
    EXPECT_FALSE(configuredSize(nullptr, kWindow));
}

}  // namespace
}  // namespace ovistra::platform::x11

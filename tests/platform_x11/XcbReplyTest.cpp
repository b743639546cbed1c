// The two headers that read replies in one file: each once had a reply type of its own, and a
// file that needed both did not compile.
#include "platform/x11/XcbReply.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/x11/RandrSnapshot.h"
#include "platform/x11/X11Monitors.h"

namespace ovistra::platform::x11 {
namespace {

// take() against the test's X server: a reply that arrives is handed over and leaves the read
// as it was; an X error (here: the geometry of a window that does not exist) gives null and marks
// the read as failed.
TEST(XcbReply, TakeHandsOverTheReplyOrMarksTheReadFailed) {
    std::string error;
    ConnectionPtr connection = connectToDisplay(&error);
    ASSERT_TRUE(connection) << error;
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = firstScreen(c)->root;

    bool failed = false;
    Reply<xcb_get_geometry_reply_t> geometry = take<xcb_get_geometry_reply_t>(
        c, xcb_get_geometry(c, root), xcb_get_geometry_reply, failed);
    ASSERT_TRUE(geometry);
    EXPECT_GT(geometry->width, 0);
    EXPECT_FALSE(failed);

    const xcb_window_t missing = xcb_generate_id(c);
    Reply<xcb_get_geometry_reply_t> none = take<xcb_get_geometry_reply_t>(
        c, xcb_get_geometry(c, missing), xcb_get_geometry_reply, failed);
    EXPECT_FALSE(none);
    EXPECT_TRUE(failed);

    // A failed read stays failed when a later one succeeds.
    Reply<xcb_get_geometry_reply_t> again = take<xcb_get_geometry_reply_t>(
        c, xcb_get_geometry(c, root), xcb_get_geometry_reply, failed);
    EXPECT_TRUE(again);
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace ovistra::platform::x11

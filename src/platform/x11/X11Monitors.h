#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

// One RandR 1.5 monitor. Its id is its first output's XID, or its name atom when it has no
// output (a monitor made with `xrandr --setmonitor ... none`, as under Xvfb).
struct X11Monitor {
    std::uint32_t id = 0;
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
    std::vector<xcb_randr_output_t> outputs;
};

// The active monitors of the connection's first screen, in the server's order; empty when
// RandR 1.5 is not available or the request fails.
std::vector<X11Monitor> queryMonitors(xcb_connection_t* connection, xcb_window_t root);

// The name of an atom ("" when the server does not know it).
std::string atomName(xcb_connection_t* connection, xcb_atom_t atom);

// An owned connection to the X server named by $DISPLAY.
struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Connects to the display; null (with the reason in `error`) when that fails.
ConnectionPtr connectToDisplay(std::string* error);
xcb_screen_t* firstScreen(xcb_connection_t* connection);

}  // namespace ovistra::platform::x11

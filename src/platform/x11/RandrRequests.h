#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/DisplayServices.h"
#include "platform/x11/RandrSnapshot.h"

namespace ovistra::platform::x11 {

// The requests that change the server's arrangement, one at a time, and the few reads they
// need, on the display services' connection and root window. Each waits for the server's answer;
// a failure comes back as false with the reason in `error` (which may be null). Grabbing the
// server around several of them is the caller's business.
class RandrRequests {
public:
    RandrRequests() = default;
    RandrRequests(xcb_connection_t* conn, xcb_window_t root);

    xcb_atom_t internAtom(const std::string& name);
    // The framebuffer's size; (0, 0) when it cannot be read.
    std::pair<std::int64_t, std::int64_t> framebufferSize();
    // The largest framebuffer the server allows.
    std::optional<std::pair<std::int64_t, std::int64_t>> sizeRange();
    // Waits for a checked request; false, with `what` and the X error in `error`, when it failed.
    bool check(xcb_void_cookie_t cookie, const std::string& what, std::string* error);
    // Moves a lit CRTC to another x, keeping its mode, rotation and outputs.
    bool moveCrtc(const Snapshot& s, xcb_randr_crtc_t crtc, std::int64_t x, std::string* error);
    // Keeps the screen's physical density as the server reported it at connection time.
    bool setFramebuffer(std::int64_t w, std::int64_t h, std::string* error);
    // Makes (or replaces) a client screen: a monitor without outputs. Checked: pass the cookie
    // to check().
    xcb_void_cookie_t setMonitor(xcb_atom_t name, std::int64_t x, std::int64_t y, std::int64_t w,
                                 std::int64_t h, std::int64_t mmW, std::int64_t mmH, bool primary);
    // Moves or (un)marks a client screen. The server refuses to replace a monitor that is or
    // becomes primary in place, so it is deleted and made again (inside the caller's grab).
    bool replaceMonitor(const MonitorState& m, const DisplayRect& r, bool primary,
                        std::string* error);

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

}  // namespace ovistra::platform::x11

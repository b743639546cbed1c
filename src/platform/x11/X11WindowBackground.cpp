#include "platform/x11/X11WindowBackground.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace ovistra::platform::x11 {

bool setWindowBackgroundPixel(std::uint64_t window, std::uint32_t rgb, const char* displayName) {
    // A connection of its own: the attribute belongs to the window on the server, whoever sets
    // it, and this runs once per native window.
    xcb_connection_t* c = xcb_connect(displayName, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return false;
    }
    const std::uint32_t pixel = rgb & 0xffffffu;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(
        c, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, &pixel);
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    xcb_disconnect(c);
    return ok;
}

}  // namespace ovistra::platform::x11

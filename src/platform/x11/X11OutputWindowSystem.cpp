/*
 * Gives a window a black background and puts it on all desktops, over a connection made on first
 * use and kept between calls. Each call replaces a missing or broken connection first, and its
 * result is the server's answer to the background change.
 */
#include "platform/x11/X11OutputWindowSystem.h"

#include <cstring>

#include "platform/x11/X11Monitors.h"

namespace ovistra::platform::x11 {
namespace {

class X11OutputWindowSystem final : public OutputWindowSystem {
public:
    bool prepareOutputWindow(std::uint64_t window, std::string* error) override {
        // A failed xcb connection never recovers, so it is replaced; when connecting fails, the
        // next call tries again.
        if (!connection_ || xcb_connection_has_error(connection_.get()) != 0) {
            connection_ = connectToDisplay(error);
            if (!connection_) {
                return false;
            }
        }
        xcb_connection_t* c = connection_.get();
        const auto w = static_cast<xcb_window_t>(window);
        const std::uint32_t black = firstScreen(c)->black_pixel;
        xcb_void_cookie_t painted =
            xcb_change_window_attributes_checked(c, w, XCB_CW_BACK_PIXEL, &black);
        // 0xFFFFFFFF: on every desktop (the EWMH value for "all").
        const std::uint32_t allDesktops = 0xFFFFFFFFu;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        // Waits for the server's answer: a window that no longer exists gives BadWindow, so the
        // message starts with "X error 3".
        Reply<xcb_generic_error_t> failed(xcb_request_check(c, painted));
        if (failed) {
            *error =
                "X error " + std::to_string(failed->error_code) + " preparing the output window";
            return false;
        }
        return true;
    }

private:
    static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        // The 0 makes the server create an unknown atom, so none comes back only when the request
        // fails.
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    ConnectionPtr connection_;
};

}  // namespace

std::unique_ptr<OutputWindowSystem> makeX11OutputWindowSystem() {
    return std::make_unique<X11OutputWindowSystem>();
}

}  // namespace ovistra::platform::x11

/*
 * Reads and moves the pointer in root window coordinates over one connection, opened in the
 * constructor and held until destruction. Position and buttons each come from a fresh query, and a
 * root of none marks a connection that could not be made.
 */
#include "platform/x11/X11Pointer.h"

#include <xcb/xcb.h>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

class X11Pointer final : public Pointer {
public:
    explicit X11Pointer(const char* displayName) {
        // xcb_connect never returns null: a failed connection is an object too, and the destructor
        // must still disconnect it.
        conn_ = xcb_connect(displayName, nullptr);
        if (xcb_connection_has_error(conn_) == 0) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        }
    }
    ~X11Pointer() override { xcb_disconnect(conn_); }

    std::optional<std::pair<std::int64_t, std::int64_t>> position() override {
        const auto r = query();
        if (!r) {
            return std::nullopt;
        }
        return std::pair<std::int64_t, std::int64_t>{r->root_x, r->root_y};
    }

    void warp(std::int64_t x, std::int64_t y) override {
        if (root_ == XCB_NONE) {
            return;
        }
        // No source window makes the move unconditional; the protocol carries coordinates as
        // signed 16-bit values.
        xcb_warp_pointer(conn_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y));
        // No reply is awaited, so without the flush the warp could stay in the output buffer.
        xcb_flush(conn_);
    }

    bool anyButtonPressed() override {
        const auto r = query();
        // The mask also holds modifier keys: Shift alone (1) gives false, Shift with button 1
        // (257) gives true.
        return r && (r->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                                XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5)) != 0;
    }

private:
    Reply<xcb_query_pointer_reply_t> query() {
        if (root_ == XCB_NONE) {
            return nullptr;
        }
        return Reply<xcb_query_pointer_reply_t>(
            xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

}  // namespace

std::unique_ptr<Pointer> createX11Pointer(const char* displayName) {
    return std::make_unique<X11Pointer>(displayName);
}

}  // namespace ovistra::platform::x11

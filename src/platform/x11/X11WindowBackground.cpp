#include "platform/x11/X11WindowBackground.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

// A connection of its own: the attribute belongs to the window on the server, whoever sets it.
// Each call waits for the server's answer, so what the caller asks of the window next (on Qt's
// connection) comes after.
struct Connection {
    explicit Connection(const char* displayName) : c(xcb_connect(displayName, nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return xcb_connection_has_error(c) == 0; }
    bool check(xcb_void_cookie_t cookie) const {
        xcb_generic_error_t* error = xcb_request_check(c, cookie);
        std::free(error);
        return error == nullptr;
    }
    xcb_connection_t* c;
};

}  // namespace

bool setWindowBackgroundPixel(std::uint64_t window, std::uint32_t rgb, const char* displayName) {
    const Connection conn(displayName);
    if (!conn.ok()) {
        return false;
    }
    const std::uint32_t pixel = rgb & 0xffffffu;
    return conn.check(xcb_change_window_attributes_checked(
        conn.c, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, &pixel));
}

bool setWindowBackgroundPicture(std::uint64_t window, BgraView picture, const char* displayName) {
    if (picture.data == nullptr || picture.width <= 0 || picture.height <= 0 ||
        picture.width > 0x7fff || picture.height > 0x7fff ||
        picture.bytesPerRow < 4 * picture.width) {
        return false;
    }
    const Connection conn(displayName);
    if (!conn.ok()) {
        return false;
    }
    xcb_connection_t* c = conn.c;
    const auto w = static_cast<xcb_window_t>(window);
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    // BGRA bytes are the server's Z-pixmap pixels only at depth 24 or 32 (32 bits a pixel).
    if (!geometry || (geometry->depth != 24 && geometry->depth != 32)) {
        return false;
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (!conn.check(xcb_create_pixmap_checked(c, geometry->depth, pixmap, w,
                                              static_cast<std::uint16_t>(picture.width),
                                              static_cast<std::uint16_t>(picture.height)))) {
        return false;
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Rows in bands that fit one request (without the big-requests extension).
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    const std::size_t room = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int band = std::max(1, static_cast<int>(room / rowBytes));
    std::unique_ptr<std::uint8_t[]> rows(
        new std::uint8_t[rowBytes * static_cast<std::size_t>(std::min(band, picture.height))]);
    for (int y = 0; y < picture.height; y += band) {
        const int n = std::min(band, picture.height - y);
        for (int i = 0; i < n; ++i) {
            std::copy_n(picture.data + static_cast<std::size_t>(y + i) * picture.bytesPerRow,
                        rowBytes, rows.get() + static_cast<std::size_t>(i) * rowBytes);
        }
        xcb_put_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(picture.width),
            static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, geometry->depth,
            static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(n)), rows.get());
    }
    xcb_free_gc(c, gc);
    const bool ok =
        conn.check(xcb_change_window_attributes_checked(c, w, XCB_CW_BACK_PIXMAP, &pixmap));
    // The window holds the pixmap for as long as it is its background.
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    return ok;
}

}  // namespace ovistra::platform::x11

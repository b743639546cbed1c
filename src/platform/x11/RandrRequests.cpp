/*
 * Sends single RandR requests over a borrowed connection and blocks until each is answered, except
 * for setMonitor(), which hands back a cookie for check(). Void requests are sent checked and go
 * through check(), which turns an X error into false and a message. Requests with a reply are
 * judged by that reply instead. The object keeps only the connection and the root window, so a
 * move or a replacement relies on the snapshot or monitor state the caller passes in.
 */
#include "platform/x11/RandrRequests.h"

#include <xcb/xcbext.h>

#include <cmath>
#include <cstdlib>

namespace ovistra::platform::x11 {

RandrRequests::RandrRequests(xcb_connection_t* conn, xcb_window_t root)
    : conn_(conn), root_(root) {}

// The zero after the connection is only_if_exists, so an atom the server does not know yet is
// created. XCB_NONE therefore means that the request failed, not that the name is new.
xcb_atom_t RandrRequests::internAtom(const std::string& name) {
    bool failed = false;
    auto reply = take<xcb_intern_atom_reply_t>(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        xcb_intern_atom_reply, failed);
    return reply ? reply->atom : XCB_NONE;
}

// The root window's geometry is the framebuffer size, and asking the server gives the present
// value, where the connection setup holds the one from connection time.
std::pair<std::int64_t, std::int64_t> RandrRequests::framebufferSize() {
    bool failed = false;
    auto geo = take<xcb_get_geometry_reply_t>(conn_, xcb_get_geometry(conn_, root_),
                                              xcb_get_geometry_reply, failed);
    return geo ? std::pair<std::int64_t, std::int64_t>(geo->width, geo->height)
               : std::pair<std::int64_t, std::int64_t>(0, 0);
}

std::optional<std::pair<std::int64_t, std::int64_t>> RandrRequests::sizeRange() {
    bool failed = false;
    auto r = take<xcb_randr_get_screen_size_range_reply_t>(
        conn_, xcb_randr_get_screen_size_range(conn_, root_), xcb_randr_get_screen_size_range_reply,
        failed);
    if (!r) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(r->max_width, r->max_height);
}

// The cookie must come from a checked request: an unchecked one would have its error delivered to
// the event queue, not here. xcb hands over ownership of the error, hence the free.
bool RandrRequests::check(xcb_void_cookie_t cookie, const std::string& what, std::string* error) {
    xcb_generic_error_t* e = xcb_request_check(conn_, cookie);
    if (e == nullptr) {
        return true;
    }
    if (error) *error = what + " (X error " + std::to_string(e->error_code) + ")";
    std::free(e);
    return false;
}

bool RandrRequests::moveCrtc(const Snapshot& s, xcb_randr_crtc_t crtc, std::int64_t x,
                             std::string* error) {
    // y, mode, rotation and outputs are sent back as the snapshot has them, because the request
    // replaces the whole CRTC configuration. A stale snapshot would thus undo newer changes.
    auto it = s.crtcs.find(crtc);
    if (it == s.crtcs.end()) {
        if (error) *error = "a CRTC went away";
        return false;
    }
    const auto& c = it->second;
    bool failed = false;
    auto reply = take<xcb_randr_set_crtc_config_reply_t>(
        conn_,
        xcb_randr_set_crtc_config(conn_, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME,
                                  static_cast<std::int16_t>(x), static_cast<std::int16_t>(c.rect.y),
                                  c.mode, c.rotation, static_cast<std::uint32_t>(c.outputs.size()),
                                  c.outputs.data()),
        xcb_randr_set_crtc_config_reply, failed);
    // RandR can answer without an X error and still refuse through the status, so both are tested.
    if (!reply || reply->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
        if (error) *error = "the X server refused to move a CRTC to x " + std::to_string(x);
        return false;
    }
    return true;
}

bool RandrRequests::setFramebuffer(std::int64_t w, std::int64_t h, std::string* error) {
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    // A screen set up as 1920 px and 508 mm wide gives about 0.2646 mm per pixel, so a 3840×1080
    // framebuffer is reported as 1016×286 mm. The horizontal density serves for both sides.
    const double mmPerPx =
        screen->width_in_pixels > 0
            ? static_cast<double>(screen->width_in_millimeters) / screen->width_in_pixels
            : 0.2646;  // 96 dpi
    return check(
        xcb_randr_set_screen_size_checked(conn_, root_, static_cast<std::uint16_t>(w),
                                          static_cast<std::uint16_t>(h),
                                          static_cast<std::uint32_t>(std::lround(w * mmPerPx)),
                                          static_cast<std::uint32_t>(std::lround(h * mmPerPx))),
        "the X server refused a " + std::to_string(w) + "\u00d7" + std::to_string(h) + " screen",
        error);
}

xcb_void_cookie_t RandrRequests::setMonitor(xcb_atom_t name, std::int64_t x, std::int64_t y,
                                            std::int64_t w, std::int64_t h, std::int64_t mmW,
                                            std::int64_t mmH, bool primary) {
    // A monitor info record with no outputs: the fixed part only.
    xcb_randr_monitor_info_t info{};
    info.name = name;
    info.primary = primary ? 1 : 0;
    info.automatic = 0;
    info.nOutput = 0;
    // The wire format has 16 bits for each of these: positions are signed, sizes unsigned. The
    // caller must keep them in range, as the casts would wrap silently.
    info.x = static_cast<std::int16_t>(x);
    info.y = static_cast<std::int16_t>(y);
    info.width = static_cast<std::uint16_t>(w);
    info.height = static_cast<std::uint16_t>(h);
    info.width_in_millimeters = static_cast<std::uint32_t>(mmW);
    info.height_in_millimeters = static_cast<std::uint32_t>(mmH);
    // Built here rather than with xcb_randr_set_monitor(): libxcb-randr 1.15 declares one
    // iovec more than it fills for that request, so it sends an uninitialised buffer after
    // the monitor (a request of random length that the server rejects, or that garbles the
    // connection for the requests after it).
    static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_randr_set_monitor_request_t header{};
    header.window = root_;
    // xcb_send_request() needs two spare iovecs in front of the ones it is given, for its own use.
    // The data therefore starts at parts + 2, and the request's count of 2 covers the header and
    // the info record. xcb also fills in the opcodes and the length in the header.
    struct iovec parts[4];
    parts[2].iov_base = &header;
    parts[2].iov_len = sizeof(header);
    parts[3].iov_base = &info;
    parts[3].iov_len = sizeof(info);
    return {xcb_send_request(conn_, XCB_REQUEST_CHECKED, parts + 2, &request)};
}

bool RandrRequests::replaceMonitor(const MonitorState& m, const DisplayRect& r, bool primary,
                                   std::string* error) {
    // The id serves as the monitor's name atom, which Snapshot::read() provides only for monitors
    // without outputs; for others the id is an output XID. The second request is sent only once
    // the deletion has succeeded, so a refusal there leaves the monitor deleted.
    return check(xcb_randr_delete_monitor_checked(conn_, root_, m.id),
                 "the X server refused to take " + m.name + " away", error) &&
           check(setMonitor(m.id, r.x, r.y, r.width, r.height, m.widthMillimeters,
                            m.heightMillimeters, primary),
                 "the X server refused " + m.name + " at " + std::to_string(r.x) + "," +
                     std::to_string(r.y) + (primary ? " as primary" : ""),
                 error);
}

}  // namespace ovistra::platform::x11

/*
 * Captures one monitor over a private X connection and reports each grab as a frame, unchanged,
 * skipped or lost. open() checks the pixel format and extensions, subscribes to geometry events,
 * sets up damage and cursor tracking where XFixes allows, and finally sizes the shared segment for
 * the monitor. From then on grab() drives everything: it drains queued events into monitorsDirty_
 * and damaged_, refreshes the geometry if needed, decides from damage and pointer whether
 * something changed, and only then asks the server to write pixels into shared memory.
 */
#include "platform/x11/X11CaptureSource.h"

#include <algorithm>
#include <cstring>

namespace ovistra::platform::x11 {

// Each early return destroys a half-built source, so the destructor has to cope with a null
// connection, null attachments and haveDamage_ still false.
std::unique_ptr<X11CaptureSource> X11CaptureSource::open(std::uint32_t displayID,
                                                         std::string* error) {
    std::unique_ptr<X11CaptureSource> s(new X11CaptureSource());
    s->connection_ = connectToDisplay(error);
    if (!s->connection_) {
        return nullptr;
    }
    xcb_connection_t* c = s->connection_.get();
    s->attachments_ = std::make_shared<ShmAttachments>(c);
    xcb_screen_t* screen = firstScreen(c);
    s->root_ = screen->root;
    s->displayID_ = displayID;

    // Grabs copy the root's ZPixmap as it is: only the usual 32-bit pixels are BGRA.
    bool bgra32 = false;
    // A root depth that the server lists no format for leaves bgra32 false and is refused as well.
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); it.rem > 0;
         xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) {
            bgra32 = it.data->bits_per_pixel == 32 && screen->root_depth >= 24;
        }
    }
    if (!bgra32) {
        *error = "unsupported screen pixel format";
        return nullptr;
    }

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!shm || !shm->present) {
        *error = "the X server has no MIT-SHM";
        return nullptr;
    }
    if (!randr || !randr->present) {
        *error = "the X server has no RandR";
        return nullptr;
    }
    // The server assigns extension event codes at run time, so readEvents() compares against this
    // base plus the event's offset.
    s->randrEventBase_ = randr->first_event;
    // NOLINTNEXTLINE(bugprone-unused-raii): the query only announces the version we speak.
    Reply<xcb_randr_query_version_reply_t>(xcb_randr_query_version_reply(
        c, xcb_randr_query_version(c, XCB_RANDR_MAJOR_VERSION, XCB_RANDR_MINOR_VERSION), nullptr));
    // CRTC and output changes both arrive as XCB_RANDR_NOTIFY, screen changes as an event of their
    // own; readEvents() treats them alike.
    xcb_randr_select_input(c, s->root_,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    // Monitors made or removed with RRSetMonitor/RRDeleteMonitor announce themselves only by a
    // ConfigureNotify of the root window.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, s->root_, XCB_CW_EVENT_MASK, &rootEvents);

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes wants the client's version before its other requests. Version 2 brought the
        // region objects the damage test needs, so with an older one both cursor and damage stay
        // off and each grab counts as changed.
        Reply<xcb_xfixes_query_version_reply_t> v(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        s->haveCursor_ = v && v->major_version >= 2;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
        if (s->haveCursor_ && damage && damage->present) {
            // NOLINTNEXTLINE(bugprone-unused-raii): the query only announces the version we speak.
            Reply<xcb_damage_query_version_reply_t>(
                xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
            s->damageEventBase_ = damage->first_event;
            s->damage_ = xcb_generate_id(c);
            // At this level the server sends one event when the damage goes from empty to
            // non-empty, then stays silent until the damage is subtracted, which
            // damageTouchesRect() does.
            xcb_damage_create(c, s->damage_, s->root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            s->region_ = xcb_generate_id(c);
            // Created empty and reused: each damage subtraction overwrites it.
            xcb_xfixes_create_region(c, s->region_, 0, nullptr);
            s->haveDamage_ = true;
        }
    }

    if (!s->refreshMonitor(error)) {
        return nullptr;
    }
    return s;
}

X11CaptureSource::~X11CaptureSource() {
    xcb_connection_t* c = connection_.get();
    if (c && xcb_connection_has_error(c) == 0 && haveDamage_) {
        xcb_damage_destroy(c, damage_);
        xcb_xfixes_destroy_region(c, region_);
    }
    // Released before close(), because a segment can detach from the server only while the
    // attachments are open.
    shm_.release();
    // Frame memory still held elsewhere stays mapped; the server lets go of it with the
    // connection.
    if (attachments_) {
        attachments_->close();
    }
}

std::unique_ptr<FrameMemory> X11CaptureSource::allocateFrameMemory(std::size_t bytes) {
    auto segment = std::make_unique<ShmSegment>();
    std::string error;
    if (bytes == 0 || !segment->create(attachments_, bytes, &error)) {
        return nullptr;  // heap memory and a copy still work
    }
    return segment;
}

// Looks the display up again by id and makes sure shm_ can hold its whole picture at 4 bytes a
// pixel: 1920 by 1080 needs 8,294,400 bytes. monitorsDirty_ is cleared only on success, so after a
// failure the next refresh is still due.
bool X11CaptureSource::refreshMonitor(std::string* error) {
    const auto monitors = queryMonitors(connection_.get(), root_);
    const auto it = std::find_if(monitors.begin(), monitors.end(),
                                 [&](const X11Monitor& m) { return m.id == displayID_; });
    if (it == monitors.end()) {
        *error = "display disconnected";
        return false;
    }
    monitor_ = *it;
    const std::size_t bytes = static_cast<std::size_t>(monitor_.width) * monitor_.height * 4;
    if (bytes == 0) {
        *error = "display has no area";
        return false;
    }
    // The segment is replaced only when it is too small; a monitor that shrank keeps using the
    // larger one.
    if (shm_.size() < bytes && !shm_.create(attachments_, bytes, error)) {
        return false;
    }
    monitorsDirty_ = false;
    damaged_ = true;
    return true;
}

// Empties the queue without blocking. Events only raise flags, so a burst of them costs grab() at
// most one refresh and one damage query.
void X11CaptureSource::readEvents() {
    xcb_connection_t* c = connection_.get();
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
        Reply<xcb_generic_event_t> event(raw);
        // The top bit marks an event another client sent with SendEvent; masking it off leaves the
        // plain event code.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY ||
            type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
            type == randrEventBase_ + XCB_RANDR_NOTIFY) {
            monitorsDirty_ = true;
        } else if (haveDamage_ && type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
            damaged_ = true;
        }
    }
}

bool X11CaptureSource::damageTouchesRect() {
    xcb_connection_t* c = connection_.get();
    // Takes the damage collected so far (so changes during the grab below count for the next
    // frame) and tests it against this monitor only: other monitors' changes leave it idle.
    xcb_damage_subtract(c, damage_, XCB_NONE, region_);
    Reply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
    // The damage has already been subtracted, so without the answer a change could go unnoticed; a
    // needless grab is the cheaper mistake.
    if (!reply) {
        return true;
    }
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int n = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    for (int i = 0; i < n; ++i) {
        const xcb_rectangle_t& r = rects[i];
        // Edges that merely meet do not count: for a monitor at x 1920, a rectangle at x 1900 that
        // is 20 wide ends at 1920, and 1920 > 1920 is false.
        if (r.x < monitor_.x + monitor_.width && r.x + r.width > monitor_.x &&
            r.y < monitor_.y + monitor_.height && r.y + r.height > monitor_.y) {
            return true;
        }
    }
    return false;
}

// Adds the pointer image to the result and raises `changed` when the pointer differs from what the
// previous call saw. It never lowers the flag, so a change found by the damage test stands.
void X11CaptureSource::readCursor(GrabResult& result, bool& changed) {
    xcb_connection_t* c = connection_.get();
    Reply<xcb_xfixes_get_cursor_image_reply_t> image(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    bool shown = false;
    int x = 0;
    int y = 0;
    if (image) {
        // The image's top-left corner relative to the monitor, negative when it hangs over the
        // left or top edge. A pointer at x 2000 with its hot spot at 4, on a monitor at x 1920,
        // gives 76.
        x = image->x - image->xhot - monitor_.x;
        y = image->y - image->yhot - monitor_.y;
        shown = image->width > 0 && image->height > 0 && x < monitor_.width &&
                y < monitor_.height && x + image->width > 0 && y + image->height > 0;
    }
    // A pointer that stays off this monitor is no change however it moves, but entering or leaving
    // the monitor is one.
    if (shown != cursorShown_ ||
        (shown && (x != cursorX_ || y != cursorY_ || image->cursor_serial != cursorSerial_))) {
        changed = true;
    }
    cursorShown_ = shown;
    if (!shown) {
        return;
    }
    cursorX_ = x;
    cursorY_ = y;
    cursorSerial_ = image->cursor_serial;
    CaptureCursor cursor;
    cursor.x = x;
    cursor.y = y;
    cursor.width = image->width;
    cursor.height = image->height;
    cursor.serial = image->cursor_serial;
    const std::uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    cursor.argb.assign(px, px + static_cast<std::size_t>(image->width) * image->height);
    result.cursor = std::move(cursor);
}

GrabResult X11CaptureSource::grab(const GrabTarget& target) {
    GrabResult result;
    xcb_connection_t* c = connection_.get();
    if (xcb_connection_has_error(c) != 0) {
        result.kind = GrabResult::Kind::lost;
        result.error = "X connection failed";
        return result;
    }
    readEvents();
    if (monitorsDirty_) {
        std::string error;
        if (!refreshMonitor(&error)) {
            result.kind = GrabResult::Kind::lost;
            // A connection that breaks during the refresh can look like a missing monitor, so it
            // is checked again before the reason is chosen.
            result.error = xcb_connection_has_error(c) != 0 ? "X connection failed" : error;
            return result;
        }
    }

    // first_ forces a frame until one has been delivered. Without damage tracking there is no way
    // to rule a change out.
    bool changed = first_ || !haveDamage_;
    if (haveDamage_ && damaged_) {
        damaged_ = false;
        // The call comes first so that it runs even when `changed` is already true.
        // Short-circuited away, the damage would stay unsubtracted with damaged_ cleared, and the
        // server would send no further event for it.
        changed = damageTouchesRect() || changed;
    }
    if (haveCursor_) {
        readCursor(result, changed);
    }
    if (!changed) {
        result.kind = GrabResult::Kind::unchanged;
        return result;
    }

    // A target of the monitor's size that is one of this connection's segments gets the pixels
    // directly; anything else is grabbed into the source's own segment.
    auto* into = dynamic_cast<ShmSegment*>(target.memory);
    const std::size_t bytes = static_cast<std::size_t>(monitor_.width) * monitor_.height * 4;
    // The width must match exactly because the server writes rows packed at the monitor's width.
    // Null memory, or memory that is no ShmSegment, has already failed the cast.
    if (!into || !into->attachedThrough(*attachments_) || target.width != monitor_.width ||
        target.height != monitor_.height || into->size() < bytes) {
        into = &shm_;
    }

    Reply<xcb_generic_error_t> error;
    xcb_generic_error_t* rawError = nullptr;
    Reply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(
            c, root_, static_cast<std::int16_t>(monitor_.x), static_cast<std::int16_t>(monitor_.y),
            static_cast<std::uint16_t>(monitor_.width), static_cast<std::uint16_t>(monitor_.height),
            ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, into->seg(), 0),
        &rawError));
    // xcb allocates the error, so it is adopted here to be freed; whether the grab worked is read
    // from the reply alone.
    error.reset(rawError);
    if (!image) {
        if (xcb_connection_has_error(c) != 0) {
            result.kind = GrabResult::Kind::lost;
            result.error = "X connection failed";
        } else {
            // Typically a monitor that reaches past the framebuffer while the screen is being
            // resized; the next RandR event brings the new geometry.
            result.kind = GrabResult::Kind::skipped;
            damaged_ = true;
        }
        return result;
    }
    first_ = false;
    result.kind = GrabResult::Kind::frame;
    // Points into the shared segment, not at a copy: pixels in shm_ last until the next grab that
    // lands there.
    result.data = into->data();
    result.intoTarget = into != &shm_;
    result.width = monitor_.width;
    result.height = monitor_.height;
    result.bytesPerRow = monitor_.width * 4;
    return result;
}

}  // namespace ovistra::platform::x11

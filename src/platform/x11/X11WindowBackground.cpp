#include "platform/x11/X11WindowBackground.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/ShmSegment.h"
#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

// A PutImage's own bytes before its pixels, with the length word BIG-REQUESTS adds.
constexpr std::size_t kPutImageHeader = 28;

class X11WindowBackground final : public WindowBackground {
public:
    X11WindowBackground(const char* displayName, PictureTransfer transfer) : transfer_(transfer) {
        if (displayName != nullptr) {
            displayName_ = displayName;
        }
    }
    ~X11WindowBackground() override { disconnect(); }
    X11WindowBackground(const X11WindowBackground&) = delete;
    X11WindowBackground& operator=(const X11WindowBackground&) = delete;

    bool setPixel(std::uint64_t window, std::uint32_t rgb) override {
        return onConnection([&](xcb_connection_t* c) {
            const std::uint32_t pixel = rgb & 0xffffffu;
            return settle(c, xcb_change_window_attributes_checked(
                                 c, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, &pixel));
        });
    }

    bool setPicture(std::uint64_t window, BgraView picture) override {
        if (picture.data == nullptr || picture.width <= 0 || picture.height <= 0 ||
            picture.width > 0x7fff || picture.height > 0x7fff ||
            picture.bytesPerRow < 4 * picture.width) {
            return false;
        }
        return onConnection([&](xcb_connection_t* c) {
            return upload(c, static_cast<xcb_window_t>(window), picture);
        });
    }

private:
    // Runs `call` on the kept connection, made first when there is none or it has broken. When
    // the connection breaks during the call (the server it had went away since the last call:
    // the first request on the dead socket is what tells), once more on a fresh one.
    template <typename Call>
    bool onConnection(Call call) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connect()) {
                return false;
            }
            const bool ok = call(c_);
            if (xcb_connection_has_error(c_) == 0) {
                return ok;
            }
        }
        return false;
    }

    bool connect() {
        if (c_ != nullptr && xcb_connection_has_error(c_) == 0) {
            return true;
        }
        disconnect();
        c_ = xcb_connect(displayName_ ? displayName_->c_str() : nullptr, nullptr);
        attachments_ = std::make_shared<ShmAttachments>(c_);
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c_, &xcb_shm_id);
        shared_ = transfer_.sharedMemory && shm != nullptr && shm->present != 0;
        return xcb_connection_has_error(c_) == 0;
    }

    void disconnect() {
        shm_.release();
        if (attachments_) {
            attachments_->close();
        }
        if (c_ != nullptr) {
            xcb_disconnect(c_);
        }
        c_ = nullptr;
    }

    // Waits for the server's answer to `cookie`, a call's last request. By then the errors of the
    // call's unchecked requests have come in: they are taken off the queue (on a kept connection
    // nothing else would), each one a failure.
    static bool settle(xcb_connection_t* c, xcb_void_cookie_t cookie) {
        xcb_generic_error_t* error = xcb_request_check(c, cookie);
        bool ok = error == nullptr;
        std::free(error);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            ok = ok && event->response_type != 0;
            std::free(event);
        }
        return ok;
    }

    bool upload(xcb_connection_t* c, xcb_window_t w, BgraView picture) {
        // Its error taken here, so it never reaches the next call's queue.
        bool gone = false;
        const auto geometry =
            take<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, w), xcb_get_geometry_reply, gone);
        // BGRA bytes are the server's Z-pixmap pixels only at depth 24 or 32 (32 bits a pixel).
        if (!geometry || (geometry->depth != 24 && geometry->depth != 32)) {
            return false;
        }
        const std::uint8_t depth = geometry->depth;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, pixmap, w, static_cast<std::uint16_t>(picture.width),
                          static_cast<std::uint16_t>(picture.height));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        if (!putShared(c, pixmap, gc, depth, picture)) {
            putBands(c, pixmap, gc, depth, picture);
        }
        xcb_free_gc(c, gc);
        const bool ok =
            settle(c, xcb_change_window_attributes_checked(c, w, XCB_CW_BACK_PIXMAP, &pixmap));
        // The window holds the pixmap for as long as it is its background.
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
        return ok;
    }

    // Over the socket a picture is slow however it is cut: the server takes no more of it at a
    // time than the socket buffer holds (about 200 KB) and serves its other clients between
    // reads. With another client reading the screen back (bench/WindowBackgroundBench.cpp), a
    // 1580x851 picture took a median 36-40 ms as one PutImage and 8-106 ms in bands over two runs
    // (1 MiB the steadiest, 14-24 ms); through the segment 3.2 ms in both (6.7 ms at 2x).
    bool putShared(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, std::uint8_t depth,
                   BgraView picture) {
        const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
        const std::size_t bytes = rowBytes * static_cast<std::size_t>(picture.height);
        if (!shared_) {
            return false;
        }
        // A new segment costs its pages' first touch on both sides: the first 1x picture took
        // 60 ms (48-84 ms in the panel's transitions), against 1-3 ms for each later one. The
        // panel's height moves by a few rows between pictures, so a segment has room to spare.
        std::string error;
        if (shm_.size() < bytes && !shm_.create(attachments_, bytes + bytes / 4, &error)) {
            shared_ = false;
            return false;
        }
        for (int y = 0; y < picture.height; ++y) {
            std::copy_n(picture.data + static_cast<std::size_t>(y) * picture.bytesPerRow, rowBytes,
                        shm_.data() + static_cast<std::size_t>(y) * rowBytes);
        }
        // The call waits for the server's answer to a later request, so the segment is free for
        // the next picture when it returns.
        xcb_shm_put_image(c, pixmap, gc, static_cast<std::uint16_t>(picture.width),
                          static_cast<std::uint16_t>(picture.height), 0, 0,
                          static_cast<std::uint16_t>(picture.width),
                          static_cast<std::uint16_t>(picture.height), 0, 0, depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_.seg(), 0);
        return true;
    }

    void putBands(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, std::uint8_t depth,
                  BgraView picture) const {
        const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
        const std::size_t room = std::min(
            transfer_.bandBytes,
            static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - kPutImageHeader);
        const int band = static_cast<int>(
            std::clamp<std::size_t>(room / rowBytes, 1, static_cast<std::size_t>(picture.height)));
        // Rows that lie apart in the caller's picture are gathered band by band.
        const bool gather = static_cast<std::size_t>(picture.bytesPerRow) != rowBytes;
        std::vector<std::uint8_t> rows(gather ? rowBytes * static_cast<std::size_t>(band) : 0);
        for (int y = 0; y < picture.height; y += band) {
            const int n = std::min(band, picture.height - y);
            const std::uint8_t* first =
                picture.data +
                static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.bytesPerRow);
            if (gather) {
                for (int i = 0; i < n; ++i) {
                    std::copy_n(first + static_cast<std::size_t>(i) * picture.bytesPerRow, rowBytes,
                                rows.data() + static_cast<std::size_t>(i) * rowBytes);
                }
                first = rows.data();
            }
            xcb_put_image(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(picture.width),
                static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, depth,
                static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(n)), first);
        }
    }

    std::optional<std::string> displayName_;
    PictureTransfer transfer_;
    xcb_connection_t* c_ = nullptr;
    // The connection's own, for the segment: closed before the connection goes.
    std::shared_ptr<ShmAttachments> attachments_;
    ShmSegment shm_;
    // The connection can take pictures through the segment (until the server refuses one).
    bool shared_ = false;
};

}  // namespace

std::unique_ptr<WindowBackground> createX11WindowBackground(const char* displayName,
                                                            PictureTransfer transfer) {
    return std::make_unique<X11WindowBackground>(displayName, transfer);
}

}  // namespace ovistra::platform::x11

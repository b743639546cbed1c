// A window's background on the real X server: what the server shows in the part a window gains
// when it grows, before (and without) any client painting it.
#include "platform/x11/X11WindowBackground.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {
namespace {

// A picture whose every pixel says where it is: red and green the column and row (mod 256),
// blue which 256-pixel block.
std::uint32_t pixelAt(int x, int y) {
    const auto r = static_cast<std::uint32_t>(x % 256);
    const auto g = static_cast<std::uint32_t>(y % 256);
    const auto b = static_cast<std::uint32_t>((x / 256) * 60 + (y / 256) * 30);
    return (r << 16) | (g << 8) | b;
}

// A bare override-redirect window no client ever paints.
struct BareWindow {
    BareWindow() : c(xcb_connect(nullptr, nullptr)) {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        // Keeps its pixels where they are when it grows, as Qt's windows do.
        const std::uint32_t values[] = {0x000000, XCB_GRAVITY_NORTH_WEST, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, window);
        sync();
    }
    ~BareWindow() { xcb_disconnect(c); }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    void resize(int w, int h) {
        const std::uint32_t size[] = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        sync();
    }
    std::uint32_t pixel(int x, int y) {
        const Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr));
        if (!r || xcb_get_image_data_length(r.get()) < 4) {
            return 0xff000000u;
        }
        const std::uint8_t* d = xcb_get_image_data(r.get());
        return (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[1]) << 8) |
               d[0];
    }
    xcb_connection_t* c;
    xcb_window_t window = 0;
};

// Points spread over the picture, in the part the window had and in the part it gained; then a
// pixel background again for what it gains next.
TEST(X11WindowBackground, AGrownWindowShowsThePictureInItsNewPartsThenThePixelAgain) {
    BareWindow w;
    ASSERT_EQ(xcb_connection_has_error(w.c), 0);
    constexpr int kW = 700, kH = 500;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const std::uint32_t p = pixelAt(x, y);
            std::uint8_t* d = &bytes[(static_cast<std::size_t>(y) * kW + x) * 4];
            d[0] = p & 0xff;
            d[1] = (p >> 8) & 0xff;
            d[2] = (p >> 16) & 0xff;
            d[3] = 0xff;
        }
    }
    ASSERT_TRUE(setWindowBackgroundPicture(w.window, BgraView{bytes.data(), kW, kH, kW * 4}));
    w.resize(kW, kH);
    for (const auto& [x, y] : {std::pair{150, 10},
                               {650, 20},
                               {20, 300},
                               {399, 257},
                               {699, 499},
                               {500, 400},
                               {10, 499}}) {
        EXPECT_EQ(w.pixel(x, y), pixelAt(x, y)) << x << "," << y;
    }

    ASSERT_TRUE(setWindowBackgroundPixel(w.window, 0x102030));
    w.resize(kW + 40, kH + 30);
    EXPECT_EQ(w.pixel(kW + 20, 10), 0x102030u);
    EXPECT_EQ(w.pixel(10, kH + 20), 0x102030u);
    // What the picture had put there stays until something paints it.
    EXPECT_EQ(w.pixel(650, 20), pixelAt(650, 20));
}

TEST(X11WindowBackground, APictureForNoWindowOrWithoutPixelsIsRefused) {
    std::vector<std::uint8_t> bytes(16 * 16 * 4, 0xff);
    EXPECT_FALSE(setWindowBackgroundPicture(0x7fffff0, BgraView{bytes.data(), 16, 16, 64}));
    BareWindow w;
    EXPECT_FALSE(setWindowBackgroundPicture(w.window, BgraView{nullptr, 16, 16, 64}));
    EXPECT_FALSE(setWindowBackgroundPicture(w.window, BgraView{bytes.data(), 16, 16, 32}));
}

}  // namespace
}  // namespace ovistra::platform::x11

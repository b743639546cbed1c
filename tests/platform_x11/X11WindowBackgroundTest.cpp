// A window's background on the real X server: what the server shows in the part a window gains
// when it grows, before (and without) any client painting it.
#include "platform/x11/X11WindowBackground.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "PrivateXServer.h"
#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {
namespace {

// A picture whose every pixel says where it is (up to 4095x4095): red the row's low byte, blue
// the column's, green their high nibbles. A band put at the wrong row or column, or a row taken
// from the wrong place in the caller's picture, shows.
std::uint32_t pixelAt(int x, int y) {
    const auto r = static_cast<std::uint32_t>(y & 0xff);
    const auto g = static_cast<std::uint32_t>(((y >> 8) << 4) | (x >> 8));
    const auto b = static_cast<std::uint32_t>(x & 0xff);
    return (r << 16) | (g << 8) | b;
}

// That picture in BGRA rows of `bytesPerRow` bytes (the bytes past a row's pixels are junk).
std::vector<std::uint8_t> picture(int width, int height, int bytesPerRow) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bytesPerRow) * height, 0x5a);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixelAt(x, y);
            std::uint8_t* d = &bytes[static_cast<std::size_t>(y) * bytesPerRow + x * 4];
            d[0] = p & 0xff;
            d[1] = (p >> 8) & 0xff;
            d[2] = (p >> 16) & 0xff;
            d[3] = 0xff;
        }
    }
    return bytes;
}

// A bare override-redirect window no client ever paints.
struct BareWindow {
    explicit BareWindow(const char* display = nullptr, int width = 100, int height = 80)
        : c(xcb_connect(display, nullptr)) {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        // Keeps its pixels where they are when it grows, as Qt's windows do.
        const std::uint32_t values[] = {0x000000, XCB_GRAVITY_NORTH_WEST, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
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
    // What the window shows in `height` rows from `y`, 0xRRGGBB a pixel; empty when unreadable.
    std::vector<std::uint32_t> rows(int y, int width, int height) {
        const Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          ~0u),
            nullptr));
        const std::size_t n = static_cast<std::size_t>(width) * height;
        if (!r || static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < n * 4) {
            return {};
        }
        const std::uint8_t* d = xcb_get_image_data(r.get());
        std::vector<std::uint32_t> out(n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = (static_cast<std::uint32_t>(d[i * 4 + 2]) << 16) |
                     (static_cast<std::uint32_t>(d[i * 4 + 1]) << 8) | d[i * 4];
        }
        return out;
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
    const auto background = createX11WindowBackground();
    constexpr int kW = 700, kH = 500;
    const std::vector<std::uint8_t> bytes = picture(kW, kH, kW * 4);
    ASSERT_TRUE(background->setPicture(w.window, BgraView{bytes.data(), kW, kH, kW * 4}));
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

    ASSERT_TRUE(background->setPixel(w.window, 0x102030));
    w.resize(kW + 40, kH + 30);
    EXPECT_EQ(w.pixel(kW + 20, 10), 0x102030u);
    EXPECT_EQ(w.pixel(10, kH + 20), 0x102030u);
    // What the picture had put there stays until something paints it.
    EXPECT_EQ(w.pixel(650, 20), pixelAt(650, 20));
}

TEST(X11WindowBackground, APictureForNoWindowOrWithoutPixelsIsRefused) {
    std::vector<std::uint8_t> bytes(16 * 16 * 4, 0xff);
    const auto background = createX11WindowBackground();
    EXPECT_FALSE(background->setPicture(0x7fffff0, BgraView{bytes.data(), 16, 16, 64}));
    BareWindow w;
    EXPECT_FALSE(background->setPicture(w.window, BgraView{nullptr, 16, 16, 64}));
    EXPECT_FALSE(background->setPicture(w.window, BgraView{bytes.data(), 16, 16, 32}));
    // A refusal leaves nothing behind on the kept connection for the next call.
    EXPECT_TRUE(background->setPicture(w.window, BgraView{bytes.data(), 16, 16, 64}));
    EXPECT_TRUE(background->setPixel(w.window, 0x102030));
    EXPECT_FALSE(background->setPixel(0x7fffff0, 0x102030));
    EXPECT_TRUE(background->setPixel(w.window, 0x102030));
}

struct PictureCase {
    const char* name;
    int width;
    int height;
    // Bytes from one row's start to the next's in the caller's picture.
    int bytesPerRow;
    PictureTransfer transfer;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

// Over the socket in 256 KiB bands: 41 rows of the 1x picture, 20 of the 2x one.
constexpr PictureTransfer kBands{false, 256 * 1024};

class X11WindowBackgroundPictures : public testing::TestWithParam<PictureCase> {};

// After the window grows from 1x1 to the picture's size, every row of it shows its own row of the
// picture, whole, with no seam or offset at a band's edge. A small picture goes first, so the
// shared segment has to grow for the large one.
TEST_P(X11WindowBackgroundPictures, EveryRowOfTheGrownWindowShowsItsRowOfThePicture) {
    const PictureCase& p = GetParam();
    // Room for the 2x panel's picture on screen, where the server reads a window back.
    PrivateXServer server("3840x2160x24");
    ASSERT_TRUE(server.ok());
    BareWindow w(server.display(), 1, 1);
    ASSERT_EQ(xcb_connection_has_error(w.c), 0);
    const auto background = createX11WindowBackground(server.display(), p.transfer);
    const std::vector<std::uint8_t> small = picture(64, 48, 64 * 4);
    ASSERT_TRUE(background->setPicture(w.window, BgraView{small.data(), 64, 48, 64 * 4}));
    const std::vector<std::uint8_t> bytes = picture(p.width, p.height, p.bytesPerRow);
    ASSERT_TRUE(
        background->setPicture(w.window, BgraView{bytes.data(), p.width, p.height, p.bytesPerRow}));
    w.resize(p.width, p.height);

    std::vector<std::string> wrong;
    constexpr int kReadRows = 64;
    for (int y0 = 0; y0 < p.height; y0 += kReadRows) {
        const int n = std::min(kReadRows, p.height - y0);
        const std::vector<std::uint32_t> shown = w.rows(y0, p.width, n);
        ASSERT_FALSE(shown.empty()) << "rows " << y0 << "+" << n << " unreadable";
        for (int i = 0; i < n; ++i) {
            const int y = y0 + i;
            // The one pixel the window had keeps what it showed before it grew.
            for (int x = y == 0 ? 1 : 0; x < p.width; ++x) {
                const std::uint32_t got = shown[static_cast<std::size_t>(i) * p.width + x];
                if (got != pixelAt(x, y)) {
                    wrong.push_back("row " + std::to_string(y) + " from x " + std::to_string(x) +
                                    ": " + std::to_string(got));
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong rows, first " << wrong.front();
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, X11WindowBackgroundPictures,
    testing::Values(
        // The panel's picture at 1x and 2x, and rows that lie apart in the caller's picture:
        // through the shared segment, and in bands over the socket with a last band shorter
        // than the others.
        PictureCase{"Panel1x", 1580, 851, 1580 * 4, {}},
        PictureCase{"Panel2x", 3160, 1702, 3160 * 4, {}},
        PictureCase{"PaddedRows", 1581, 300, 1600 * 4, {}},
        PictureCase{"Panel1xInBands", 1580, 851, 1580 * 4, kBands},
        PictureCase{"Panel2xInBands", 3160, 1702, 3160 * 4, kBands},
        PictureCase{"PaddedRowsInBands", 1581, 300, 1600 * 4, kBands},
        // A band smaller than a row still carries one row.
        PictureCase{"RowByRow", 700, 120, 700 * 4, {false, 1}},
        // No band limit of its own: the server's maximum request length (16 MiB with
        // BIG-REQUESTS) still splits a 21 MB picture.
        PictureCase{
            "ServerLimit", 3160, 1702, 3160 * 4, {false, std::numeric_limits<std::size_t>::max()}}),
    [](const testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

// The server went away and a new one came up on the same display: the kept connection is broken,
// and the next background goes through a fresh one on the first try.
TEST(X11WindowBackground, ABrokenConnectionIsMadeAgain) {
    PrivateXServer server("640x480x24");
    ASSERT_TRUE(server.ok());
    const auto background = createX11WindowBackground(server.display());
    {
        BareWindow before(server.display());
        ASSERT_TRUE(background->setPixel(before.window, 0x203040));
    }
    ASSERT_TRUE(server.restart());
    BareWindow w(server.display());
    ASSERT_EQ(xcb_connection_has_error(w.c), 0);
    ASSERT_TRUE(background->setPixel(w.window, 0x405060));
    w.resize(200, 150);
    EXPECT_EQ(w.pixel(150, 100), 0x405060u);
}

}  // namespace
}  // namespace ovistra::platform::x11

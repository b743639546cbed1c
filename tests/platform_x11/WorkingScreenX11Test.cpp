/*
 * Runs VirtualScreen over the RandR services against a private Xvfb, so that the placement is seen
 * in what the server reports. A fake clock drives the coroutine ensure(): the tests advance it
 * until the task is done, then read the bounds back through the services. One test follows a
 * working screen from its making through the display list and a screen grab to its removal. The
 * others divide the server's screen into monitors with xrandr, once with space to spare and once
 * with none.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include "displays/DisplayManager.h"
#include "displays/VirtualScreen.h"
#include "fakes/FakeClock.h"
#include "platform/x11/RandrDisplayServices.h"
#include "platform_x11/PrivateXServer.h"

namespace ovistra {
namespace {

// Asks the server each time, because the size in the connection's setup data is the one from when
// it connected. Gives 0x0 when no reply comes.
std::pair<int, int> rootSize(xcb_connection_t* c, xcb_window_t root) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr);
    std::pair<int, int> out{g ? g->width : 0, g ? g->height : 0};
    std::free(g);
    return out;
}

// Turns a task's end into a flag that a plain loop can poll. `out` and `done` are references into
// the caller's frame, so they must live until the task has finished; `done` is set last, when the
// result is already in place.
QCoro::Task<> keep(QCoro::Task<std::optional<platform::DisplayId>> t,
                   std::optional<platform::DisplayId>& out, bool& done) {
    out = co_await std::move(t);
    done = true;
}

// The working screen's id once ensure() has finished in virtual time.
std::optional<platform::DisplayId> ensureNow(VirtualScreen& screen, fakes::FakeClock& clock,
                                             std::int64_t w, std::int64_t h) {
    std::optional<platform::DisplayId> id;
    bool done = false;
    auto task = keep(screen.ensure(w, h), id, done);
    // At most 50 steps of 100 ms, so 5 s of virtual time, and no real waiting.
    for (int i = 0; i < 50 && !done; ++i) clock.advance(std::chrono::milliseconds(100));
    // Does not end the test: the caller gets an empty id, the same as when ensure() fails, and has
    // to check it.
    EXPECT_TRUE(done);
    return id;
}

TEST(WorkingScreenX11, IsMadeOutsideEveryScreenListedAsOwnCapturedAndGoesAgain) {
    PrivateXServer server;
    ASSERT_TRUE(server.ok()) << "private Xvfb with RandR";
    fakes::FakeClock clock;
    auto services = platform::x11::createRandrDisplayServices(server.display());
    // Taken before the move below hands the services to the manager. The manager is declared
    // before the screen and so outlives it, which keeps this reference good for the screen's whole
    // life.
    auto& raw = *services;
    DisplayManager manager(std::move(services), clock, [](std::string_view) {});
    std::vector<std::string> lines;
    VirtualScreen screen(raw, clock, [&](std::string_view l) { lines.emplace_back(l); });

    std::optional<platform::DisplayId> id;
    bool done = false;
    auto task = keep(screen.ensure(1920, 1080), id, done);
    for (int i = 0; i < 50 && !done; ++i) clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(done);
    ASSERT_TRUE(id);

    xcb_connection_t* c = xcb_connect(server.display(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    auto* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The working screen stands to the right of the first one: 1920 + 1920 = 3840 columns, at the
    // same height.
    EXPECT_EQ(rootSize(c, s->root), (std::pair{3840, 1080})) << "the framebuffer grew";

    manager.refreshNow();
    const DisplayInfo* own = nullptr;
    for (const auto& d : manager.displays()) {
        if (d.isOwnVirtual) own = &d;
    }
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->name, "Ovistra Screen");
    EXPECT_EQ(own->persistentKey, "55792-1-0-Ovistra Screen");
    const auto bounds = raw.displayBounds(*id);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, (platform::DisplayRect{1920, 0, 1920, 1080}));

    // A second client's window on the working screen shows in a grab of its area.
    const xcb_window_t win = xcb_generate_id(c);
    // In the order of the mask's bits, as the protocol wants: the background pixel, then
    // override-redirect.
    const std::uint32_t values[] = {0xff0000u, 1u};
    // Covers x 2000 to 2400 and y 100 to 400, inside the working screen, which begins at x 1920;
    // the pixel read at 2100,200 lies within it.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 2000, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, win);
    xcb_clear_area(c, 0, win, 0, 0, 0, 0);
    // A round trip: once the answer is here, the server has handled the requests before it, and
    // the window is mapped and cleared.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    auto* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 2100, 200, 1, 1, ~0u), nullptr);
    ASSERT_NE(img, nullptr);
    const auto* px = xcb_get_image_data(img);
    EXPECT_EQ(px[2], 0xff);  // BGRX: red
    EXPECT_EQ(px[1], 0x00);
    std::free(img);

    EXPECT_TRUE(screen.remove());
    EXPECT_EQ(rootSize(c, s->root), (std::pair{1920, 1080})) << "the framebuffer shrank back";
    manager.refreshNow();
    for (const auto& d : manager.displays()) {
        EXPECT_FALSE(d.isOwnVirtual);
    }
    xcb_disconnect(c);
}

// An ordinary two-monitor desk under Xvfb: a 7680×2880 screen whose two monitors show 5760×1080
// of it. The screen cannot grow, and the space right of the monitors is too narrow for a
// 2560-wide working screen: it takes free space elsewhere, never a monitor's.
TEST(WorkingScreenX11, OnATwoMonitorDeskItTakesFreeSpaceTheMonitorsDoNotShow) {
    PrivateXServer server("7680x2880x24");
    ASSERT_TRUE(server.ok()) << "private Xvfb with RandR";
    // Left is tied to the output "screen" and Right to none, so the two monitors divide one screen
    // without a second output.
    ASSERT_TRUE(server.xrandr({"--setmonitor", "Left", "1920/508x1080/286+0+0", "screen"}));
    ASSERT_TRUE(server.xrandr({"--setmonitor", "Right", "3840/1016x1080/286+1920+0", "none"}));
    fakes::FakeClock clock;
    auto services = platform::x11::createRandrDisplayServices(server.display());
    std::vector<std::string> lines;
    VirtualScreen screen(*services, clock, [&](std::string_view l) { lines.emplace_back(l); });
    const platform::DisplayRect left{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080};
    // Rectangles that only touch do not overlap: a working screen at x 5760 is clear of the right
    // monitor, which ends there.
    auto overlaps = [](const platform::DisplayRect& a, const platform::DisplayRect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    // Nothing is removed between the sizes, so the second one is asked for while the first working
    // screen still stands.
    for (const auto& [w, h] : {std::pair{2560, 1440}, std::pair{1920, 1080}}) {
        const auto id = ensureNow(screen, clock, w, h);
        // The last log line tells why no screen was made; back() on an empty list would be
        // undefined.
        ASSERT_TRUE(id) << w << "×" << h << ": " << (lines.empty() ? "" : lines.back());
        const auto bounds = services->displayBounds(*id);
        ASSERT_TRUE(bounds);
        EXPECT_EQ(bounds->width, w);
        EXPECT_EQ(bounds->height, h);
        EXPECT_LE(bounds->x + bounds->width, 7680);
        EXPECT_LE(bounds->y + bounds->height, 2880);
        EXPECT_FALSE(overlaps(*bounds, left)) << bounds->x << "," << bounds->y;
        EXPECT_FALSE(overlaps(*bounds, right)) << bounds->x << "," << bounds->y;
    }
    EXPECT_TRUE(screen.remove());
}

// The screen cannot hold the working screen anywhere: the reason reaches the log.
TEST(WorkingScreenX11, NoRoomIsLoggedWithTheReason) {
    PrivateXServer server("1920x1080x24");
    ASSERT_TRUE(server.ok()) << "private Xvfb with RandR";
    // Two monitors 960 wide cover all 1920 columns, which leaves no area to take.
    ASSERT_TRUE(server.xrandr({"--setmonitor", "Left", "960/254x1080/286+0+0", "screen"}));
    ASSERT_TRUE(server.xrandr({"--setmonitor", "Right", "960/254x1080/286+960+0", "none"}));
    fakes::FakeClock clock;
    auto services = platform::x11::createRandrDisplayServices(server.display());
    std::vector<std::string> lines;
    VirtualScreen screen(*services, clock, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_FALSE(ensureNow(screen, clock, 1920, 1080));
    ASSERT_FALSE(lines.empty());
    // After the prefix comes the reason word for word as planWorkingScreen gives it in
    // NoRoomSaysWhy, so a change of that text has to be made in both tests.
    EXPECT_EQ(lines.back(),
              "virtual screen: 1920×1080 not made: no free 1920×1080 area on the 1920×1080 screen, "
              "and it cannot grow past 1920×1080");
}

}  // namespace
}  // namespace ovistra

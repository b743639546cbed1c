#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <xcb/xcb.h>

#include <cstdlib>

#include "displays/DisplayManager.h"
#include "displays/VirtualScreen.h"
#include "fakes/FakeClock.h"
#include "platform/x11/RandrDisplayServices.h"

namespace ovistra {
namespace {

// An X server of this test's own whose framebuffer can grow from one 1920x1080 CRTC to
// 3840x1080, as a real desktop's can: the shared test server's CRTC spans its whole framebuffer.
class PrivateXServer {
public:
    PrivateXServer() {
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "3840x1080x24", "-noreset",
                             "+extension", "RANDR", "-nolisten", "tcp"});
        if (!xvfb_.waitForReadyRead(10000)) {
            return;
        }
        display_ = ":" + QString::fromUtf8(xvfb_.readLine()).trimmed().toStdString();
        ok_ = xrandr({"--newmode", "1920x1080_test", "148.5", "1920", "2008", "2052", "2200",
                      "1080", "1084", "1089", "1125"}) &&
              xrandr({"--addmode", "screen", "1920x1080_test"}) &&
              xrandr({"--output", "screen", "--mode", "1920x1080_test", "--fb", "1920x1080"});
    }
    ~PrivateXServer() {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
    bool ok() const { return ok_; }
    const char* display() const { return display_.c_str(); }
    bool xrandr(const QStringList& args) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display_));
        p.setProcessEnvironment(env);
        p.start("xrandr", args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

private:
    QProcess xvfb_;
    std::string display_;
    bool ok_ = false;
};

std::pair<int, int> rootSize(xcb_connection_t* c, xcb_window_t root) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr);
    std::pair<int, int> out{g ? g->width : 0, g ? g->height : 0};
    std::free(g);
    return out;
}

QCoro::Task<> keep(QCoro::Task<std::optional<platform::DisplayId>> t,
                   std::optional<platform::DisplayId>& out, bool& done) {
    out = co_await std::move(t);
    done = true;
}

TEST(WorkingScreenX11, IsMadeOutsideEveryScreenListedAsOwnCapturedAndGoesAgain) {
    PrivateXServer server;
    ASSERT_TRUE(server.ok()) << "private Xvfb with RandR";
    fakes::FakeClock clock;
    auto services = platform::x11::createRandrDisplayServices(server.display());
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
    const std::uint32_t values[] = {0xff0000u, 1u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 2000, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, win);
    xcb_clear_area(c, 0, win, 0, 0, 0, 0);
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

}  // namespace
}  // namespace ovistra

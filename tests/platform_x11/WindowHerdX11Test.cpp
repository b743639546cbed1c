#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "displays/WindowHerd.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePointer.h"
#include "fakes/FakeWindowSystem.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/RandrDisplayServices.h"
#include "platform/x11/X11Pointer.h"
#include "platform_x11/PrivateXServer.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using platform::DisplayRect;

// Waits for something another process does (the window manager); not a timing test: the
// bound only keeps a broken setup from hanging the run.
template <typename Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

QCoro::Task<> keep(QCoro::Task<std::optional<platform::DisplayId>> t,
                   std::optional<platform::DisplayId>& out, bool& done) {
    out = co_await std::move(t);
    done = true;
}

// Another program: its own connection, windows with the EWMH properties it chooses.
class OtherClient {
public:
    explicit OtherClient(const char* display) : c_(xcb_connect(display, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    xcb_window_t window(int x, int y, int w, int h, const char* type = nullptr,
                        const char* state = nullptr) {
        const xcb_window_t win = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x3060c0u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen_->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        // A process id that is not the test's own: to the herd this is another application.
        const std::uint32_t pid = 424242;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        // Placed where the program asks, not where the manager would choose.
        std::uint32_t hints[18] = {};
        hints[0] = 1u | 2u;  // USPosition | USSize
        hints[1] = static_cast<std::uint32_t>(x);
        hints[2] = static_cast<std::uint32_t>(y);
        hints[3] = static_cast<std::uint32_t>(w);
        hints[4] = static_cast<std::uint32_t>(h);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        if (type) {
            const xcb_atom_t t = atom(type);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, &t);
        }
        if (state) {
            const xcb_atom_t s = atom(state);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_STATE"),
                                XCB_ATOM_ATOM, 32, 1, &s);
        }
        xcb_map_window(c_, win);
        xcb_flush(c_);
        return win;
    }

    void remap(xcb_window_t win) {
        xcb_unmap_window(c_, win);
        xcb_map_window(c_, win);
        xcb_flush(c_);
    }
    void destroy(xcb_window_t win) {
        xcb_destroy_window(c_, win);
        xcb_flush(c_);
    }

    bool managed(xcb_window_t win) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, screen_->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        bool found = false;
        if (r) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            found = std::find(ids, ids + n, win) != ids + n;
        }
        std::free(r);
        return found;
    }

    bool windowManagerRuns() {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, screen_->root, atom("_NET_SUPPORTING_WM_CHECK"),
                                 XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool runs = r && xcb_get_property_value_length(r) == 4;
        std::free(r);
        return runs;
    }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
};

class WindowManager {
public:
    explicit WindowManager(const char* display) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        // A home of its own: managers started at the same time by other test runs must not
        // share caches, logs or session files with this one.
        const auto home = QString::fromStdString(home_.path().string());
        env.insert("HOME", home);
        for (const char* var : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            env.insert(var, home + "/" + var);
        }
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start("openbox", {"--sm-disable"});
    }
    ~WindowManager() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    bool started() { return process_.waitForStarted(10000); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    test::TempDir home_;
    QProcess process_;
};

struct HerdX11Fixture : ::testing::Test {
    PrivateXServer server;
    fakes::FakeClock clock;
    std::unique_ptr<platform::DisplayServices> displays;
    std::unique_ptr<VirtualScreen> screen;
    DisplayRect working;

    void makeWorkingScreen() {
        displays = platform::x11::createRandrDisplayServices(server.display());
        screen = std::make_unique<VirtualScreen>(*displays, clock, [](std::string_view) {});
        std::optional<platform::DisplayId> id;
        bool done = false;
        auto task = keep(screen->ensure(1920, 1080), id, done);
        for (int i = 0; i < 50 && !done; ++i) clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(done && id);
        working = displays->displayBounds(*id).value_or(DisplayRect{});
        ASSERT_EQ(working, (DisplayRect{1920, 0, 1920, 1080}));
    }
};

TEST_F(HerdX11Fixture, AnotherProgramsWindowIsMovedOntoTheWorkingScreenThroughTheManager) {
    ASSERT_TRUE(server.ok()) << "private Xvfb with RandR";
    ASSERT_NO_FATAL_FAILURE(makeWorkingScreen());
    WindowManager wm(server.display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    OtherClient other(server.display());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(eventually([&] { return other.windowManagerRuns(); }));
    // The manager announces itself before its start-up is done, and a window mapped in that
    // gap can go unmanaged: a probe window, mapped again until managed, shows it is ready.
    const auto probe0 = other.window(1500, 900, 100, 80);
    int rounds = 0;
    ASSERT_TRUE(eventually([&] {
        if (++rounds % 25 == 0) other.remap(probe0);
        return other.managed(probe0);
    }));
    other.destroy(probe0);

    const auto work = other.window(100, 120, 400, 300);
    const auto tiny = other.window(600, 100, 50, 30);
    const auto dock = other.window(800, 100, 300, 60, "_NET_WM_WINDOW_TYPE_DOCK");
    const auto full = other.window(300, 500, 500, 400, nullptr, "_NET_WM_STATE_FULLSCREEN");
    for (auto w : {work, tiny, dock, full}) {
        ASSERT_TRUE(eventually([&] { return other.managed(w); }))
            << w << " openbox running: " << wm.running();
    }

    auto windows = platform::x11::createEwmhWindowSystem(server.display(), true);
    auto probe = platform::x11::createEwmhWindowSystem(server.display(), true);
    const auto before = probe->frame(work);
    ASSERT_TRUE(before);
    EXPECT_LT(before->x + before->width, 1920) << "starts on the real screen";

    fakes::FakeOwnWindows own;
    fakes::FakePointer pointer;
    std::vector<std::string> lines;
    std::mutex linesLock;
    WindowHerd herd(std::move(windows), own, pointer, [&](std::string_view l) {
        std::lock_guard g(linesLock);
        lines.emplace_back(l);
    });
    ASSERT_TRUE(herd.trusted());
    herd.setTarget(working, {});
    herd.sweep("start");
    herd.waitIdle();

    ASSERT_TRUE(eventually([&] {
        const auto f = probe->frame(work);
        return f && WindowHerd::inside(*f, working, 0);
    })) << "the manager moved the window onto the working screen";
    const auto after = probe->frame(work);
    EXPECT_EQ(after->width, before->width);
    EXPECT_EQ(after->height, before->height);
    // Its offset from the screen it was on is kept.
    EXPECT_EQ(after->x - working.x, before->x);
    EXPECT_EQ(after->y - working.y, before->y);

    const auto tinyFrame = probe->frame(tiny);
    const auto dockFrame = probe->frame(dock);
    ASSERT_TRUE(tinyFrame && dockFrame);
    EXPECT_LT(tinyFrame->x, 1920) << "too small to be a work window";
    EXPECT_LT(dockFrame->x, 1920) << "a dock is not a work window";

    std::lock_guard g(linesLock);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "window herd (start): moved 1 window(s) onto the working screen"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "window herd: window " + std::to_string(full) +
                            " (pid 424242) is fullscreen on another screen \u2014 cannot be moved"),
              lines.end());
}

TEST_F(HerdX11Fixture, TheFenceKeepsThePointerOnAReachableScreenAndLetsGoOfAnUnreachableOne) {
    ASSERT_TRUE(server.ok()) << "private Xvfb with RandR";
    ASSERT_NO_FATAL_FAILURE(makeWorkingScreen());
    auto pointer = platform::x11::createX11Pointer(server.display());
    std::vector<std::string> lines;
    MouseFence fence(*pointer, clock, [&](std::string_view l) { lines.emplace_back(l); });

    // Inside the lit CRTC the fence holds the pointer to the rectangle.
    pointer->warp(1500, 900);
    fence.engage({100, 100, 800, 600});
    clock.advance(MouseFence::kInterval);
    EXPECT_EQ(pointer->position(), (std::pair<std::int64_t, std::int64_t>{899, 699}));
    clock.advance(MouseFence::kInterval);
    EXPECT_TRUE(fence.engaged());
    EXPECT_TRUE(lines.empty());

    // The working screen is shown by no CRTC: the server keeps the pointer out of it, and the
    // fence lets go after one try instead of pinning the pointer to the CRTC's edge.
    fence.engage(working);
    clock.advance(MouseFence::kInterval);
    EXPECT_EQ(pointer->position(), (std::pair<std::int64_t, std::int64_t>{1919, 699}));
    EXPECT_FALSE(fence.engaged());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("cursor fence: the X server keeps the pointer off the working screen", 0),
              0u);
}

}  // namespace
}  // namespace ovistra

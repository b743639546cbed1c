/*
 * Runs WindowHerd and MouseFence against a private X server, with the working screen placed to the
 * right of the lit one. The fixture brings that screen up by stepping a fake clock. The herd test
 * then adds openbox and a second client's windows and checks which of them move, while the fence
 * test drives the server's pointer inside the lit area and towards the unlit one.
 */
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
#include "support/X11TestClients.h"

namespace ovistra {
namespace {

using platform::DisplayRect;
using test::eventually;
using test::OtherClient;
using test::WindowManager;

QCoro::Task<> keep(QCoro::Task<std::optional<platform::DisplayId>> t,
                   std::optional<platform::DisplayId>& out, bool& done) {
    // `out` and `done` are references, so both must outlive the coroutine; `done` is set last,
    // once the result is in place.
    out = co_await std::move(t);
    done = true;
}

struct HerdX11Fixture : ::testing::Test {
    // Members are destroyed in reverse order: `screen` goes before the displays and clock it was
    // given, and the server goes last.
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
        // Waits in fake time: up to 50 steps of 100 ms move the clock by at most 5 s, and the loop
        // ends as soon as keep() reports a result.
        for (int i = 0; i < 50 && !done; ++i) clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(done && id);
        working = displays->displayBounds(*id).value_or(DisplayRect{});
        ASSERT_EQ(working, (DisplayRect{1920, 0, 1920, 1080}));
    }
};

TEST_F(HerdX11Fixture, AnotherProgramsWindowIsMovedOntoTheWorkingScreenThroughTheManager) {
    ASSERT_TRUE(server.ok()) << "private Xvfb with RandR";
    // A failed ASSERT in the helper returns from the helper alone; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(makeWorkingScreen());
    WindowManager wm(server.display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    OtherClient other(server.display());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.windowManagerReady());

    const auto work = other.window(100, 120, 400, 300);
    const auto tiny = other.window(600, 100, 50, 30);
    const auto dock = other.window(800, 100, 300, 60, "_NET_WM_WINDOW_TYPE_DOCK");
    const auto full = other.window(300, 500, 500, 400, nullptr, "_NET_WM_STATE_FULLSCREEN");
    // The herd moves windows through the manager, so the test goes on only after the manager has
    // taken up all four.
    for (auto w : {work, tiny, dock, full}) {
        ASSERT_TRUE(eventually([&] { return other.managed(w); }))
            << w << " openbox running: " << wm.running();
    }

    auto windows = platform::x11::createEwmhWindowSystem(server.display(), true);
    // `windows` is moved into the herd, so the test keeps a second window system of its own to
    // read frames.
    auto probe = platform::x11::createEwmhWindowSystem(server.display(), true);
    const auto before = probe->frame(work);
    ASSERT_TRUE(before);
    EXPECT_LT(before->x + before->width, 1920) << "starts on the real screen";

    fakes::FakeOwnWindows own;
    fakes::FakePointer pointer;
    std::vector<std::string> lines;
    // Guards `lines`, so that the herd may log from a thread other than the test's.
    std::mutex linesLock;
    WindowHerd herd(std::move(windows), own, pointer, [&](std::string_view l) {
        std::lock_guard g(linesLock);
        lines.emplace_back(l);
    });
    ASSERT_TRUE(herd.trusted());
    herd.setTarget(working, {});
    herd.sweep("start");
    herd.waitIdle();

    // waitIdle() covers the herd's own work; the manager carries out the move in its own process,
    // so the result is polled for.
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

    // Declared after `herd`, so the lock is released before the herd is destroyed.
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
    // The last column and row inside the rectangle: 100 + 800 - 1 = 899 and 100 + 600 - 1 = 699.
    EXPECT_EQ(pointer->position(), (std::pair<std::int64_t, std::int64_t>{899, 699}));
    clock.advance(MouseFence::kInterval);
    EXPECT_TRUE(fence.engaged());
    EXPECT_TRUE(lines.empty());

    // The working screen is shown by no CRTC: the server keeps the pointer out of it, and the
    // fence lets go after one try instead of pinning the pointer to the CRTC's edge.
    fence.engage(working);
    clock.advance(MouseFence::kInterval);
    // The pull towards column 1920 stops at 1919, the CRTC's last; row 699 already lies within the
    // working screen and is kept.
    EXPECT_EQ(pointer->position(), (std::pair<std::int64_t, std::int64_t>{1919, 699}));
    EXPECT_FALSE(fence.engaged());
    ASSERT_EQ(lines.size(), 1u);
    // rfind() from position 0 can match at the start alone, so this tests how the line begins.
    EXPECT_EQ(
        lines[0].rfind("cursor fence: the X server keeps the pointer off the working screen", 0),
        0u);
}

}  // namespace
}  // namespace ovistra

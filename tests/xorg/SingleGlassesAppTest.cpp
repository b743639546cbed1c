/*
 * Runs the real application in single-glasses mode on the dummy Xorg and compares the desk before,
 * during and after a session. Each case lights the outputs, maps a window of another client,
 * launches the application and starts the session by Ctrl+Alt+S. Progress is read from the
 * application's log; the results are read from the X server itself, through the desk's connection
 * and a separate window probe. The first case ends sessions by hotkey, by kill and by quit, and
 * expects the same desk after each. The second has the glasses as the only display and expects the
 * other client's window to stay put.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <optional>
#include <string>
#include <vector>

#include "displays/VirtualScreen.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "xorg/DummyDesk.h"

namespace ovistra {
namespace {

using platform::DisplayRect;
using test::DummyDesk;

constexpr std::uint32_t kControl = 0xffe3, kAlt = 0xffe9, kS = 0x73;

// The hotkeys must be on, since the chord is how both cases start a session. With the launch
// reminder on, its dialog would be one more window of the application, and the second case
// pictures the first window it finds.
constexpr const char* kSettings =
    R"({"singleGlassesMode": true, "hotkeysEnabled": true, "guideDialogEnabled": false,
        "launchReminderSuppressed": true})";

struct SingleGlassesApp : ::testing::Test {
    // The order matters: the window manager and the clients connect to the server that DummyDesk
    // provides, and the client then waits for the window manager, so that windows mapped later are
    // managed.
    void SetUp() override {
        OVISTRA_NEED_DUMMY_XORG();
        desk = std::make_unique<DummyDesk>();
        ASSERT_TRUE(desk->ok());
        wm = std::make_unique<test::WindowManager>(DummyDesk::display());
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        other = std::make_unique<test::OtherClient>(DummyDesk::display());
        ASSERT_TRUE(other->ok());
        ASSERT_TRUE(other->windowManagerReady());
        probe = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);
    }

    // A 1920×1080 monitor (primary) and 3840×1080-capable glasses in their 1920×1080 mode.
    void monitorAndGlasses() {
        ASSERT_TRUE(desk->light("DUMMY0", 1920, 1080, 0, 0));
        desk->setEdid("DUMMY0", DummyDesk::edid("DEL", 0xa0c5, 12345, "DELL U2419H"));
        ASSERT_TRUE(desk->light("DUMMY1", 1920, 1080, 1920, 0));
        desk->addMode("DUMMY1", 3840, 1080);
        desk->setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, "XREAL Air"));
        desk->setPrimary("DUMMY0");
        // Comes after both outputs are lit, so that it covers the two side by side: 1920 + 1920
        // columns by 1080 rows, the 3840x1080 that expectDeskAsBefore looks for.
        desk->fitFramebuffer();
    }

    // The working screen is known by its monitor name. An empty result means that the server has
    // none, which the cases use as the sign that a session left nothing behind.
    std::optional<DisplayRect> workingScreen() {
        for (const auto& m : desk->monitors()) {
            if (m.name == VirtualScreen::kName) return m.rect;
        }
        return std::nullopt;
    }

    // The working screen, the outputs' CRTCs, the framebuffer and the primary output, as the
    // server shows them.
    std::string deskState() {
        // A missing rectangle becomes "none", so an absent working screen compares as plain text
        // like the rest; the glasses' output reads "1920,0 1920x1080".
        const auto text = [](const std::optional<DisplayRect>& r) {
            return r ? std::to_string(r->x) + "," + std::to_string(r->y) + " " +
                           std::to_string(r->width) + "x" + std::to_string(r->height)
                     : std::string("none");
        };
        const auto [width, height] = desk->framebuffer();
        return "working screen " + text(workingScreen()) + "; DUMMY0 " +
               text(desk->crtcOf("DUMMY0")) + "; DUMMY1 " + text(desk->crtcOf("DUMMY1")) +
               "; framebuffer " + std::to_string(width) + "x" + std::to_string(height) +
               "; primary " + desk->primaryOutput();
    }

    // Everything as the user had it before the session, once the server has handled what the
    // application asked last.
    void expectDeskAsBefore(const std::string& after) {
        EXPECT_TRUE(test::serverShows(
            [&] { return deskState(); },
            std::string("working screen none; DUMMY0 0,0 1920x1080; DUMMY1 1920,0 1920x1080; "
                        "framebuffer 3840x1080; primary DUMMY0")))
            << after;
    }

    // True once the whole frame lies in the area, edges included: 640x480 at 300,200 ends at
    // 940,680, inside 1920x1080. A window without a frame yet counts as not there, and the check
    // is repeated.
    bool windowOn(xcb_window_t w, const DisplayRect& area) {
        return test::eventually([&] {
            const auto f = probe->frame(w);
            return f && f->x >= area.x && f->y >= area.y &&
                   f->x + f->width <= area.x + area.width &&
                   f->y + f->height <= area.y + area.height;
        });
    }

    // Members are destroyed in reverse order, so the desk, declared first, outlives the window
    // manager, the client and the probe that use its display.
    std::unique_ptr<DummyDesk> desk;
    std::unique_ptr<test::WindowManager> wm;
    std::unique_ptr<test::OtherClient> other;
    std::unique_ptr<platform::WindowSystem> probe;
    test::TempDir dir;
};

TEST_F(SingleGlassesApp, ASessionOnMonitorAndGlassesStartsOnceAndEveryEndPutsTheDeskBack) {
    ASSERT_NO_FATAL_FAILURE(monitorAndGlasses());
    const auto window = other->window(300, 200, 640, 480);
    ASSERT_TRUE(test::eventually([&] { return other->managed(window); }));
    const DisplayRect monitor{0, 0, 1920, 1080};

    // In single-glasses mode with its hotkeys on.
    test::AppUser user(dir.path(), kSettings);
    std::optional<test::AppRun> app;
    app.emplace(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(app->waitFor("hotkey: registered")) << app->log();

    // Ctrl+Alt+S: one start, no restart.
    desk->pressChord({kControl, kAlt, kS});
    ASSERT_TRUE(app->waitFor("status: running")) << app->log();
    // The condition is never true, so this waits the full 1.5 s: time for an unwanted restart to
    // reach the log before the counts below.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(app->occurrences("status: running"), 1) << app->log();
    EXPECT_EQ(app->occurrences("via restartIfActive()"), 0);
    const auto screen = workingScreen();
    ASSERT_TRUE(screen) << app->log();
    for (const auto& m : desk->monitors()) {
        // Checks both directions: the working screen is primary and no other monitor is.
        EXPECT_EQ(m.primary, m.name == VirtualScreen::kName) << m.name;
    }
    EXPECT_TRUE(windowOn(window, *screen)) << "herded onto the working screen";
    // The pointer goes onto the working screen and the fence keeps it there.
    // (Not from the monitor: the fence pulls a pointer there back to the edge at its next check,
    // which may land after the move.)
    desk->warpPointer(static_cast<int>(screen->x + 100), 500);
    desk->movePointerBy(100, 0);
    EXPECT_EQ(desk->pointer().first, screen->x + 200);
    // Pushes far to the right; the fence must hold the pointer on the last column, x + width - 1.
    desk->movePointerBy(3000, 0);
    EXPECT_TRUE(test::eventually([&] {
        return desk->pointer().first == screen->x + screen->width - 1;
    })) << desk->pointer().first;

    // Ctrl+Alt+S again stops: everything back.
    desk->pressChord({kControl, kAlt, kS});
    ASSERT_TRUE(app->waitFor("status: idle")) << app->log();
    ASSERT_TRUE(app->waitFor("mode restore: verified")) << app->log();
    ASSERT_TRUE(app->waitFor("main display restore")) << app->log();
    expectDeskAsBefore("Ctrl+Alt+S; the log:\n" + app->log());
    EXPECT_TRUE(windowOn(window, monitor)) << "rescued onto the main display";

    // Started again and killed: the next launch puts everything back.
    desk->pressChord({kControl, kAlt, kS});
    // The log still holds the first start, so the second occurrence is the one to wait for.
    ASSERT_TRUE(app->waitFor("status: running", 2)) << app->log();
    ASSERT_TRUE(windowOn(window, *workingScreen()));
    app->kill();
    ASSERT_TRUE(workingScreen()) << "a killed run leaves its working screen";
    // emplace destroys the killed run before it starts the new one. The same user is passed on, so
    // the new launch works from what the killed one left.
    app.emplace(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(app->waitFor("launch: made DUMMY0 main again (changed by a previous run)"))
        << app->log();
    EXPECT_EQ(app->occurrences("launch: removed the working screen a previous run left behind"), 1);
    expectDeskAsBefore("kill -9 and the next launch; the log:\n" + app->log());
    EXPECT_TRUE(windowOn(window, monitor)) << "rescued at launch";

    // Started once more and quit: everything back.
    ASSERT_TRUE(app->waitFor("hotkey: registered", 2)) << app->log();
    desk->pressChord({kControl, kAlt, kS});
    // The count runs on across launches: two starts by the killed run, and this is the third.
    ASSERT_TRUE(app->waitFor("status: running", 3)) << app->log();
    ASSERT_TRUE(app->quit()) << app->log();
    EXPECT_TRUE(app->waitFor("app exit (clean)")) << app->log();
    expectDeskAsBefore("quit; the log:\n" + app->log());
}

TEST_F(SingleGlassesApp, OnAGlassesOnlyDeskNoWindowIsMovedOutOfReach) {
    ASSERT_TRUE(desk->light("DUMMY1", 1920, 1080, 0, 0));
    desk->addMode("DUMMY1", 3840, 1080);
    desk->setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, "XREAL Air"));
    desk->fitFramebuffer();
    const auto window = other->window(300, 200, 640, 480);
    ASSERT_TRUE(test::eventually([&] { return other->managed(window); }));
    const auto before = probe->frame(window);

    test::AppUser user(dir.path(), kSettings);
    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitFor("hotkey: registered")) << app.log();
    // Before the start already, the panel says why, where the user looks: a picture of the
    // application's own window as the server shows it.
    // On a loaded machine the window may come a while after the hotkey: wait for it, then give
    // it time to paint.
    std::optional<std::vector<platform::WindowNumber>> own;
    ASSERT_TRUE(test::processEventsUntil([&] {
        own = probe->windowsOfProcess(app.pid());
        return own && !own->empty();
    })) << app.log();
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    const auto frame = probe->frame(own->front());
    ASSERT_TRUE(frame);
    // Taken from the root, so it shows what is on screen at that place. An X error, as for a
    // rectangle reaching outside the root, gives a null reply.
    auto* img = xcb_get_image_reply(
        desk->c(),
        xcb_get_image(desk->c(), XCB_IMAGE_FORMAT_Z_PIXMAP, desk->root(),
                      static_cast<std::int16_t>(frame->x), static_cast<std::int16_t>(frame->y),
                      static_cast<std::uint16_t>(frame->width),
                      static_cast<std::uint16_t>(frame->height), ~0u),
        nullptr);
    ASSERT_NE(img, nullptr);
    // QImage only wraps the reply's pixels here, so the reply must stay allocated until the
    // picture is saved.
    QImage shot(xcb_get_image_data(img), static_cast<int>(frame->width),
                static_cast<int>(frame->height), QImage::Format_RGB32);
    EXPECT_TRUE(shot.copy().save(QString::fromStdString(
        (test::outputDir() / "single-glasses-glasses-only-panel.png").string())));
    std::free(img);

    desk->pressChord({kControl, kAlt, kS});
    ASSERT_TRUE(app.waitFor("status: running")) << app.log();
    EXPECT_EQ(app.occurrences("single-glasses: the glasses are the only display"), 1) << app.log();
    // Leaves 2.5 s for a herding to happen, so that an unchanged frame means something.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_EQ(probe->frame(window), before) << "not herded where the pointer cannot go";
    ASSERT_TRUE(app.quit());
    EXPECT_TRUE(test::serverShows([&] { return workingScreen().has_value(); }, false))
        << "the working screen is gone";
}

}  // namespace
}  // namespace ovistra

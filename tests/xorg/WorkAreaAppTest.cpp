#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/XcbReply.h"
#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "xorg/DeskDocks.h"
#include "xorg/DummyDesk.h"

namespace ovistra {
namespace {

using platform::DisplayRect;
using test::DummyDesk;

constexpr const char* kSettings =
    R"({"advancedMode": false, "guideDialogEnabled": false, "launchReminderSuppressed": true})";

std::string text(const DisplayRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

bool inside(const DisplayRect& f, const DisplayRect& area) {
    return f.x >= area.x && f.y >= area.y && f.x + f.width <= area.x + area.width &&
           f.y + f.height <= area.y + area.height;
}

// The share of `f` that lies in `area`.
double shownShare(const DisplayRect& f, const DisplayRect& area) {
    const auto w = std::min(f.x + f.width, area.x + area.width) - std::max(f.x, area.x);
    const auto h = std::min(f.y + f.height, area.y + area.height) - std::max(f.y, area.y);
    return w <= 0 || h <= 0 ? 0.0
                            : static_cast<double>(w * h) / static_cast<double>(f.width * f.height);
}
constexpr double kNudgeShare = 0.98;

struct DeskCase {
    const char* name;
    bool manager;
    bool docksAtLaunch;
    // The source monitor's work area at launch, as the log gives its size and as the frame
    // must keep to.
    DisplayRect work;
    const char* logged;
    bool docksLater;
    friend void PrintTo(const DeskCase& c, std::ostream* os) { *os << c.name; }
};

// The application's main window as the server shows it: through the window manager's client
// list when one runs, else the mapped child of the root that carries the process's id.
std::optional<DisplayRect> appFrame(DummyDesk& desk, platform::WindowSystem& probe, bool manager,
                                    std::int64_t pid) {
    if (manager) {
        const auto own = probe.windowsOfProcess(pid);
        return own && !own->empty() ? probe.frame(own->front()) : std::nullopt;
    }
    xcb_connection_t* c = desk.c();
    const auto pidAtom = test::OtherClient(DummyDesk::display()).atom("_NET_WM_PID");
    platform::x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, desk.root()), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        platform::x11::Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        platform::x11::Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        platform::x11::Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
        if (p && xcb_get_property_value_length(p.get()) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(p.get())) == pid && a &&
            a->map_state == XCB_MAP_STATE_VIEWABLE && g) {
            return DisplayRect{g->x, g->y, g->width, g->height};
        }
    }
    return std::nullopt;
}

// The room on A between the two docks.
constexpr DisplayRect kBesideDocks{0, 32, 1920, 928};

void mapDocks(test::OtherClient& other) {
    test::mapDock(other, {0, 0, 1920, 32}, test::topStrut(32, 0, 1919));
    test::mapDock(other, {0, 960, 1920, 120}, test::bottomStrut(120, 0, 1919));
}

// Two monitors side by side, A (left, primary, 1920 × 1080) and B, the pointer on A.
void twoMonitors(DummyDesk& desk, int bWidth = 1920, int bHeight = 1080) {
    ASSERT_TRUE(desk.light("DUMMY0", 1920, 1080, 0, 0));
    desk.setEdid("DUMMY0", DummyDesk::edid("DEL", 0xa0c5, 12345, "DELL U2419H"));
    ASSERT_TRUE(desk.light("DUMMY1", bWidth, bHeight, 1920, 0));
    desk.setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, "XREAL Air"));
    desk.setPrimary("DUMMY0");
    desk.fitFramebuffer();
    desk.warpPointer(960, 540);
}

// The frame once it has stood still for a second, within `limit`; none when it never does. The
// panel's height animates for a while after the launch (its status and banners settle), and at
// a height-bound scale its width follows: a frame read a fixed time after the start was, on a
// loaded machine, one of those steps.
std::optional<DisplayRect> steadyFrame(const std::function<std::optional<DisplayRect>()>& frameNow,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    using Clock = std::chrono::steady_clock;
    std::optional<DisplayRect> last = frameNow();
    auto since = Clock::now();
    const bool steady = test::processEventsUntil(
        [&] {
            const auto now = frameNow();
            if (!now || !last || text(*now) != text(*last)) {
                last = now;
                since = Clock::now();
                return false;
            }
            return Clock::now() - since >= std::chrono::seconds(1);
        },
        limit);
    return steady ? last : std::nullopt;
}

// The whole desk as the server shows it.
void saveDesk(DummyDesk& desk, const std::string& name) {
    const auto [w, h] = desk.framebuffer();
    auto* img = xcb_get_image_reply(
        desk.c(),
        xcb_get_image(desk.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, desk.root(), 0, 0,
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
        nullptr);
    ASSERT_NE(img, nullptr);
    QImage shot(xcb_get_image_data(img), w, h, QImage::Format_RGB32);
    EXPECT_TRUE(shot.copy().save(QString::fromStdString((test::outputDir() / name).string())));
    std::free(img);
}

// The real application on a desk of two 1920 × 1080 monitors: the basic panel opens on the
// source monitor (A, left, primary, under the pointer), which has another program's 32-row dock
// along its top and 120-row dock along its bottom, or none.
class WorkAreaApp : public ::testing::TestWithParam<DeskCase> {};

TEST_P(WorkAreaApp, TheBasicPanelFitsBesideTheDocksOfItsMonitor) {
    OVISTRA_NEED_DUMMY_XORG();
    const auto& c = GetParam();
    DummyDesk desk;
    ASSERT_TRUE(desk.ok());
    ASSERT_NO_FATAL_FAILURE(twoMonitors(desk));

    std::unique_ptr<test::WindowManager> wm;
    test::OtherClient other(DummyDesk::display());
    ASSERT_TRUE(other.ok());
    if (c.manager) {
        wm = std::make_unique<test::WindowManager>(DummyDesk::display());
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        ASSERT_TRUE(other.windowManagerReady());
    }
    if (c.docksAtLaunch) {
        mapDocks(other);
    }
    auto probe = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);

    test::AppUser user(kSettings);
    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitFor("screen-fit:")) << app.log();
    EXPECT_EQ(app.count(c.logged), 1) << app.log();

    const auto frameNow = [&] { return appFrame(desk, *probe, c.manager, app.pid()); };
    std::optional<DisplayRect> frame;
    const bool fits = test::eventually([&] {
        frame = frameNow();
        return frame && inside(*frame, c.work);
    });
    // The fit's correction after the window manager placed the window has run by now.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    frame = frameNow();
    ASSERT_TRUE(frame) << app.log();
    EXPECT_TRUE(fits && inside(*frame, c.work))
        << "frame " << text(*frame) << " in " << text(c.work) << "\n"
        << app.log();

    if (c.docksLater) {
        // The docks come while the panel is open, with nothing but the panel itself to make
        // room for them: it shrinks to the room between them, and the nudge into view brings
        // it there (it leaves alone a window that shows 98 % or more).
        mapDocks(other);
        EXPECT_TRUE(test::eventually([&] {
            frame = frameNow();
            return frame && frame->height <= kBesideDocks.height &&
                   shownShare(*frame, kBesideDocks) >= kNudgeShare;
        })) << "frame "
            << text(*frame) << " beside the docks " << text(kBesideDocks) << "\n"
            << app.log();
        // Settled and painted at its new size before the picture.
        test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
        frame = frameNow();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(inside(*frame, kBesideDocks)) << "frame " << text(*frame);
    }

    // The docks, and the panel between them.
    saveDesk(desk, std::string("work-area-") + c.name + ".png");
    EXPECT_TRUE(app.quit());
}

INSTANTIATE_TEST_SUITE_P(
    Desks, WorkAreaApp,
    ::testing::Values(DeskCase{"docks_under_openbox", true, true, kBesideDocks,
                               "screen-fit: work 1920\u00d7928px", false},
                      DeskCase{"no_docks_under_openbox",
                               true,
                               false,
                               {0, 0, 1920, 1080},
                               "screen-fit: work 1920\u00d71080px",
                               false},
                      // Without a window manager the toolkit puts a new window at 0,0, over
                      // the top dock.
                      DeskCase{"docks_without_a_window_manager", false, true, kBesideDocks,
                               "screen-fit: work 1920\u00d7928px", false},
                      // Openbox makes room for docks that come later by itself.
                      DeskCase{"docks_come_later_without_a_window_manager",
                               false,
                               false,
                               {0, 0, 1920, 1080},
                               "screen-fit: work 1920\u00d71080px",
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenDockCase {
    const char* name;
    bool manager;
    DisplayRect dock;
    test::Strut strut;
    std::string line;
    // The source monitor's room with the broken dock, and with the sound docks beside it (none:
    // not mapped).
    DisplayRect room;
    std::optional<DisplayRect> besideDocks;
    friend void PrintTo(const BrokenDockCase& c, std::ostream* os) { *os << c.name; }
};

// A dock whose strut claims all of the source monitor but a sliver, mapped while the panel is
// open: the panel used to be nudged onto a last column (and so onto the glasses), or onto a last
// row, 40 of its 402 rows left on screen. The broken dock is ignored (and said so once), the
// panel stays where it is, and sound docks mapped beside it still make room.
class WorkAreaAppBrokenDock : public ::testing::TestWithParam<BrokenDockCase> {};

TEST_P(WorkAreaAppBrokenDock, LeavesThePanelOnItsMonitor) {
    OVISTRA_NEED_DUMMY_XORG();
    const auto& c = GetParam();
    DummyDesk desk;
    ASSERT_TRUE(desk.ok());
    ASSERT_NO_FATAL_FAILURE(twoMonitors(desk));
    std::unique_ptr<test::WindowManager> wm;
    test::OtherClient other(DummyDesk::display());
    ASSERT_TRUE(other.ok());
    if (c.manager) {
        wm = std::make_unique<test::WindowManager>(DummyDesk::display());
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        ASSERT_TRUE(other.windowManagerReady());
    }
    auto probe = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);

    test::AppUser user(kSettings);
    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitFor("screen-fit: work 1920\u00d71080px")) << app.log();
    const DisplayRect monitorA{0, 0, 1920, 1080};
    const auto frameNow = [&] { return appFrame(desk, *probe, c.manager, app.pid()); };
    std::optional<DisplayRect> frame;
    ASSERT_TRUE(test::eventually([&] {
        frame = frameNow();
        return frame && inside(*frame, monitorA);
    })) << app.log();
    const auto before = steadyFrame(frameNow);
    ASSERT_TRUE(before) << "the panel never stood still\n" << app.log();

    test::mapDock(other, c.dock, c.strut);
    EXPECT_TRUE(app.waitFor(c.line, 1, std::chrono::seconds(10))) << app.log();
    // The debounced fit and nudge after the dock came have run by now.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    frame = frameNow();
    ASSERT_TRUE(frame);
    if (c.room == monitorA) {
        EXPECT_EQ(text(*frame), text(*before)) << app.log();
    }
    // Wholly on its monitor; the nudge leaves alone a window that shows 98 % or more.
    EXPECT_TRUE(inside(*frame, monitorA) && shownShare(*frame, c.room) >= kNudgeShare)
        << "frame " << text(*frame) << "\n"
        << app.log();

    if (c.besideDocks) {
        mapDocks(other);
        const auto beside = [&] {
            return frame && inside(*frame, monitorA) &&
                   shownShare(*frame, *c.besideDocks) >= kNudgeShare;
        };
        EXPECT_TRUE(test::eventually([&] {
            frame = frameNow();
            return beside();
        })) << "frame "
            << text(*frame) << "\n"
            << app.log();
        test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
        frame = frameNow();
        EXPECT_TRUE(beside()) << "frame " << text(*frame) << "\n" << app.log();
    }
    EXPECT_EQ(app.count(c.line), 1) << app.log();
    saveDesk(desk, std::string("work-area-broken-dock-") + c.name + ".png");
    EXPECT_TRUE(app.quit());
}

INSTANTIATE_TEST_SUITE_P(
    Docks, WorkAreaAppBrokenDock,
    ::testing::Values(
        BrokenDockCase{"one_column_left_without_a_window_manager", false,
                       DisplayRect{0, 0, 24, 1080}, test::leftStrut(1919, 0, 1079),
                       "work area: broken dock ignored on monitor 1920\u00d71080 at 0,0: strut "
                       "left 1919 would leave 1\u00d71080",
                       DisplayRect{0, 0, 1920, 1080}, kBesideDocks},
        // Openbox holds a strut to half the monitor in its own _NET_WORKAREA (measured: one of
        // 1079, 800 or 600 rows leaves 540 rows, one of 500 leaves 580), a room that still
        // counts. The panel used to be nudged onto the last row. (Beside the docks as well,
        // openbox would leave 420 rows, less than the panel at its smallest scale.)
        BrokenDockCase{"one_row_left_under_openbox", true, DisplayRect{0, 0, 1920, 24},
                       test::topStrut(1079, 0, 1919),
                       "work area: broken dock ignored on monitor 1920\u00d71080 at 0,0: strut "
                       "top 1079 would leave 1920\u00d71",
                       DisplayRect{0, 540, 1920, 540}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class RoomApp : public ::testing::TestWithParam<bool> {};

// A tall dock comes for 3 s and goes: the panel shrinks to the room beside it, and takes its
// launch size back once the room is back (it stayed at 237×536 of 432×974 for good).
TEST_P(RoomApp, ThePanelTakesItsLaunchSizeBackWhenATallDockGoes) {
    OVISTRA_NEED_DUMMY_XORG();
    const bool manager = GetParam();
    DummyDesk desk;
    ASSERT_TRUE(desk.ok());
    ASSERT_NO_FATAL_FAILURE(twoMonitors(desk));
    std::unique_ptr<test::WindowManager> wm;
    test::OtherClient other(DummyDesk::display());
    ASSERT_TRUE(other.ok());
    if (manager) {
        wm = std::make_unique<test::WindowManager>(DummyDesk::display());
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        ASSERT_TRUE(other.windowManagerReady());
    }
    auto probe = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);
    test::AppUser user(kSettings);
    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitFor("screen-fit: work 1920\u00d71080px")) << app.log();
    const auto frameNow = [&] { return appFrame(desk, *probe, manager, app.pid()); };
    const auto launch = steadyFrame(frameNow);
    ASSERT_TRUE(launch) << "the panel never stood still\n" << app.log();
    ASSERT_GT(launch->height, 580) << "the panel is taller than the room the dock leaves";

    // 500 rows along the bottom of A.
    constexpr DisplayRect kAboveDock{0, 0, 1920, 580};
    const auto dock = test::mapDock(other, {0, 580, 1920, 500}, test::bottomStrut(500, 0, 1919));
    std::optional<DisplayRect> frame;
    EXPECT_TRUE(test::eventually([&] {
        frame = frameNow();
        return frame && inside(*frame, kAboveDock);
    })) << "frame "
        << (frame ? text(*frame) : "none") << " above the dock\n"
        << app.log();
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_NO_FATAL_FAILURE(
        saveDesk(desk, std::string("room-dock-") + (manager ? "openbox" : "bare") + ".png"));

    other.destroy(dock);
    // The launch size within the 2 px by which the panel's own measurement differs at the scales
    // it was measured at (its texts wrap a little differently at each).
    const auto launchSize = [&](const DisplayRect& f) {
        return std::abs(f.width - launch->width) <= 2 && std::abs(f.height - launch->height) <= 2;
    };
    EXPECT_TRUE(test::eventually([&] {
        frame = frameNow();
        return frame && launchSize(*frame);
    })) << "frame "
        << (frame ? text(*frame) : "none") << ", at launch " << text(*launch) << "\n"
        << app.log();
    // And it stays so: the measurements at the new scale keep it.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    frame = frameNow();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(launchSize(*frame)) << text(*frame) << ", at launch " << text(*launch);
    EXPECT_TRUE(inside(*frame, {0, 0, 1920, 1080})) << text(*frame);
    ASSERT_NO_FATAL_FAILURE(
        saveDesk(desk, std::string("room-back-") + (manager ? "openbox" : "bare") + ".png"));
    EXPECT_TRUE(app.quit());
}

INSTANTIATE_TEST_SUITE_P(Desks, RoomApp, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "under_openbox" : "bare");
});

// A dock along the inner edge of the two monitors, 64 columns wide, on A's side or on B's.
struct InnerDockCase {
    const char* name;
    int bWidth, bHeight;
    DisplayRect dock;
    test::Strut strut;
    // Where the pointer is when the dialog opens, and that monitor's room.
    int pointerX;
    DisplayRect room;
    // False where the application's room for the monitor is narrower than the dialog (below).
    bool centredAcross = true;
    friend void PrintTo(const InnerDockCase& c, std::ostream* os) { *os << c.name; }
};

class InnerDockDialog : public ::testing::TestWithParam<InnerDockCase> {};

// The dialog the application opens at launch (the reminder to switch the glasses to 3D) lies
// wholly inside the room of the monitor under the pointer: it sat across both monitors and over
// the dock.
TEST_P(InnerDockDialog, TheCentredDialogLiesInsideItsMonitorsRoom) {
    OVISTRA_NEED_DUMMY_XORG();
    const auto& c = GetParam();
    DummyDesk desk;
    ASSERT_TRUE(desk.ok());
    ASSERT_NO_FATAL_FAILURE(twoMonitors(desk, c.bWidth, c.bHeight));
    desk.warpPointer(c.pointerX, 540);
    test::OtherClient other(DummyDesk::display());
    ASSERT_TRUE(other.ok());
    test::WindowManager wm(DummyDesk::display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    ASSERT_TRUE(other.windowManagerReady());
    test::mapDock(other, c.dock, c.strut);
    auto probe = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);

    test::AppUser user(
        R"({"advancedMode": false, "guideDialogEnabled": false, "launchReminderSuppressed": false})");
    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.started());
    const auto dialog = [&]() -> std::optional<DisplayRect> {
        const auto own = probe->windowsOfProcess(app.pid());
        if (!own) return std::nullopt;
        for (const auto w : *own) {
            if (other.title(static_cast<xcb_window_t>(w)) == "Ovistra") return probe->frame(w);
        }
        return std::nullopt;
    };
    ASSERT_TRUE(test::eventually([&] { return dialog().has_value(); })) << app.log();
    // Both centring passes and the window manager's placement are over by now.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    const auto frame = dialog();
    ASSERT_TRUE(frame) << app.log();
    ASSERT_NO_FATAL_FAILURE(saveDesk(desk, std::string("dialog-") + c.name + ".png"));
    EXPECT_TRUE(inside(*frame, c.room))
        << "dialog " << text(*frame) << " in " << text(c.room) << "\n"
        << app.log();
    // Centred by its frame, title bar included.
    if (c.centredAcross) {
        EXPECT_NEAR(frame->x + frame->width / 2.0, c.room.x + c.room.width / 2.0, 1.0)
            << text(*frame);
    } else {
        EXPECT_EQ(app.count("work area: broken _NET_WORKAREA ignored on monitor 2560\u00d71440 at "
                            "1920,0"),
                  1)
            << app.log();
    }
    EXPECT_NEAR(frame->y + frame->height / 2.0, c.room.y + c.room.height / 2.0, 1.0)
        << text(*frame);
    EXPECT_TRUE(app.quit());
}

INSTANTIATE_TEST_SUITE_P(
    Docks, InnerDockDialog,
    ::testing::Values(
        // _NET_WM_STRUT_PARTIAL counts from the root's edges: right 3840 - 1856 on A's side.
        InnerDockCase{"on_the_right_edge_of_A",
                      1920,
                      1080,
                      {1856, 0, 64, 1080},
                      {0, 1984, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0},
                      960,
                      {0, 0, 1856, 1080}},
        InnerDockCase{"on_the_left_edge_of_B",
                      1920,
                      1080,
                      {1920, 0, 64, 1080},
                      {1984, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0},
                      2880,
                      {1984, 0, 1856, 1080}},
        // Openbox holds the right strut to half the root's width (2240) and gives the work area
        // 0,0 2240x1440, which leaves B 320 columns: centred in that, the 442-column dialog sat
        // at x 1859, across both monitors and over the dock. That cut leaves B less than a
        // quarter of its width, so the application takes it for broken and centres the dialog on
        // all of B; openbox then moves it towards its own room (to x 2196), still inside B.
        InnerDockCase{"on_the_right_edge_of_A_dialog_on_a_larger_B",
                      2560,
                      1440,
                      {1856, 0, 64, 1080},
                      {0, 2624, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0},
                      3200,
                      {1920, 0, 2560, 1440},
                      false},
        InnerDockCase{"on_the_right_edge_of_A_dialog_on_A_beside_a_larger_B",
                      2560,
                      1440,
                      {1856, 0, 64, 1080},
                      {0, 2624, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0},
                      960,
                      {0, 0, 1856, 1080}},
        InnerDockCase{"on_the_left_edge_of_a_larger_B_dialog_on_B",
                      2560,
                      1440,
                      {1920, 0, 64, 1440},
                      {1984, 0, 0, 0, 0, 1439, 0, 0, 0, 0, 0, 0},
                      3200,
                      {1984, 0, 2496, 1440}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovistra

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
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

// Two 1920 × 1080 monitors: A (left, primary, under the pointer, the source) and B (the
// glasses).
void lightTwoMonitors(DummyDesk& desk) {
    ASSERT_TRUE(desk.light("DUMMY0", 1920, 1080, 0, 0));
    desk.setEdid("DUMMY0", DummyDesk::edid("DEL", 0xa0c5, 12345, "DELL U2419H"));
    ASSERT_TRUE(desk.light("DUMMY1", 1920, 1080, 1920, 0));
    desk.setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, "XREAL Air"));
    desk.setPrimary("DUMMY0");
    desk.fitFramebuffer();
    desk.warpPointer(960, 540);
}

// The whole desk as the server shows it.
void saveDesk(DummyDesk& desk, const std::string& name) {
    auto* img = xcb_get_image_reply(
        desk.c(),
        xcb_get_image(desk.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, desk.root(), 0, 0, 3840, 1080, ~0u),
        nullptr);
    ASSERT_NE(img, nullptr);
    QImage shot(xcb_get_image_data(img), 3840, 1080, QImage::Format_RGB32);
    EXPECT_TRUE(
        shot.copy().save(QString::fromStdString((test::outputDir() / (name + ".png")).string())));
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
    lightTwoMonitors(desk);
    if (HasFatalFailure()) return;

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
    saveDesk(desk, std::string("work-area-") + c.name);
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
    lightTwoMonitors(desk);
    if (HasFatalFailure()) return;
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
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1000));
    const auto before = frameNow();
    ASSERT_TRUE(before);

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
    saveDesk(desk, std::string("work-area-broken-dock-") + c.name);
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

}  // namespace
}  // namespace ovistra

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "platform/x11/X11WorkAreas.h"
#include "platform/x11/XcbReply.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "xorg/DeskDocks.h"
#include "xorg/DummyDesk.h"

namespace ovistra {
namespace {

using platform::DisplayRect;
using test::DummyDesk;

constexpr DisplayRect kA{0, 0, 1920, 1080};
constexpr DisplayRect kB{1920, 0, 1920, 1080};
// Longer than the work areas gather the desk's events before they read what those name.
constexpr auto kGathered = std::chrono::seconds(1);
constexpr std::uint16_t kMoveAndResize =
    XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;

// Another program's request answered: the server has done all it asked before.
void sync(test::OtherClient& other) {
    platform::x11::Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(
        other.connection(), xcb_get_input_focus(other.connection()), nullptr));
}

// The window that holds `w`: a frame once the manager has taken it in.
xcb_window_t parentOf(test::OtherClient& other, xcb_window_t w) {
    platform::x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(other.connection(), xcb_query_tree(other.connection(), w), nullptr));
    return tree ? tree->parent : XCB_NONE;
}

// Two monitors side by side on the real Xorg; A gets another program's docks along its top and
// bottom edges, with or without a window manager on the desk.
class DeskWorkAreas : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        OVISTRA_NEED_DUMMY_XORG();
        desk = std::make_unique<DummyDesk>();
        ASSERT_TRUE(desk->ok());
        ASSERT_TRUE(desk->light("DUMMY0", 1920, 1080, 0, 0));
        ASSERT_TRUE(desk->light("DUMMY1", 1920, 1080, 1920, 0));
        desk->setPrimary("DUMMY0");
        desk->fitFramebuffer();
        other = std::make_unique<test::OtherClient>(DummyDesk::display());
        ASSERT_TRUE(other->ok());
        if (managed()) {
            wm = std::make_unique<test::WindowManager>(DummyDesk::display());
            ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
            ASSERT_TRUE(other->windowManagerReady());
        }
        areas = platform::x11::createX11WorkAreas(DummyDesk::display(), clock);
        areas->setChangedCallback([this] { ++changes; });
    }
    bool managed() const { return GetParam(); }

    // Waits until the change is announced and the areas read as expected.
    bool followed(int changesBefore, const DisplayRect& a, const DisplayRect& b) {
        return test::processEventsUntil([&] {
            clock.advance(kGathered);
            return changes > changesBefore && areas->workArea(kA) == a && areas->workArea(kB) == b;
        });
    }
    // Everything the desk has told the work areas so far is read once a window mapped after it
    // is: a connection hears its events in the order they happened, and a gathering reads all
    // it holds. That window is a panel along A's bottom edge that no manager takes in
    // (override-redirect, as some panels are): its read shows as A's room, costs one small batch,
    // the same every time, and its going costs nothing. It is taken away again.
    void readEverythingSoFar() {
        xcb_connection_t* c = other->connection();
        const xcb_window_t mark = xcb_generate_id(c);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, mark, other->root(), 0, 1048, 1920, 32, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        test::setStrut(*other, mark, test::bottomStrut(32, 0, 1919));
        int before = changes;
        xcb_map_window(c, mark);
        xcb_flush(c);
        EXPECT_TRUE(followed(before, {0, 0, 1920, 1048}, kB)) << "the mark came: " << areasNow();
        before = changes;
        other->destroy(mark);
        EXPECT_TRUE(followed(before, kA, kB)) << "the mark went: " << areasNow();
    }
    // Another program's ordinary window, mapped (and framed and listed, under the manager), that
    // the work areas have read and found to take no room. A case that destroys it must know it
    // was read first: a window destroyed before is new to them in every way, and a fault in what
    // they make of a window they know goes unseen.
    xcb_window_t readWindow(int x, int y, int w, int h) {
        const xcb_window_t win = other->window(x, y, w, h);
        if (managed()) {
            EXPECT_TRUE(test::eventually([&] { return other->managed(win); }));
        }
        readEverythingSoFar();
        EXPECT_EQ(areas->workArea(kA), kA);
        return win;
    }
    std::string areasNow() {
        std::string s;
        for (const auto& m : {kA, kB}) {
            const auto r = areas->workArea(m);
            s += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
                 "x" + std::to_string(r.height) + "; ";
        }
        return s;
    }

    std::unique_ptr<DummyDesk> desk;
    std::unique_ptr<test::OtherClient> other;
    std::unique_ptr<test::WindowManager> wm;
    fakes::FakeClock clock;
    std::unique_ptr<platform::x11::X11WorkAreas> areas;
    int changes = 0;
};

TEST_P(DeskWorkAreas, FollowTheDocksOfEachMonitor) {
    EXPECT_EQ(areas->workArea(kA), kA) << "no dock yet";
    EXPECT_EQ(areas->workArea(kB), kB);

    const auto top = test::mapDock(*other, {0, 0, 1920, 32}, test::topStrut(32, 0, 1919));
    const auto bottom = test::mapDock(*other, {0, 960, 1920, 120}, test::bottomStrut(120, 0, 1919));
    // The manager's _NET_WORKAREA is one rectangle for the whole desk: it cuts B as well.
    const DisplayRect bWithDocks = managed() ? DisplayRect{1920, 32, 1920, 928} : kB;
    EXPECT_TRUE(followed(0, {0, 32, 1920, 928}, bWithDocks)) << areasNow();

    // The bottom dock shrinks to 60 rows.
    int before = changes;
    xcb_configure_window(other->connection(), bottom,
                         XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_HEIGHT,
                         std::array<std::uint32_t, 2>{1020, 60}.data());
    test::setStrut(*other, bottom, test::bottomStrut(60, 0, 1919));
    EXPECT_TRUE(
        followed(before, {0, 32, 1920, 988}, managed() ? DisplayRect{1920, 32, 1920, 988} : kB))
        << areasNow();

    // The top dock goes.
    before = changes;
    other->destroy(top);
    EXPECT_TRUE(
        followed(before, {0, 0, 1920, 1020}, managed() ? DisplayRect{1920, 0, 1920, 1020} : kB))
        << areasNow();

    // The bottom one is hidden.
    before = changes;
    xcb_unmap_window(other->connection(), bottom);
    xcb_flush(other->connection());
    EXPECT_TRUE(followed(before, kA, kB)) << areasNow();
}

// A window first mapped as an ordinary one, and read as such, that turns into a dock later.
// (Under openbox the manager's own work area tells it too; without one only the window does.)
TEST_P(DeskWorkAreas, FindAWindowThatBecomesADockLater) {
    EXPECT_EQ(areas->workArea(kA), kA);
    const xcb_window_t panel = readWindow(0, 0, 1920, 32);

    const int before = changes;
    const xcb_atom_t dock = other->atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(other->connection(), XCB_PROP_MODE_REPLACE, panel,
                        other->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    test::setStrut(*other, panel, test::topStrut(32, 0, 1919));
    EXPECT_TRUE(
        followed(before, {0, 32, 1920, 1048}, managed() ? DisplayRect{1920, 32, 1920, 1048} : kB))
        << areasNow();
}

// A program destroys a window the work areas have read as an ordinary one and maps a dock that
// takes over its id, both within one gathering. Under a manager the window sat in a frame, so the
// root heard nothing of its end, the client list read after both looked as before, and the
// dock's map went to its new frame: the dock was never asked about. It lies on A's right edge,
// where B begins: openbox holds the strut to half the root's width, so its _NET_WORKAREA leaves A
// whole and only the dock itself tells of the room.
TEST_P(DeskWorkAreas, FindADockThatTakesOverADestroyedWindowsId) {
    EXPECT_EQ(areas->workArea(kA), kA);
    const xcb_window_t id = readWindow(600, 300, 400, 300);

    const int before = changes;
    // The clock stands still from here until the manager has framed and listed the dock.
    other->destroy(id);
    ASSERT_EQ(test::mapDock(*other, {1856, 0, 64, 1080}, test::rightStrut(1984, 0, 1079), id), id);
    if (managed()) {
        ASSERT_TRUE(test::eventually([&] { return parentOf(*other, id) != other->root(); }));
        ASSERT_TRUE(test::eventually([&] { return other->managed(id); }));
    }
    sync(*other);
    EXPECT_TRUE(followed(before, {0, 0, 1856, 1080}, kB)) << areasNow();
}

// Mutter lists its own work area per monitor on the root; where it does, that list holds.
TEST_P(DeskWorkAreas, FollowTheManagersOwnAreasWherePublished) {
    xcb_connection_t* c = other->connection();
    const xcb_atom_t listed = other->atom("_GTK_WORKAREAS_D0");
    const auto publish = [&](std::array<std::uint32_t, 8> areas) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, other->root(), listed, XCB_ATOM_CARDINAL, 32,
                            8, areas.data());
        xcb_flush(c);
    };
    // The desk as it was for the next case, also when this one fails half-way.
    struct Unpublish {
        xcb_connection_t* c;
        xcb_window_t root;
        xcb_atom_t listed;
        ~Unpublish() {
            xcb_delete_property(c, root, listed);
            xcb_flush(c);
        }
    } unpublish{c, other->root(), listed};
    EXPECT_EQ(areas->workArea(kA), kA);

    publish({0, 27, 1920, 1053, 1920, 0, 1920, 1050});
    EXPECT_TRUE(followed(0, {0, 27, 1920, 1053}, {1920, 0, 1920, 1050})) << areasNow();
    int before = changes;
    publish({0, 0, 1920, 1080, 1920, 0, 1920, 1000});
    EXPECT_TRUE(followed(before, kA, {1920, 0, 1920, 1000})) << areasNow();

    before = changes;
    xcb_delete_property(c, other->root(), listed);
    xcb_flush(c);
    EXPECT_TRUE(followed(before, kA, kB)) << "back to the struts: " << areasNow();
}

// Other programs' windows cost the work areas next to nothing: one small batch of requests for
// a window they have not seen mapped before; nothing for a window hidden, shown again, moved,
// destroyed or changing its other properties. A desk of 30 windows read again for each event
// would cost over a hundred requests every time.
TEST_P(DeskWorkAreas, OtherWindowsCostOneSmallReadWhenFirstMapped) {
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < 30; ++i) {
        windows.push_back(other->window(40 + 20 * i, 60 + 10 * i, 300, 200));
    }
    if (managed()) {
        ASSERT_TRUE(test::eventually([&] {
            return std::all_of(windows.begin(), windows.end(),
                               [&](xcb_window_t w) { return other->managed(w); });
        }));
    }
    sync(*other);
    EXPECT_EQ(areas->workArea(kA), kA) << "the desk is read whole once";

    if (!managed()) {
        // The requests what `act` does costs, told by a window mapped for the first time after
        // it: once the work areas have noted that one, they have noted everything before.
        const auto withNewWindow = [&](const std::function<void()>& act) {
            const std::uint64_t before = areas->requestsSent();
            act();
            other->window(1000, 500, 200, 100);
            EXPECT_TRUE(test::processEventsUntil(
                [&] { return clock.activeTimers() > 0 || areas->requestsSent() != before; }));
            clock.advance(kGathered);
            return areas->requestsSent() - before;
        };
        const std::uint64_t firstMap = withNewWindow([] {});
        // Whether it is shown, its two struts, its type, and its property changes from now on.
        EXPECT_LE(firstMap, 5u);
        EXPECT_GE(firstMap, 1u);
        xcb_connection_t* c = other->connection();
        const struct {
            const char* what;
            std::function<void()> act;
        } cases[] = {
            {"hidden", [&] { xcb_unmap_window(c, windows[0]); }},
            {"shown again", [&] { xcb_map_window(c, windows[0]); }},
            {"hidden and shown again", [&] { other->remap(windows[1]); }},
            {"renamed",
             [&] {
                 xcb_change_property(c, XCB_PROP_MODE_REPLACE, windows[2], XCB_ATOM_WM_NAME,
                                     XCB_ATOM_STRING, 8, 4, "name");
             }},
            {"destroyed", [&] { xcb_destroy_window(c, windows[3]); }},
            {"moved and resized",
             [&] {
                 xcb_configure_window(c, windows[4], kMoveAndResize,
                                      std::array<std::uint32_t, 4>{700, 400, 320, 240}.data());
             }},
        };
        for (const auto& [what, act] : cases) {
            EXPECT_EQ(withNewWindow(act), firstMap) << "another window " << what;
        }
        EXPECT_EQ(changes, 0) << "nothing took room";
    } else {
        // Under the manager a window also maps the frame it is put in (asked about too) and
        // changes the client list at its coming and its going (the list read again, and only
        // the window new to it asked about): two small batches and two lists at most. Moved by
        // its program on the way, it tells of each move and resize in the frame as well.
        const auto settledUntil = [&](const std::function<bool()>& done) {
            return test::processEventsUntil([&] {
                clock.advance(kGathered);
                return done();
            });
        };
        // What the 30 windows still bring is read before the count begins; the mark that tells
        // the count is whole costs what it costs here, and is taken off.
        readEverythingSoFar();
        const std::uint64_t markFrom = areas->requestsSent();
        readEverythingSoFar();
        const std::uint64_t mark = areas->requestsSent() - markFrom;
        const std::uint64_t before = areas->requestsSent();
        const int marked = changes;
        constexpr int kComings = 10;
        for (int i = 0; i < kComings; ++i) {
            const xcb_window_t w = other->window(500, 300, 400, 300);
            ASSERT_TRUE(settledUntil([&] { return other->managed(w); }));
            xcb_configure_window(other->connection(), w, kMoveAndResize,
                                 std::array<std::uint32_t, 4>{600, 350, 320, 240}.data());
            xcb_unmap_window(other->connection(), w);
            xcb_flush(other->connection());
            ASSERT_TRUE(settledUntil([&] { return !other->managed(w); }));
            other->destroy(w);
        }
        EXPECT_EQ(changes, marked) << "nothing took room";
        // What the manager still does after the last one (it tidies up its frame), read.
        readEverythingSoFar();
        const std::uint64_t requests = areas->requestsSent() - before;
        EXPECT_GE(requests, mark);
        EXPECT_LE(requests - mark, 12u * kComings) << "the mark costs " << mark;
    }
}

INSTANTIATE_TEST_SUITE_P(Desks, DeskWorkAreas, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "under_openbox" : "without_a_window_manager");
});

}  // namespace
}  // namespace ovistra

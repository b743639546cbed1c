// The real application's heap while the user works it: depth steps by hotkey and the settings
// opened with the gear and closed with Back, through XTest. Every change of the state rebuilt the
// tray menu, whose old submenus stayed until the exit: the heap grew by about 130 KB a change in
// a straight line (73 MB over 400 depth steps and 100 openings and closings), and a leak check
// at the exit saw nothing. The heap is read from /proc/<pid>/smaps while the process runs.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform_x11/PrivateXServer.h"
#include "platform_x11/XTestKeyboard.h"
#include "support/AppRun.h"
#include "support/Desk.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using namespace test::xkeys;
using Clock = std::chrono::steady_clock;

constexpr const char* kSettings =
    R"({"launchReminderSuppressed": true, "guideDialogEnabled": false, "hotkeysEnabled": true,
        "advancedMode": true})";

// The resident size of the process's [heap] and unnamed anonymous mappings, in kB: what grows
// when what it allocates is never freed (the libraries' files and shared memory are left out).
long heapKb(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool counted = false;
    long sum = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        // A mapping's own line: "start-end perms offset device inode [path]".
        if (first.find('-') != std::string::npos && first.find(':') == std::string::npos) {
            std::string perms, offset, device, inode, path;
            fields >> perms >> offset >> device >> inode >> path;
            counted = path.empty() || path == "[heap]";
        } else if (counted && first == "Rss:") {
            long kb = 0;
            fields >> kb;
            sum += kb;
        }
    }
    return sum;
}

using Rect = test::Desk::Rect;

// The application's control panel on a desk without a window manager, where its window is a
// child of the root.
class PanelOnScreen {
public:
    explicit PanelOnScreen(const char* display) : x_(display), desk_(x_) {}
    bool ok() const { return x_.ok(); }

    std::optional<Rect> find() {
        xcb_connection_t* c = x_.connection();
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, x_.root()), nullptr);
        if (!tree) return std::nullopt;
        std::optional<Rect> out;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !out; ++i) {
            if (x_.title(kids[i]) == test::kPanelTitle && viewable(kids[i])) {
                out = desk_.frameOf(kids[i]);
            }
        }
        std::free(tree);
        return out;
    }
    // Its width once it has kept it through a few reads: a change of layout resizes it in steps.
    std::optional<int> settledWidth() {
        std::optional<int> last;
        int same = 0;
        for (int i = 0; i < 500 && same < 5; ++i) {
            const auto r = find();
            const std::optional<int> w = r ? std::optional<int>(r->width) : std::nullopt;
            same = w && w == last ? same + 1 : 0;
            last = w;
            std::this_thread::sleep_for(20ms);
        }
        return same >= 5 ? last : std::nullopt;
    }
    // A click at (x, y) of the window, through XTest.
    void click(const Rect& at, int x, int y) {
        desk_.clickAt(at.x + x, at.y + y);
        xcb_connection_t* c = x_.connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

private:
    bool viewable(xcb_window_t w) {
        xcb_connection_t* c = x_.connection();
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool out = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return out;
    }

    test::OtherClient x_;
    test::Desk desk_;
};

// The panel's controls at its layout of 1x on a 1920×1080 desk (where it fits at that scale),
// from the window's top left; the gear from its top right.
constexpr int kGearFromRight = 32, kGearY = 35;
constexpr int kBackX = 60, kBackY = 145;

TEST(HeapSoakApp, DepthStepsAndSettingsOpeningsLeaveTheHeapFlat) {
    PrivateXServer server;
    ASSERT_TRUE(server.ok());
    const char* display = server.display();
    ASSERT_TRUE(server.xrandr({"--setmonitor", "Desk", "1920/508x1080/286+0+0", "screen"}));
    Keyboard keyboard(display);
    ASSERT_TRUE(keyboard.ok());

    test::AppUser user(kSettings);
    test::Launch launch;
    launch.environment.insert("DISPLAY", display);
    test::AppRun app(user, launch);
    ASSERT_TRUE(app.waitForLine("hotkey: registered 6/6", 1, 60s)) << app.failureReport();
    ASSERT_TRUE(app.waitForLine("screen-fit:", 1, 60s)) << app.failureReport();
    // The depth model's load is the start's last large allocation: on a loaded machine it ended
    // within the measured changes (3.3 MB at once).
    ASSERT_TRUE(app.waitForLine("model ready", 1, 120s)) << app.failureReport();
    ASSERT_NE(app.log().find("scale 1.00"), std::string::npos)
        << "the clicks land where the controls are at 1x\n"
        << app.tail();
    PanelOnScreen panel(display);
    ASSERT_TRUE(panel.ok());
    const std::optional<int> panelWidth = panel.settledWidth();
    ASSERT_TRUE(panelWidth) << "the panel never kept one width\n" << app.tail();

    int depthSteps = 0;
    // Five steps up, five down: every press is a change (none at the end of the range).
    const auto stepDepth = [&](int n) {
        keyboard.chord({kControlL, kAltL}, (n / 5) % 2 == 0 ? kKeyRightBrace : kKeyLeftBrace);
        ++depthSteps;
        return app.waitForLine("hotkey: depth", depthSteps, 20s);
    };
    // The gear, then Back, each clicked again when the panel has not changed within 5 s of a
    // click: a click while the layout change before it still runs may fall on its picture. The
    // settings make the window about two thirds as wide; the panel comes back within a few
    // pixels of its width.
    const int narrow = *panelWidth * 4 / 5;
    const auto openAndClose = [&]() -> std::string {
        for (bool open : {true, false}) {
            bool changed = false;
            for (int attempt = 0; attempt < 3 && !changed; ++attempt) {
                const auto r = panel.find();
                if (!r) return "the panel's window is gone";
                panel.click(*r, open ? r->width - kGearFromRight : kBackX, open ? kGearY : kBackY);
                const auto until = Clock::now() + 5s;
                while (!changed && Clock::now() < until) {
                    const auto now = panel.find();
                    changed = now && (open ? now->width < narrow : now->width >= narrow);
                    std::this_thread::sleep_for(20ms);
                }
            }
            const std::optional<int> settled = panel.settledWidth();
            if (!changed || !settled || (open ? *settled >= narrow : *settled < narrow)) {
                return std::string(open ? "the gear opened no settings"
                                        : "Back closed no settings") +
                       " (the window is " + std::to_string(settled.value_or(-1)) +
                       " wide; the panel was " + std::to_string(*panelWidth) + ")";
            }
        }
        return "";
    };

    // What the first changes fill stays filled: Qt's caches, the fonts' glyphs, the log's buffers.
    for (int n = 0; n < 20; ++n) {
        ASSERT_TRUE(stepDepth(n)) << app.failureReport();
        ASSERT_EQ(openAndClose(), "") << app.failureReport();
    }
    const long before = heapKb(app.pid());
    constexpr int kSteps = 200, kOpenings = 50;
    // The heap every 50 steps: a step once is something the run met once, a slope a leak.
    std::string samples = std::to_string(before);
    for (int n = 0; n < kSteps; ++n) {
        ASSERT_TRUE(stepDepth(n)) << app.failureReport();
        if (n % (kSteps / kOpenings) == 0) {
            ASSERT_EQ(openAndClose(), "") << app.failureReport();
        }
        if ((n + 1) % 50 == 0) {
            samples += " " + std::to_string(heapKb(app.pid()));
        }
    }
    const long after = heapKb(app.pid());
    // The bound for 400 steps and 100 openings and closings, here for fewer: a leak of 20 KB a
    // change still breaks it, and the old tray menu's 130 KB broke it six times over. What it
    // leaves room for is a transient peak that the allocator keeps (3.3 MB at once in 2 runs of
    // 13, at no fixed moment), not a slope.
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer the application's freed blocks wait in its quarantine (256 MiB)
    // before they are reused: the heap swung by 20 MB between samples there, so the bound holds
    // only in a normal build. The sanitizer tree still runs the changes, for what it checks.
    EXPECT_LE(after - before, 6 * 1024)
        << "the heap grew by " << after - before << " kB over " << kSteps << " depth steps and "
        << kOpenings << " settings openings and closings (every 50 steps: " << samples << " kB)";
#endif
    std::cerr << "heap: " << before << " kB after the warm-up, " << after << " kB after " << kSteps
              << " depth steps and " << kOpenings << " settings openings and closings\n";
    ASSERT_TRUE(app.running()) << app.failureReport();
    EXPECT_TRUE(app.quit()) << app.tail();
}

}  // namespace
}  // namespace ovistra

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "xorg/DeskDocks.h"
#include "xorg/DummyDesk.h"
#include "xorg/XorgApp.h"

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
    bool docks;
    // The source monitor's work area, as the log gives its size and as the frame must keep to.
    DisplayRect work;
    const char* logged;
    friend void PrintTo(const DeskCase& c, std::ostream* os) { *os << c.name; }
};

// The real application on a desk of two 1920 × 1080 monitors under openbox: the basic panel
// opens on the source monitor (A, left, primary, under the pointer), which has another program's
// 32-row dock along its top and 120-row dock along its bottom, or none.
class WorkAreaApp : public ::testing::TestWithParam<DeskCase> {};

TEST_P(WorkAreaApp, TheBasicPanelFitsBesideTheDocksOfItsMonitor) {
    OVISTRA_NEED_DUMMY_XORG();
    const auto& c = GetParam();
    DummyDesk desk;
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(desk.light("DUMMY0", 1920, 1080, 0, 0));
    desk.setEdid("DUMMY0", DummyDesk::edid("DEL", 0xa0c5, 12345, "DELL U2419H"));
    ASSERT_TRUE(desk.light("DUMMY1", 1920, 1080, 1920, 0));
    desk.setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, "XREAL Air"));
    desk.setPrimary("DUMMY0");
    desk.fitFramebuffer();
    desk.warpPointer(960, 540);

    test::WindowManager wm(DummyDesk::display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    test::OtherClient other(DummyDesk::display());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.windowManagerReady());
    if (c.docks) {
        test::mapDock(other, {0, 0, 1920, 32}, test::topStrut(32, 0, 1919));
        test::mapDock(other, {0, 960, 1920, 120}, test::bottomStrut(120, 0, 1919));
    }
    auto probe = platform::x11::createEwmhWindowSystem(DummyDesk::display(), true);

    test::TempDir dir;
    test::XorgApp app(dir.path(), kSettings);
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(app.waitFor("screen-fit:")) << app.log();
    EXPECT_EQ(app.count(c.logged), 1) << app.log();

    std::optional<DisplayRect> frame;
    const bool fits = test::eventually([&] {
        const auto own = probe->windowsOfProcess(app.pid());
        frame = own && !own->empty() ? probe->frame(own->front()) : std::nullopt;
        return frame && inside(*frame, c.work);
    });
    // The fit's correction after the window manager placed the window has run by now.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    const auto own = probe->windowsOfProcess(app.pid());
    ASSERT_TRUE(own && !own->empty());
    frame = probe->frame(own->front());
    ASSERT_TRUE(frame);
    EXPECT_TRUE(fits && inside(*frame, c.work))
        << "frame " << text(*frame) << " beside the docks " << text(c.work) << "\n"
        << app.log();

    // The whole desk as the server shows it: the docks, and the panel between them.
    auto* img = xcb_get_image_reply(
        desk.c(),
        xcb_get_image(desk.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, desk.root(), 0, 0, 3840, 1080, ~0u),
        nullptr);
    ASSERT_NE(img, nullptr);
    QImage shot(xcb_get_image_data(img), 3840, 1080, QImage::Format_RGB32);
    EXPECT_TRUE(shot.copy().save(QString::fromStdString(
        (test::outputDir() / (std::string("work-area-") + c.name + ".png")).string())));
    std::free(img);

    if (!c.docks) {
        // The docks come while the panel is open: it shrinks to the room between them, and
        // the nudge into view leaves alone a window that shows 98 % or more.
        test::mapDock(other, {0, 0, 1920, 32}, test::topStrut(32, 0, 1919));
        test::mapDock(other, {0, 960, 1920, 120}, test::bottomStrut(120, 0, 1919));
        const DisplayRect beside{0, 32, 1920, 928};
        EXPECT_TRUE(test::eventually([&] {
            frame = probe->frame(own->front());
            return frame && frame->height <= beside.height &&
                   shownShare(*frame, beside) >= kNudgeShare;
        })) << "frame "
            << text(*frame) << " beside the docks " << text(beside) << "\n"
            << app.log();
    }
    EXPECT_TRUE(app.quit());
}

INSTANTIATE_TEST_SUITE_P(
    Desks, WorkAreaApp,
    ::testing::Values(
        DeskCase{
            "top_and_bottom_docks", true, {0, 32, 1920, 928}, "screen-fit: work 1920\u00d7928px"},
        DeskCase{"no_docks", false, {0, 0, 1920, 1080}, "screen-fit: work 1920\u00d71080px"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovistra

// A dialog the panel opens, on a screen too small for it at full size: the real window under
// openbox, with another program's dock leaving the 688 rows of a 1280 × 720 screen beside a
// desktop panel, clicked with XTest.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fakes/FakeClock.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/RemoteHost.h"
#include "session/SessionFakes.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "ui/dialogs/DialogWindow.h"
#include "ui/dialogs/RemoteScreenWindow.h"
#include "ui/kit/ScreenWorkAreas.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "xorg/DeskDocks.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Phase = RemoteHost::Phase;

// The rows a 720-row screen keeps beside a 32-pixel desktop panel. (A room 1280 columns wide
// would be under a quarter of the test server's screen, which the work areas take for a broken
// dock and leave out.)
constexpr int kRoomHeight = 688;

struct DialogOnASmallScreen : ::testing::TestWithParam<AppLanguage> {
    std::unique_ptr<test::WindowManager> wm;
    std::unique_ptr<test::OtherClient> x;
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    test::Events events;
    std::shared_ptr<test::FakeRemoteHost> host;
    std::unique_ptr<AppState> state;
    QRect room;

    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
    }

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr);
        wm = std::make_unique<test::WindowManager>(display);
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        x = std::make_unique<test::OtherClient>(display);
        ASSERT_TRUE(x->windowManagerReady());
        // A dock along the bottom edge of the screen leaves it the rows of the room.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        room = QRect(screen.x(), screen.y(), screen.width(), kRoomHeight);
        const auto w = static_cast<std::uint32_t>(screen.width());
        const auto bottom = static_cast<std::uint32_t>(screen.height() - kRoomHeight);
        test::mapDock(*x, {0, kRoomHeight, screen.width(), bottom},
                      test::bottomStrut(bottom, 0, w - 1));
        ASSERT_TRUE(test::processEventsUntil(
            [this] {
                return ui::ScreenWorkAreas::shared().of(QGuiApplication::primaryScreen()) == room;
            },
            10s))
            << "the dock's room";

        host = std::make_shared<test::FakeRemoteHost>(events);
        AppStateServices services;
        services.clock = &clock;
        services.settings = &store;
        services.makeRemoteHost = [this]() -> std::shared_ptr<RemoteHost> { return host; };
        services.remoteWindows = std::make_shared<RemoteScreenWindowsService>();
        state = std::make_unique<AppState>(std::move(services));
        state->setLanguage(GetParam());
    }

    void TearDown() override {
        RemoteScreenWindow::close();
        test::processEventsUntil([] { return false; }, 50ms);
        state.reset();
        x.reset();
        wm.reset();
    }

    void clickAt(QPoint global) {
        xcb_connection_t* c = x->connection();
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->root(),
                            static_cast<std::int16_t>(global.x()),
                            static_cast<std::int16_t>(global.y()), 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        test::processEventsUntil([] { return false; }, 60ms);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        test::processEventsUntil([] { return false; }, 40ms);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->root(), 5700, 1070, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

// The Remote Screen window at its tallest (a dropped connection: the steps, the code, the
// troubleshooting card, the notice and Close) is 703 pixels high with its title bar to come: it
// opens smaller, inside the room, and its Close button answers a click there.
TEST_P(DialogOnASmallScreen, TheRemoteScreenWindowFitsTheRoomAndClosesFromItsButton) {
    state->setRemoteScreenMode(true);
    host->onPhase(Phase::dropped());
    DialogWindow* window = RemoteScreenWindow::window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Framed by the window manager, then fitted and centred once more.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return window->frameGeometry().size() != window->size(); }, 5s));
    test::processEventsUntil([] { return false; }, 300ms);
    const QRect frame = window->frameGeometry();
    const double scale = ui::UiScale::of(window);
    std::printf("%s Remote Screen window: scale %.3f, frame %d,%d %d×%d\n",
                GetParam() == AppLanguage::th ? "th" : "en", scale, frame.x(), frame.y(),
                frame.width(), frame.height());
    EXPECT_LT(scale, 1.0);
    EXPECT_TRUE(room.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "×" << frame.height();
    auto* close = window->findChild<QAbstractButton*>(QStringLiteral("remoteClose"));
    ASSERT_NE(close, nullptr);
    const QRect button(close->mapToGlobal(QPoint(0, 0)), close->size());
    EXPECT_TRUE(room.contains(button));
    const auto dir = test::outputDir() / "panel-fit";
    std::filesystem::create_directories(dir);
    window->grab().save(
        QString::fromStdString((dir / (std::string(GetParam() == AppLanguage::th ? "th" : "en") +
                                       "-remote-screen-in-688-rows.png"))
                                   .string()));
    clickAt(button.center());
    EXPECT_TRUE(test::processEventsUntil([&] { return !window->isVisible(); }, 5s))
        << "Close closed the window";
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogOnASmallScreen,
                         ::testing::Values(AppLanguage::en, AppLanguage::th), [](const auto& info) {
                             return std::string(info.param == AppLanguage::th ? "Thai" : "English");
                         });

}  // namespace
}  // namespace ovistra

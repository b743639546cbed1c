#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "platform/x11/X11GlobalHotkeys.h"
#include "platform_x11/XTestKeyboard.h"
#include "session/AppState.h"
#include "session/HotkeyManager.h"
#include "session/SessionFixture.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CompactSidebar.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/ResolutionMenuButton.h"
#include "ui/panel/SidebarPopover.h"

namespace ovistra::panel {
namespace {

using namespace std::chrono_literals;
using namespace ovistra::test::xkeys;

// The compact strip with a popover open, on a real X server with the session's global hotkeys
// grabbed on the root window; XTest presses the keys as a keyboard would.
struct PopoverHotkeys : ::testing::Test {
    std::unique_ptr<ovistra::test::SessionFixture> f;
    std::unique_ptr<QWidget> window;
    ControlPanelView* view = nullptr;
    Keyboard keyboard;

    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
        ui::EasedProgress::setAnimationsEnabled(false);
    }

    void SetUp() override {
        ASSERT_TRUE(keyboard.ok());
        ovistra::test::SessionFixture::Options options;
        options.makeHotkeyManager = [] {
            return std::make_shared<HotkeyManager>(platform::x11::createX11GlobalHotkeys());
        };
        f = std::make_unique<ovistra::test::SessionFixture>(std::move(options));
        ASSERT_TRUE(f->state->hotkeyFailures().empty());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        ControlPanelView::Options panel;
        panel.cards = standardCards(f->store);
        panel.screenAccess = [] { return true; };
        view = new ControlPanelView(*f->state, f->clock, std::move(panel), window.get());
        layout->addWidget(view);
        window->move(100, 80);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        view->collapseToSidebar();
        ASSERT_TRUE(ovistra::test::processEventsUntil([this] { return view->sidebar(); }, 3s));
    }

    void TearDown() override {
        window.reset();
        if (f) {
            f->drain();
        }
        f.reset();
    }

    // Opens the popover of `panel` as its icon would and waits until the X server shows it.
    SidebarPopover* open(SidebarPanel panel) {
        view->viewState().setActivePanel(panel);
        SidebarPopover* pop = nullptr;
        const bool shown = ovistra::test::processEventsUntil(
            [&] {
                pop = view->sidebar()->popover();
                return pop != nullptr && pop->isVisible();
            },
            3s);
        return shown && QTest::qWaitForWindowExposed(pop) ? pop : nullptr;
    }
};

// The emergency stop and the depth keys work while the user watches with a popover left open;
// the popover stays open, and Escape pressed on the keyboard still closes it.
TEST_F(PopoverHotkeys, GlobalHotkeysArriveWhileAPopoverIsOpen) {
    SidebarPopover* pop = open(SidebarPanel::settings);
    ASSERT_NE(pop, nullptr);

    ovistra::test::LogMark mark;
    keyboard.chord({kControlL, kAltL}, kKeyS);
    ASSERT_TRUE(
        ovistra::test::processEventsUntil([&] { return mark.contains("hotkey: start"); }, 3s));
    f->drain();
    EXPECT_EQ(f->state->status(), AppStatus::running());

    const double depth = f->state->depthStrengthPercent();
    keyboard.chord({kControlL, kAltL}, kKeyRightBrace);
    ASSERT_TRUE(ovistra::test::processEventsUntil(
        [&] { return f->state->depthStrengthPercent() > depth; }, 3s));

    keyboard.chord({kControlL, kAltL}, kKeyS);
    ASSERT_TRUE(
        ovistra::test::processEventsUntil([&] { return mark.contains("hotkey: stop"); }, 3s));
    f->drain();
    EXPECT_EQ(f->state->status(), AppStatus::idle());
    EXPECT_EQ(view->sidebar()->popover(), pop);
    EXPECT_TRUE(pop->isVisible());

    ASSERT_TRUE(ovistra::test::processEventsUntil([&] { return pop->isActiveWindow(); }, 3s));
    keyboard.tap(0xff1b);  // Escape
    ASSERT_TRUE(ovistra::test::processEventsUntil(
        [&] { return view->sidebar()->popover() == nullptr; }, 3s));
    EXPECT_EQ(view->viewState().activePanel(), std::nullopt);
}

// A control's own menu grabs the keyboard for as long as it is open; the popover that opened it
// stays open through that and after a pick.
TEST_F(PopoverHotkeys, AMenuOpenedInsideThePopoverKeepsItOpen) {
    SidebarPopover* pop = open(SidebarPanel::output);
    ASSERT_NE(pop, nullptr);
    auto* button = pop->findChild<ResolutionMenuButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(ovistra::test::processEventsUntil(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        },
        3s));
    QTest::qWait(200);  // the focus changes of the keyboard grab come and go
    EXPECT_EQ(view->sidebar()->popover(), pop);
    ASSERT_FALSE(menu->actions().isEmpty());
    menu->actions().back()->trigger();
    menu->close();
    QTest::qWait(200);
    EXPECT_EQ(view->sidebar()->popover(), pop);
    EXPECT_TRUE(pop->isVisible());
}

}  // namespace
}  // namespace ovistra::panel

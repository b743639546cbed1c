/*
 * Drives the panel through its collapsed form: a strip of icons and tiles, horizontal or vertical,
 * whose icons open popovers in windows of their own. Clicks go to the real widgets, and the tests
 * then compare the view state, the AppState and the window geometry with one another. The strip
 * exists only while the panel is collapsed, so it is fetched again through bar() after each
 * collapse. Layout settles in real time, but the placement after expanding waits for the fake
 * clock.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "engine/LiveStats.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "support/ScriptedDisplays.h"
#include "support/TestSupport.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/SidebarButtonFace.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/CompactSidebar.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/ScreenFit.h"
#include "ui/panel/SidebarPopover.h"

namespace ovistra::panel {
namespace {

using fakes::FakeDisplayServices;

// Shared by the screen given to the view and by the expected placement computed in the first test,
// so the two cannot drift apart.
const QRectF kWork(0, 0, 1920, 1040);

// The whole panel with the standard cards over a fake session, in a window on one screen.
struct SidebarFixture : test::PanelWindowFixture {
    // Builds the window by hand instead of calling showControlPanel, because it has to be
    // frameless and moved before it is shown. Without a frame, the window's position and its
    // content's corner coincide, which the anchoring checks and the composed pictures use.
    void SetUp() override {
        state = test::makeRenderingState(clock, store, ovistra::test::laptopAndWideGlasses);
        window = std::make_unique<QWidget>();
        window->setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        ControlPanelView::Options options;
        options.cards = standardCards(store);
        options.screenAccess = [] { return true; };
        options.screens = test::oneScreen(kWork);
        view = new ControlPanelView(*state, clock, std::move(options), window.get());
        layout->addWidget(view);
        window->move(200, 100);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Spends about 30 ms of real time on layout and events. The fake clock stands still here, so
    // whatever waits for it happens only when a test advances it.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    // Presses at the centre of the widget. The assertion ends only this helper, not the calling
    // test, when the widget is null.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    PanelViewState& vs() const { return view->viewState(); }
    CompactSidebar* bar() const { return view->sidebar(); }
    // Starts from the full panel, whose header holds the button. Pointers into an earlier strip
    // must not be used afterwards.
    void collapse() {
        click(view->fullPanel()->header()->button(HeaderControl::collapse));
        ASSERT_NE(bar(), nullptr);
    }
    // Searches the application's top-level windows instead of asking the strip for its popover, so
    // one left open by another icon is counted too.
    std::vector<SidebarPopover*> openPopovers() const {
        std::vector<SidebarPopover*> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<SidebarPopover*>(w); p != nullptr && p->isVisible()) {
                out.push_back(p);
            }
        }
        return out;
    }
    bool accented(SidebarPanel p) const {
        return static_cast<ui::SidebarButtonFace*>(bar()->icon(p))->faceStyle().accent;
    }
    // The window with the open popover drawn where it stands on the screen.
    void screenshot(const std::string& name) {
        settle();
        // Works in screen coordinates and shifts everything by the area's corner. With the window
        // at (200, 100) and no popover, the area starts at (188, 88) after the margin of 12, and
        // the window is drawn at (12, 12).
        QRect area = window->frameGeometry();
        SidebarPopover* pop = bar()->popover();
        // The popover is a separate window, so grabbing the panel's window does not include it.
        if (pop != nullptr) {
            area = area.united(pop->geometry());
        }
        area.adjust(-12, -12, 12, 12);
        QImage image(area.size(), QImage::Format_ARGB32);
        image.fill(QColor(40, 40, 48));
        QPainter p(&image);
        p.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
        if (pop != nullptr) {
            p.drawPixmap(pop->geometry().topLeft() - area.topLeft(), pop->grab());
        }
        // Painting has to be finished before the image is saved.
        p.end();
        std::filesystem::create_directories(ovistra::test::outputDir());
        ASSERT_TRUE(
            image.save(QString::fromStdString((ovistra::test::outputDir() / name).string())));
    }
};

TEST_F(SidebarFixture, CollapseRotateAndExpandKeepTheWindowAnchored) {
    // The top left corner must stay put through both collapsing and rotating, though the window's
    // size changes each time.
    const QPoint corner = window->pos();
    collapse();
    EXPECT_TRUE(vs().compactMode());
    EXPECT_FALSE(view->fullPanel()->isVisible());
    EXPECT_EQ(window->size(), bar()->size());
    EXPECT_EQ(window->pos(), corner);
    EXPECT_GT(bar()->width(), bar()->height());
    EXPECT_TRUE(bar()->hintLine()->isVisible());

    click(bar()->tile(SidebarTileKind::rotate));
    EXPECT_FALSE(vs().sidebarHorizontal());
    EXPECT_EQ(bar()->width(), 56);
    EXPECT_EQ(window->size(), bar()->size());
    EXPECT_EQ(window->pos(), corner);
    EXPECT_FALSE(bar()->hintLine()->isVisible());

    // Recorded while the strip still exists, since the expanded position is computed from where
    // the strip stood.
    const QRectF strip(window->frameGeometry());
    click(bar()->tile(SidebarTileKind::expand));
    EXPECT_FALSE(vs().compactMode());
    EXPECT_EQ(view->sidebar(), nullptr);
    EXPECT_GT(window->width(), 300);
    // The placement waits for the full panel to size its window.
    clock.advance(ControlPanelView::kPlacementDelay);
    settle();
    // Uses the window's final size, so it can only be computed after the delay has passed and the
    // panel has settled.
    const QPointF expected = expandPlacement(strip, QSizeF(window->frameGeometry().size()), kWork);
    EXPECT_EQ(window->frameGeometry().topLeft(), expected.toPoint());
    // The strip starts as a column again only because its orientation is the view's.
    collapse();
    EXPECT_FALSE(vs().sidebarHorizontal());
}

TEST_F(SidebarFixture, EachIconOpensItsPopoverAndASecondClickClosesIt) {
    collapse();
    // Each round ends with no popover open, so the count of one in the next round can only come
    // from that round's click.
    for (SidebarPanel panel : kAllSidebarPanels) {
        SCOPED_TRACE(rawValue(panel).toStdString());
        click(bar()->icon(panel));
        ASSERT_EQ(openPopovers().size(), 1u);
        SidebarPopover* pop = openPopovers().front();
        EXPECT_EQ(pop->panel(), panel);
        EXPECT_EQ(vs().activePanel(), panel);
        EXPECT_TRUE(accented(panel));
        const auto width = sidebarPanelInfo(panel, AppLanguage::en).popoverWidth;
        // Panels without a width of their own are left out of the check.
        if (width) {
            EXPECT_EQ(pop->width(), static_cast<int>(*width));
        }
        // Only the monitor and output headers carry a switch.
        EXPECT_EQ(pop->headerSwitch() != nullptr,
                  panel == SidebarPanel::monitor || panel == SidebarPanel::output);
        // A horizontal strip high on the screen opens its popovers below, clear of the whole
        // window: its hint line stays readable.
        QWidget* icon = bar()->icon(panel);
        // Compares screen coordinates: the icon's lower edge is mapped from the icon, while a
        // top-level popover's geometry is already global.
        EXPECT_GT(pop->geometry().top(), icon->mapToGlobal(QPoint(0, icon->height())).y());
        EXPECT_FALSE(pop->geometry().intersects(window->frameGeometry()));

        click(bar()->icon(panel));
        EXPECT_TRUE(openPopovers().empty());
        EXPECT_EQ(vs().activePanel(), std::nullopt);
        EXPECT_FALSE(accented(panel));
    }
}

TEST_F(SidebarFixture, AnotherIconSwitchesStraightToItsPopoverAndEscapeCloses) {
    collapse();
    click(bar()->icon(SidebarPanel::source));
    // The source popover is still open at this click; the count of one shows that it gave way to
    // the new one.
    click(bar()->icon(SidebarPanel::output));
    ASSERT_EQ(openPopovers().size(), 1u);
    EXPECT_EQ(openPopovers().front()->panel(), SidebarPanel::output);
    EXPECT_EQ(vs().activePanel(), SidebarPanel::output);
    EXPECT_FALSE(accented(SidebarPanel::source));
    EXPECT_TRUE(accented(SidebarPanel::output));

    // Sent to the popover itself, which is a window of its own, and not to the strip.
    QTest::keyClick(openPopovers().front(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(openPopovers().empty());
    EXPECT_EQ(vs().activePanel(), std::nullopt);

    // Rotating closes an open popover and empties the hint line.
    click(bar()->icon(SidebarPanel::preset));
    // Put in by hand so that there is a text to clear; rotating must leave the line without a
    // value, not with the old text.
    vs().setHoveredHelp(QStringLiteral("Preset"));
    click(bar()->tile(SidebarTileKind::rotate));
    EXPECT_TRUE(openPopovers().empty());
    EXPECT_EQ(vs().hoveredHelp(), std::nullopt);
}

TEST_F(SidebarFixture, PanelStateSurvivesTheSwitchBothWays) {
    // Set before collapsing, so the check at the end shows that the layout choice outlives the
    // strip.
    state->setAdvancedMode(true);
    settle();
    collapse();
    // Changes made from the strip and its popovers reach AppState ...
    click(bar()->tile(SidebarTileKind::language));
    EXPECT_EQ(state->language(), AppLanguage::th);
    click(bar()->tile(SidebarTileKind::pin));
    EXPECT_TRUE(state->pinOnTop());
    click(bar()->icon(SidebarPanel::monitor));
    // The header hands out its switch as a more general type; the cast gives access to its checked
    // state, which starts on and must reach the AppState when clicked off.
    auto* monitorSwitch = qobject_cast<ui::ThemedSwitch*>(bar()->popover()->headerSwitch());
    ASSERT_NE(monitorSwitch, nullptr);
    EXPECT_TRUE(monitorSwitch->isChecked());
    monitorSwitch->click();
    settle();
    EXPECT_FALSE(state->monitorEnabled());
    // ... and closing the popover or expanding loses none of them.
    click(bar()->tile(SidebarTileKind::expand));
    EXPECT_TRUE(openPopovers().empty());
    EXPECT_EQ(state->language(), AppLanguage::th);
    EXPECT_TRUE(state->pinOnTop());
    EXPECT_FALSE(state->monitorEnabled());
    EXPECT_TRUE(state->advancedMode());
    EXPECT_TRUE(view->fullPanel()->isVisible());
}

// Covers two ways out of the strip besides the expand tile: a request to show the settings, and a
// drag on one of the bands.
TEST_F(SidebarFixture, SettingsRequestsAndDragBandsExpand) {
    collapse();
    state->setShowSettings(true);
    settle();
    EXPECT_FALSE(vs().compactMode());

    collapse();
    // Collapsing has withdrawn the settings request; if it were still set, it would contradict the
    // collapsed state.
    EXPECT_FALSE(state->showSettings());
    QWidget* band = bar()->expandBands()[1];
    // The press is at (10, 3). A move of 28 straight down leaves the strip collapsed; the next
    // position, 29 across and 20 down from the press, expands it. No release is sent, so the
    // expansion comes during the drag.
    test::press(band, QPoint(10, 3));
    test::dragTo(band, QPoint(10, 3 + 28));
    EXPECT_TRUE(vs().compactMode());
    test::dragTo(band, QPoint(10 + 29, 3 + 20));
    settle();
    EXPECT_FALSE(vs().compactMode());
}

TEST_F(SidebarFixture, HoveringATileShowsItsTipInTheHintLine) {
    collapse();
    QWidget* expand = bar()->tile(SidebarTileKind::expand);
    QWidget* rotate = bar()->tile(SidebarTileKind::rotate);
    // The expected texts are the English ones, the language the state starts with.
    test::hover(expand);
    EXPECT_EQ(vs().hoveredHelp(), "Expand window");
    test::hover(rotate);
    // The first tile's exit comes after the second took the line: it stays.
    test::unhover(expand);
    EXPECT_EQ(vs().hoveredHelp(), "Rotate sidebar (vertical/horizontal)");
    test::unhover(rotate);
    EXPECT_EQ(vs().hoveredHelp(), std::nullopt);
}

TEST_F(SidebarFixture, Screenshots) {
    struct Shot {
        std::string file;
        bool horizontal;
        AppLanguage lang;
        SidebarPanel panel;
    };
    // Every popover in both languages, half of them from a row and half from a column.
    std::vector<Shot> shots;
    bool horizontal = true;
    for (SidebarPanel panel : kAllSidebarPanels) {
        for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
            shots.push_back({std::string("sidebar-") + (horizontal ? "row-" : "column-") +
                                 rawValue(panel).toStdString() +
                                 (lang == AppLanguage::th ? "-th.png" : "-en.png"),
                             horizontal, lang, panel});
        }
        // Flips after both languages of a panel, so the two pictures of one popover share an
        // orientation. The first panel gives a row, the second a column.
        horizontal = !horizontal;
    }
    // Sets the running status and a frame rate directly, without starting a session, so the
    // popovers have live values to draw.
    state->setStatus(AppStatus::running());
    state->stats().setRenderFPS(59.8);
    collapse();
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        state->setLanguage(shot.lang);
        // The Thai picture follows the English one of the same panel. Were that popover still
        // open, the click below would close it, and there would be nothing to draw.
        vs().setActivePanel(std::nullopt);
        vs().setSidebarHorizontal(shot.horizontal);
        settle();
        click(bar()->icon(shot.panel));
        ASSERT_NE(bar()->popover(), nullptr);
        screenshot(shot.file);
    }
    // Closes the last popover while the strip it belongs to still exists, before tear-down
    // destroys the window.
    vs().setActivePanel(std::nullopt);
    settle();
}

}  // namespace
}  // namespace ovistra::panel

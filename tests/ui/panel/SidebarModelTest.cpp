/*
 * Checks the model behind the sidebar strip: which tiles it has and how they look, where its
 * popovers open, and how large its window is. sidebarTiles turns a SidebarFacts value and a
 * language into an ordered list of tiles, so the tile tests alter a few facts and look at the
 * tiles affected. The geometry functions take rectangles as plain numbers: one picks the popover's
 * edge, another turns that edge into a position, and a third derives the strip's window frame from
 * the full panel's.
 */
#include <gtest/gtest.h>

#include "ui/kit/Theme.h"
#include "ui/panel/PanelTestSupport.h"
#include "ui/panel/SidebarModel.h"

namespace ovistra::panel {
namespace {

using K = SidebarTileKind;

// The common starting point: a selection that is ready and a status text. The tests override the
// facts they are about, so a new fact that matters to the tiles needs a sensible default here or
// in SidebarFacts.
SidebarFacts idleFacts() {
    SidebarFacts f;
    f.selectionReady = true;
    f.statusText = "Ready";
    return f;
}

// Returns a reference into the caller's vector, so that vector must outlive its use; do not pass a
// temporary. Kinds that occur more than once, such as divider and panelIcon, give the first match.
const SidebarTile& tileOf(const std::vector<SidebarTile>& tiles, K kind) {
    for (const SidebarTile& t : tiles) {
        if (t.kind == kind) {
            return t;
        }
    }
    // A reference cannot stand for "not found", so a missing tile throws, which googletest reports
    // as a failure of the running test.
    throw std::runtime_error("no such tile");
}

TEST(SidebarModel, TilesComeInStripOrderWithTheirTips) {
    const auto tiles = sidebarTiles(idleFacts(), AppLanguage::en);
    const std::vector<K> order = {K::dragHandle, K::expand,    K::rotate,    K::statusDot,
                                  K::panelIcon,  K::panelIcon, K::panelIcon, K::panelIcon,
                                  K::panelIcon,  K::panelIcon, K::divider,   K::start,
                                  K::divider,    K::fps,       K::divider,   K::language,
                                  K::settings,   K::divider,   K::pin};
    // Stops the test on a wrong count, because the loops below index the tiles without a bounds
    // check.
    ASSERT_EQ(tiles.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(tiles[i].kind, order[i]) << i;
    }
    // The six panel icons share one kind and differ by their panel, so their order needs this
    // second list. SidebarPanel::settings here is one of those icons and is distinct from the
    // K::settings tile near the end of the strip.
    const std::vector<SidebarPanel> icons = {SidebarPanel::source,   SidebarPanel::output,
                                             SidebarPanel::preset,   SidebarPanel::performance,
                                             SidebarPanel::settings, SidebarPanel::monitor};
    // The icons follow the drag handle, expand, rotate and status dot, so the first one is at
    // index 4 and the last at 9. A tile added before them shifts this offset.
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(tiles[4 + i].panel, icons[i]);
        EXPECT_EQ(tiles[4 + i].tip, sidebarPanelInfo(icons[i], AppLanguage::en).title);
    }
    EXPECT_EQ(tiles[0].tip, "Drag to move the window");
    // The status dot has no tip of its own: it shows the statusText set in idleFacts.
    EXPECT_EQ(tiles[3].tip, "Ready");
    EXPECT_EQ(tileOf(tiles, K::fps).tip, "Render fps");
    EXPECT_EQ(tileOf(tiles, K::pin).tip, QString::fromUtf8("Pin on top (Ctrl+Alt+P)"));
    // Checked in both directions: a divider must have no tip, and every other tile must have one.
    for (const SidebarTile& t : tiles) {
        EXPECT_EQ(t.kind == K::divider, t.tip.isEmpty());
    }
}

TEST(SidebarModel, StartAndRateTilesFollowTheSession) {
    // status, selectionReady, monitor, fps and lang are the input; the fields from symbol on
    // describe the expected start tile, and rate is the text of the fps tile.
    struct Case {
        const char* what;
        AppStatus::Kind status;
        bool selectionReady;
        bool monitor;
        double fps;
        AppLanguage lang;
        QString symbol;
        QString tip;
        bool enabled;
        double opacity;
        QString rate;
    };
    const QString dash = QString::fromUtf8("–");
    // The start tile is enabled when the session is active or the selection is ready, and is drawn
    // at 0.4 opacity otherwise. The rate needs both a running session and the monitor: 59.6 is
    // then shown as 60, while 30 during starting still gives the dash.
    const Case cases[] = {
        {"idle", AppStatus::Kind::idle, true, true, 0, AppLanguage::en, "play.fill",
         QString::fromUtf8("Start 3D (Ctrl+Alt+S)"), true, 1.0, dash},
        {"running", AppStatus::Kind::running, true, true, 59.6, AppLanguage::en, "stop.fill",
         QString::fromUtf8("Stop (Ctrl+Alt+S)"), true, 1.0, "60"},
        {"running, monitor off", AppStatus::Kind::running, true, false, 59.6, AppLanguage::en,
         "stop.fill", QString::fromUtf8("Stop (Ctrl+Alt+S)"), true, 1.0, dash},
        {"starting: stop face, no rate yet", AppStatus::Kind::starting, true, true, 30,
         AppLanguage::th, "stop.fill", QString::fromUtf8("หยุดแปลง (Ctrl+Alt+S)"), true, 1.0, dash},
        {"waiting", AppStatus::Kind::waitingOutput, true, true, 0, AppLanguage::en, "stop.fill",
         QString::fromUtf8("Stop (Ctrl+Alt+S)"), true, 1.0, dash},
        {"selection not ready", AppStatus::Kind::idle, false, true, 0, AppLanguage::th, "play.fill",
         QString::fromUtf8("เริ่มแปลง 3D (Ctrl+Alt+S)"), false, 0.4, dash},
        // An active session stays stoppable even when its selection went away.
        {"active without selection", AppStatus::Kind::waitingSource, false, true, 0,
         AppLanguage::en, "stop.fill", QString::fromUtf8("Stop (Ctrl+Alt+S)"), true, 1.0, dash},
    };
    for (const Case& c : cases) {
        // The tile lookups in this loop carry no message, so the trace names the case when one
        // fails.
        SCOPED_TRACE(c.what);
        SidebarFacts f = idleFacts();
        f.status = statusOf(c.status);
        f.selectionReady = c.selectionReady;
        f.monitorEnabled = c.monitor;
        f.renderFPS = c.fps;
        const auto tiles = sidebarTiles(f, c.lang);
        const SidebarTile& start = tileOf(tiles, K::start);
        EXPECT_EQ(start.symbol, c.symbol);
        EXPECT_EQ(start.tip, c.tip);
        // The stop face follows isActive() and not just the running state, so a session that is
        // starting or waiting can be stopped as well.
        EXPECT_EQ(start.stopLook, statusOf(c.status).isActive());
        EXPECT_EQ(start.enabled, c.enabled);
        EXPECT_DOUBLE_EQ(start.opacity, c.opacity);
        EXPECT_EQ(tileOf(tiles, K::fps).text, c.rate);
    }
}

TEST(SidebarModel, LanguagePinAndAccentTiles) {
    struct Case {
        AppLanguage lang;
        bool pinned;
        std::optional<SidebarPanel> open;
        QString languageText;
        QString languageTip;
        QString pinSymbol;
    };
    // The language tile shows the language a click would switch to, so it reads ไทย in English and
    // EN in Thai, while its tip is written in the current language.
    const Case cases[] = {
        {AppLanguage::en, false, std::nullopt, QString::fromUtf8("ไทย"), "Switch language to Thai",
         "pin"},
        {AppLanguage::th, true, SidebarPanel::monitor, "EN",
         QString::fromUtf8("เปลี่ยนภาษาเป็น English"), "pin.fill"},
        {AppLanguage::en, true, SidebarPanel::source, QString::fromUtf8("ไทย"),
         "Switch language to Thai", "pin.fill"},
    };
    for (const Case& c : cases) {
        SidebarFacts f = idleFacts();
        f.pinOnTop = c.pinned;
        f.activePanel = c.open;
        const auto tiles = sidebarTiles(f, c.lang);
        EXPECT_EQ(tileOf(tiles, K::language).text, c.languageText);
        EXPECT_EQ(tileOf(tiles, K::language).tip, c.languageTip);
        EXPECT_EQ(tileOf(tiles, K::pin).symbol, c.pinSymbol);
        EXPECT_EQ(tileOf(tiles, K::pin).filled, c.pinned);
        // Counting catches a second highlighted tile, and comparing the panel catches a highlight
        // on the wrong one. With no open panel the count must be zero.
        int accented = 0;
        for (const SidebarTile& t : tiles) {
            if (t.accent) {
                ++accented;
                EXPECT_EQ(t.panel, c.open);
            }
        }
        EXPECT_EQ(accented, c.open ? 1 : 0);
    }
}

TEST(SidebarModel, PanelsTheirRawValuesTitlesAndWidths) {
    // An empty width means that the panel info sets no popover width; of these panels only the
    // monitor has none.
    struct Case {
        SidebarPanel panel;
        const char* raw;
        const char* symbol;
        const char* th;
        std::optional<double> width;
    };
    const Case cases[] = {
        {SidebarPanel::preset, "preset", "wand.and.stars", "พรีเซ็ต", 440},
        {SidebarPanel::source, "source", "rectangle.on.rectangle", "จอต้นทาง", 440},
        {SidebarPanel::output, "output", "eyeglasses", "จอปลายทาง", 440},
        {SidebarPanel::settings, "settings", "slider.horizontal.3", "ภาพ 3D", 440},
        {SidebarPanel::performance, "performance", "bolt.fill", "ประสิทธิภาพ", 400},
        {SidebarPanel::monitor, "monitor", "gauge.with.dots.needle.67percent", "มอนิเตอร์เรียลไทม์",
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The raw text must lead back to the same panel. Changing one of these strings breaks the
        // lookup of any text that was written with the old one.
        EXPECT_EQ(rawValue(c.panel), c.raw);
        EXPECT_EQ(sidebarPanelFromRaw(c.raw), c.panel);
        const SidebarPanelInfo info = sidebarPanelInfo(c.panel, AppLanguage::th);
        EXPECT_EQ(info.symbol, c.symbol);
        EXPECT_EQ(info.title, QString::fromUtf8(c.th));
        EXPECT_EQ(info.popoverWidth, c.width);
    }
    // The lookup is case-sensitive, and an unknown or empty text gives no panel instead of a
    // default.
    EXPECT_EQ(sidebarPanelFromRaw("Performance"), std::nullopt);
    EXPECT_EQ(sidebarPanelFromRaw(""), std::nullopt);
    EXPECT_EQ(sidebarPanelInfo(SidebarPanel::preset, AppLanguage::en).accent,
              ui::Theme::accentPink());
}

TEST(SidebarModel, PopoverOpensOnTheSideWithMoreRoom) {
    const QRectF work(0, 40, 1920, 1000);  // y 40 … 1040
    struct Case {
        const char* what;
        std::optional<QRectF> window;
        std::optional<QRectF> area;
        bool horizontal;
        PopoverEdge expected;
    };
    // For a row the room above and below the window is compared, for a column the room left and
    // right. In the first case 800 - 40 = 760 is free above and 1040 - 880 = 160 below, so it
    // opens above. On a tie, 460 against 460 or 932 against 932, the bottom or trailing edge wins,
    // and those are also the answers when the window or the area is unknown.
    const Case cases[] = {
        {"row in the lower half opens above", QRectF(100, 800, 600, 80), work, true,
         PopoverEdge::top},
        {"row in the upper half opens below", QRectF(100, 100, 600, 80), work, true,
         PopoverEdge::bottom},
        {"row with equal room opens below", QRectF(100, 500, 600, 80), work, true,
         PopoverEdge::bottom},
        {"column at the right edge opens left", QRectF(1860, 100, 56, 700), work, false,
         PopoverEdge::leading},
        {"column at the left edge opens right", QRectF(0, 100, 56, 700), work, false,
         PopoverEdge::trailing},
        {"column with equal room opens right", QRectF(932, 100, 56, 700), work, false,
         PopoverEdge::trailing},
        {"row without a screen", QRectF(0, 0, 10, 10), std::nullopt, true, PopoverEdge::bottom},
        {"column without a window", std::nullopt, work, false, PopoverEdge::trailing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferredPopoverEdge(c.window, c.area, c.horizontal), c.expected) << c.what;
    }
}

// The gap is measured from the strip window's frame, so a popover covers neither the title bar
// above the icons nor the hint line below them; along the strip it stays centred on its icon.
TEST(SidebarModel, PopoverSitsBesideItsIconOutsideTheWindowFrameInsideTheScreen) {
    const QRectF work(0, 0, 1920, 1080);
    // The icon's centre is at 519, 519. With a popover of 440 by 300 that gives the centred x of
    // 299 and the centred y of 369 used below.
    const QRectF icon(500, 500, 38, 38);
    // A row: 22 px of title bar above the icons, the hint line below them.
    const QRectF row(480, 478, 600, 90);
    // A column: 18 px of frame left and right of the icons.
    const QRectF column(482, 300, 74, 640);
    const QSizeF size(440, 300);
    struct Case {
        const char* what;
        QRectF icon;
        QRectF window;
        PopoverEdge edge;
        QPointF expected;
    };
    // Below the row, y is 478 + 90 + 6 = 574; above it, 478 - 6 - 300 = 172. Left of the column, x
    // is 482 - 6 - 440 = 36. The result is then held inside the work area without a margin: an
    // icon at x 10 would give -191, which becomes 0, and the last case's y of 869 becomes 1080 -
    // 300 = 780.
    const Case cases[] = {
        {"below the hint line, centred", icon, row, PopoverEdge::bottom, {299, 574}},
        {"above the title bar, centred", icon, row, PopoverEdge::top, {299, 172}},
        {"right of the frame, centred", icon, column, PopoverEdge::trailing, {562, 369}},
        {"left of the frame, centred", icon, column, PopoverEdge::leading, {36, 369}},
        {"frame equal to the icon", icon, icon, PopoverEdge::bottom, {299, 544}},
        {"near the left edge slides right",
         QRectF(10, 500, 38, 38),
         QRectF(0, 478, 600, 90),
         PopoverEdge::bottom,
         {0, 574}},
        {"near the bottom slides up",
         QRectF(1800, 1000, 38, 38),
         QRectF(1790, 400, 60, 660),
         PopoverEdge::leading,
         {1344, 780}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popoverPosition(c.icon, c.window, size, c.edge, 6, work), c.expected) << c.what;
    }
}

TEST(SidebarModel, CompactWindowFrameKeepsTheTopLeftCorner) {
    const QRectF frame(300, 200, 900, 700);  // 20 px of title bar above 900 × 680 of content
    const QSizeF content(900, 680);
    struct Case {
        const char* what;
        QSizeF strip;
        std::optional<QRectF> expected;
    };
    // The strip's size replaces the content's, and the window's extra 20 px of height is added
    // back: 90 + 20 = 110 for the row and 640 + 20 = 660 for the column. No frame is returned when
    // the strip is within a pixel of the present content, or when its size is too small to be a
    // real measurement, such as one pixel wide.
    const Case cases[] = {
        {"row", {812, 90}, QRectF(300, 200, 812, 110)},
        {"column", {56, 640}, QRectF(300, 200, 56, 660)},
        {"within a pixel", {900.8, 679.2}, std::nullopt},
        {"one pixel wide", {1, 300}, std::nullopt},
        {"empty", {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compactWindowFrame(frame, content, c.strip), c.expected) << c.what;
    }
}

TEST(SidebarModel, ExpandDragNeedsMoreThan28Points) {
    struct Case {
        QPointF translation;
        bool expands;
    };
    // Each axis is judged by itself, by its absolute value, and must exceed 28. A drag of 20, 20
    // is about 28.3 long but does not expand, because neither axis passes the limit.
    const Case cases[] = {{{0, 28}, false}, {{28, -28}, false}, {{0, 28.5}, true},
                          {{-29, 3}, true}, {{20, 20}, false},  {{5, -40}, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(expandDragTriggers(c.translation), c.expands)
            << c.translation.x() << "," << c.translation.y();
    }
    EXPECT_EQ(expandStripTip(AppLanguage::en), "Drag to expand the full panel");
}

}  // namespace
}  // namespace ovistra::panel

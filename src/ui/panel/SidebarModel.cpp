/*
 * Turns plain facts about the session into what a compact sidebar shows: its tiles, the look of
 * its panels, the place of its popovers and the frame of its window. The functions keep no state
 * and work on values, so the caller calls them again when a fact changes. For a popover,
 * preferredPopoverEdge picks the side, and popoverPosition turns that side into a point.
 * sidebarTiles takes each panel's symbol and title from sidebarPanelInfo, so tile and panel share
 * one source.
 */
#include "ui/panel/SidebarModel.h"

#include <algorithm>
#include <cmath>

#include "common/KeyNames.h"
#include "common/Localized.h"
#include "ui/kit/Theme.h"
#include "ui/panel/StartMonitorModel.h"

namespace ovistra::panel {

namespace Theme = ui::Theme;

// sidebarPanelFromRaw compares with these strings, so renaming one makes a string produced earlier
// unknown.
QString rawValue(SidebarPanel panel) {
    switch (panel) {
        case SidebarPanel::preset:
            return QStringLiteral("preset");
        case SidebarPanel::source:
            return QStringLiteral("source");
        case SidebarPanel::output:
            return QStringLiteral("output");
        case SidebarPanel::settings:
            return QStringLiteral("settings");
        case SidebarPanel::performance:
            return QStringLiteral("performance");
        case SidebarPanel::monitor:
            return QStringLiteral("monitor");
    }
    // Reached only with a value outside the enum. The switch has no default, so a compiler can
    // warn about a panel that was added but not handled.
    return {};
}

// The match is exact, including case. Unknown or empty text gives nothing, as does a panel absent
// from kAllSidebarPanels.
std::optional<SidebarPanel> sidebarPanelFromRaw(const QString& raw) {
    for (SidebarPanel p : kAllSidebarPanels) {
        if (rawValue(p) == raw) {
            return p;
        }
    }
    return std::nullopt;
}

SidebarPanelInfo sidebarPanelInfo(SidebarPanel panel, AppLanguage lang) {
    // The performance controls' segmented pickers need less room than the lists and sliders.
    constexpr double kWide = 440;
    constexpr double kPerformance = 400;
    switch (panel) {
        case SidebarPanel::source:
            return {QStringLiteral("rectangle.on.rectangle"),
                    localized(lang, "Source Display", "จอต้นทาง"), Theme::accentTeal(), kWide};
        case SidebarPanel::output:
            return {QStringLiteral("eyeglasses"), localized(lang, "Output Display", "จอปลายทาง"),
                    Theme::accentTeal(), kWide};
        case SidebarPanel::preset:
            return {QStringLiteral("wand.and.stars"), localized(lang, "Preset", "พรีเซ็ต"),
                    Theme::accentPink(), kWide};
        case SidebarPanel::performance:
            return {QStringLiteral("bolt.fill"), localized(lang, "Performance", "ประสิทธิภาพ"),
                    Theme::gold(), kPerformance};
        case SidebarPanel::settings:
            return {QStringLiteral("slider.horizontal.3"), localized(lang, "3D Image", "ภาพ 3D"),
                    Theme::purple(), kWide};
        case SidebarPanel::monitor:
            // The monitor is the one panel that gives no width of its own.
            return {QStringLiteral("gauge.with.dots.needle.67percent"),
                    localized(lang, "Realtime Monitor", "มอนิเตอร์เรียลไทม์"), Theme::purple(),
                    std::nullopt};
    }
    return {};
}

// Picks the side of the window with more room, and bottom or trailing on a tie. A vertical bar
// with 100 pixels on its left and 1700 on its right opens to the trailing side. With either
// rectangle unknown, the tie's answer is used.
PopoverEdge preferredPopoverEdge(std::optional<QRectF> window, std::optional<QRectF> workArea,
                                 bool horizontal) {
    if (!window || !workArea) {
        return horizontal ? PopoverEdge::bottom : PopoverEdge::trailing;
    }
    const QRectF& w = *window;
    const QRectF& v = *workArea;
    if (horizontal) {
        const double below = v.bottom() - w.bottom();
        const double above = w.top() - v.top();
        return above <= below ? PopoverEdge::bottom : PopoverEdge::top;
    }
    const double left = w.left() - v.left();
    const double right = v.right() - w.right();
    return left <= right ? PopoverEdge::trailing : PopoverEdge::leading;
}

// The gap is measured from the window's frame, while the other axis is centred on the icon. With
// the window's right edge at 80, a gap of 8 and an icon centred at y = 100, a 440×500 popover on
// the trailing side starts at (88, -150); a work area with its top at 0 then moves it to (88, 0).
QPointF popoverPosition(QRectF icon, QRectF windowFrame, QSizeF size, PopoverEdge edge, double gap,
                        std::optional<QRectF> workArea) {
    const QRectF& w = windowFrame;
    double x = 0;
    double y = 0;
    switch (edge) {
        case PopoverEdge::bottom:
            x = icon.center().x() - size.width() / 2;
            y = w.bottom() + gap;
            break;
        case PopoverEdge::top:
            x = icon.center().x() - size.width() / 2;
            y = w.top() - gap - size.height();
            break;
        case PopoverEdge::trailing:
            x = w.right() + gap;
            y = icon.center().y() - size.height() / 2;
            break;
        case PopoverEdge::leading:
            x = w.left() - gap - size.width();
            y = icon.center().y() - size.height() / 2;
            break;
    }
    if (workArea) {
        // Slide along the icon's side to stay on screen; the left and top edges win when the
        // popover is larger than the work area, so its header stays reachable.
        x = std::max(std::min(x, workArea->right() - size.width()), workArea->left());
        y = std::max(std::min(y, workArea->bottom() - size.height()), workArea->top());
    }
    return {x, y};
}

// The order of the calls below is the order of the tiles in the result.
std::vector<SidebarTile> sidebarTiles(const SidebarFacts& f, AppLanguage lang) {
    using K = SidebarTileKind;
    std::vector<SidebarTile> out;
    // The reference points into the vector, and a later push_back may move the elements. Finish
    // setting a tile's fields before adding the next tile or divider.
    auto tile = [&out](K kind, QString symbol, QString tip) -> SidebarTile& {
        SidebarTile t{kind, std::nullopt, std::move(symbol), {}, std::move(tip)};
        out.push_back(std::move(t));
        return out.back();
    };
    auto divider = [&out] { out.push_back(SidebarTile{K::divider, std::nullopt, {}, {}, {}}); };

    tile(K::dragHandle, QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"),
         localized(lang, "Drag to move the window", "ลากเพื่อย้ายตำแหน่งหน้าต่าง"));
    tile(K::expand, QStringLiteral("arrow.up.left.and.arrow.down.right"),
         localized(lang, "Expand window", "ขยายหน้าต่างเต็ม"));
    tile(K::rotate, QStringLiteral("rotate.right"),
         localized(lang, "Rotate sidebar (vertical/horizontal)", "หมุนแถบด้านข้างเป็นแนวนอน/แนวตั้ง"));
    tile(K::statusDot, {}, f.statusText);
    // The order of the panel icons is set by this list, not by the enum or kAllSidebarPanels.
    for (SidebarPanel p :
         {SidebarPanel::source, SidebarPanel::output, SidebarPanel::preset,
          SidebarPanel::performance, SidebarPanel::settings, SidebarPanel::monitor}) {
        const SidebarPanelInfo info = sidebarPanelInfo(p, lang);
        SidebarTile& t = tile(K::panelIcon, info.symbol, info.title);
        t.panel = p;
        t.accent = f.activePanel == p;
    }
    divider();

    const bool active = f.status.isActive();
    // The shortcut is appended outside the localized text, so both languages show the same one.
    const QString hotkeyS =
        QStringLiteral(" (%1)").arg(QString::fromStdString(keys::hotkeyText("S")));
    SidebarTile& start = tile(
        K::start, active ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
        (active ? localized(lang, "Stop", "หยุดแปลง") : localized(lang, "Start 3D", "เริ่มแปลง 3D")) +
            hotkeyS);
    // While the session is active the tile turns into a stop button. Its opacity follows the
    // enabled flag, so a tile that can't be pressed is dimmed to 0.4.
    start.stopLook = active;
    start.enabled = startButtonEnabled(f.selectionReady, active);
    start.opacity = start.enabled ? 1.0 : 0.4;
    divider();

    SidebarTile& fps = tile(K::fps, {}, QStringLiteral("Render fps"));
    fps.text = fpsText(f.renderFPS, f.status, f.monitorEnabled);
    divider();

    SidebarTile& language =
        tile(K::language, {}, localized(lang, "Switch language to Thai", "เปลี่ยนภาษาเป็น English"));
    // The tile names the language a click switches to, not the current one.
    language.text = lang == AppLanguage::en ? QStringLiteral("ไทย") : QStringLiteral("EN");
    tile(K::settings, QStringLiteral("gearshape.fill"), localized(lang, "Settings", "ตั้งค่า"));
    divider();
    SidebarTile& pin =
        tile(K::pin, f.pinOnTop ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
             localized(lang, "Pin on top", "แสดงแอปบนสุดของหน้าจอเสมอ") +
                 QStringLiteral(" (%1)").arg(QString::fromStdString(keys::hotkeyText("P"))));
    pin.filled = f.pinOnTop;
    return out;
}

// The larger of the two axes counts, not the straight distance: with a threshold of t, a drag of
// (t, t) doesn't trigger yet. The sign is dropped, so a drag in any direction works.
bool expandDragTriggers(QPointF translation) {
    return std::max(std::abs(translation.x()), std::abs(translation.y())) > kExpandDragThreshold;
}

QString expandStripTip(AppLanguage lang) {
    return localized(lang, "Drag to expand the full panel", "ลากออกจากขอบเพื่อขยายกลับเป็นแผงควบคุมเต็ม");
}

// Gives the frame a window needs so that its content becomes the strip's size, or nothing when no
// resize is due. A strip side of one pixel or less is not taken as a usable size.
std::optional<QRectF> compactWindowFrame(QRectF frame, QSizeF content, QSizeF strip) {
    if (strip.width() <= 1 || strip.height() <= 1) {
        return std::nullopt;
    }
    // A difference of up to one pixel on both sides is accepted, so rounding asks for no resize.
    if (std::abs(content.width() - strip.width()) <= 1 &&
        std::abs(content.height() - strip.height()) <= 1) {
        return std::nullopt;
    }
    // The frame is larger than the content by the decoration, which must be added back. A 420×640
    // frame around 400×600 content has 20×40 of it, so a 60×500 strip needs an 80×540 frame, with
    // the top left corner unchanged.
    const QSizeF decoration = frame.size() - content;
    return QRectF(frame.topLeft(), strip + decoration);
}

}  // namespace ovistra::panel

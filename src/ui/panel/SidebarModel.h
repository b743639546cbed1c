#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "common/SettingsEnums.h"
#include "session/AppStatus.h"

namespace ovistra::panel {

// The compact sidebar's content and geometry as pure rules. Rectangles are Qt's: origin at the
// top-left of the virtual desktop, y growing downwards; screen areas are work areas.

// The six control groups that open as popovers beside their sidebar icon, in this order.
enum class SidebarPanel { preset, source, output, settings, performance, monitor };
inline constexpr SidebarPanel kAllSidebarPanels[] = {
    SidebarPanel::preset,   SidebarPanel::source,      SidebarPanel::output,
    SidebarPanel::settings, SidebarPanel::performance, SidebarPanel::monitor};

QString rawValue(SidebarPanel panel);
// Exact, case-sensitive match of a raw value; nothing otherwise.
std::optional<SidebarPanel> sidebarPanelFromRaw(const QString& raw);

struct SidebarPanelInfo {
    QString symbol;
    QString title;  // also the icon's tip
    QColor accent;
    std::optional<double> popoverWidth;  // none: as wide as the content
};
SidebarPanelInfo sidebarPanelInfo(SidebarPanel panel, AppLanguage lang);

// The side of its icon a popover opens on.
enum class PopoverEdge { top, leading, bottom, trailing };

// The side with more room between the window frame and its screen's work area: below or above
// a row (below on a tie), right or left of a column (right on a tie). Without a screen: below a
// row, right of a column.
PopoverEdge preferredPopoverEdge(std::optional<QRectF> window, std::optional<QRectF> workArea,
                                 bool horizontal);

// Where a popover of `size` goes beside its icon's global rectangle: `gap` outside the frame of
// the icon's window (so it covers neither the strip's title bar nor its hint line), centred along
// the icon and kept inside the work area (when there is one).
QPointF popoverPosition(QRectF icon, QRectF windowFrame, QSizeF size, PopoverEdge edge, double gap,
                        std::optional<QRectF> workArea);

// The strip's tiles, leading to trailing (top to bottom in a column).
enum class SidebarTileKind {
    dragHandle,
    expand,
    rotate,
    statusDot,
    panelIcon,
    divider,
    start,
    fps,
    language,
    settings,
    pin
};

struct SidebarFacts {
    AppStatus status = AppStatus::idle();
    bool selectionReady = false;
    bool monitorEnabled = true;
    bool pinOnTop = false;
    double renderFPS = 0;
    QString statusText;
    std::optional<SidebarPanel> activePanel;
};

struct SidebarTile {
    SidebarTileKind kind;
    std::optional<SidebarPanel> panel;  // panel icons only
    QString symbol;                     // symbol tiles
    QString text;                       // the language and rate tiles
    QString tip;                        // empty for dividers
    bool filled = false;
    bool accent = false;
    bool enabled = true;
    double opacity = 1.0;
    bool stopLook = false;  // the start tile's red face
};

std::vector<SidebarTile> sidebarTiles(const SidebarFacts& facts, AppLanguage lang);

// The expand bands: a drag expands once its larger component passes 28 px, well beyond a click's
// jitter and the 8 px the drag needs to start.
inline constexpr double kExpandDragThreshold = 28;
inline constexpr double kExpandDragStart = 8;
bool expandDragTriggers(QPointF translation);
QString expandStripTip(AppLanguage lang);

// The window's new frame for a strip content size: nothing when the strip size is 1 px or less in
// either direction or the content already matches within 1 px; else the frame grown or shrunk
// around its top-left corner, the frame's decoration kept.
std::optional<QRectF> compactWindowFrame(QRectF frame, QSizeF content, QSizeF strip);

// A vertical strip is exactly this wide.
inline constexpr double kVerticalStripWidth = 56;

}  // namespace ovistra::panel

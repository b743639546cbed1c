#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace ovistra::panel {

// The full panel is laid out at a fixed natural size and shown scaled; these rules choose that
// scale and keep the panel's window on screen. All rectangles are Qt's: origin at the top-left of
// the virtual desktop, y growing downwards. Screen areas are the work areas (without panels and
// docks).

// The scale never drops below 0.4 (smaller text is unreadable) and never exceeds 1.3 (beyond it
// the panel only gets blurry, nothing more fits).
inline constexpr double kMinScale = 0.4;
inline constexpr double kMaxScale = 1.3;
// The first fit only shrinks: a panel that fits is shown at its natural size.
inline constexpr double kFirstFitMaxScale = 1.0;
// Room left around the panel: 3 % of the work area's width and 5 % of its height, so the window
// frame and its shadow stay on the screen.
inline constexpr double kWidthShare = 0.97;
inline constexpr double kHeightShare = 0.95;
// A user's edge drag never shrinks the panel below min(fitScale, 0.7).
inline constexpr double kMinUserScale = 0.7;

// The one-time fit when the panel is first measured: s = min(V.h·0.95/N.h, V.w·0.97/N.w) in
// [0.4, 1]. Nothing for a natural size with a zero dimension.
std::optional<double> firstFitScale(QSizeF workArea, QSizeF natural);

// "screen-fit: work W×Hpx, panel W×Hpx @1x, scale S"
std::string screenFitLogLine(QSizeF workArea, QSizeF natural, double scale);

// The scale after the natural size changed: the user's zoom, lowered as far as the work area
// requires (no work area: no limit), within [0.4, 1.3].
double syncScale(double userZoom, std::optional<QSizeF> workArea, QSizeF natural);

// The scale after a new measurement of a layout already fitted: the scale it has, lowered to the
// work area's cap only when the panel no longer fits at it (no work area: kept). A live text wraps
// differently at each scale, so re-fitting on every measurement moved the scale at every
// measurement (a streaming panel changed its width between 366 and 371 px, 169 times in 20 s).
double keptScale(double fitScale, std::optional<QSizeF> workArea, QSizeF natural);

// The scale the debounced screen fit gives a panel fitted on `fittedWork`, now on `work`. On
// another work area (a dock came or went, the screens changed, the window went to another screen)
// the panel is fitted anew from the user's zoom (syncScale), so a panel that the room shrank
// takes its size back when the room grows again, and one the user shrank keeps the user's zoom.
// On the same work area the scale is kept unless the panel no longer fits (keptScale): a 500 px
// dock that came for 3 s and went left a 432×974 panel at 237×536 for good while the fit only
// shrank. A natural size with a zero dimension keeps `fitScale`.
double roomScale(double fitScale, double userZoom, std::optional<QSizeF> fittedWork,
                 std::optional<QSizeF> work, QSizeF natural);

// The largest scale at which the panel fits the work area, within [0.4, 1.3]; nothing for a
// natural size with a zero dimension.
std::optional<double> screenCapScale(QSizeF workArea, QSizeF natural);

// True when the panel must shrink to the cap (only above cap + 0.002, so rounding never shrinks
// a panel that fits).
bool needsShrink(double fitScale, double cap);

// The scale that shows the natural size inside the offered window content size G: the smaller
// ratio, held at or above min(fitScale, 0.7) and at or below 1.3. Unknown sizes give fitScale.
double liveScale(QSizeF offered, QSizeF natural, double fitScale);

// Whether a window is still on its way to the size asked of it after the window system reported
// `report`: it was on its way and the report is not the size asked. Meanwhile the panel keeps its
// scale: the reports of the sizes in between arrive late, after the size animation has ended, and
// fitting to each showed the whole panel at 0.93 for a frame as it changed to a taller layout,
// then jumped back. A report farther from the size asked than the one before is such a late one
// too (under load a step was reported after a later one, and the panel showed at 0.88 for two
// frames). Only a report of the size asked ends the way, or the caller's settle time when no
// report comes, as for a window manager that clamps the window.
bool stillOnTheWay(bool wasOnTheWay, QSize report, QSize asked);

// The left offset that centres a scaled panel in a wider window.
double centringOffset(QSizeF offered, QSizeF natural, double scale);

// The window content size for a scale: each side rounded, halves away from zero.
QSize scaledContentSize(QSizeF natural, double scale);

// True when two scales differ enough to be worth a relayout.
bool scaleDiffers(double a, double b);

// True when a content size differs from the target by more than one pixel in either direction.
bool contentDiffers(QSizeF current, QSizeF target);

// Where a window goes when less than 98 % of it is visible on the screens' work areas: onto the
// work area it overlaps most (the first on ties), clamped inside it; a window larger than that area
// keeps its left and top edges at the area's left and top. Nothing when the window needs no move.
struct Nudge {
    QPointF from;
    QPointF to;
    double visiblePercent = 0;
};
std::optional<Nudge> nudgeIntoView(QRectF frame, const std::vector<QRectF>& workAreas);

// Where the panel's window goes when it first shows: where it was put when its frame lies inside
// the work area of its screen, else centred in that area, its left and top edges inside when it
// is larger. Without a window manager the toolkit puts a new window at 0,0, over a dock along
// the top (the panel sat under a 32-row dock while its scale had been fitted to the room below
// it). Nothing when the window stays.
std::optional<QPointF> firstPlace(QRectF frame, QRectF workArea);

// "nudge into view: X,Y -> X,Y (visible P%)"
std::string nudgeLogLine(const Nudge& nudge);

// Where the full panel goes after the compact sidebar expands: it grows to the side with more room
// (rightwards on a tie) from the sidebar's remembered frame, keeps the sidebar's top edge and stays
// 8 px inside the work area, the right and top limits winning when it is larger than that area.
QPointF expandPlacement(QRectF remembered, QSizeF panel, QRectF workArea);

}  // namespace ovistra::panel

/*
 * Computes scales and window positions from sizes and rectangles alone, without touching a window
 * or keeping state. The scale functions take the smaller of the width and height ratios, so the
 * tighter side decides, and clamp the result. roomScale chooses between keeping a scale and
 * fitting anew, and the placement functions return nothing when the window may stay where it is.
 * The caller applies the results and remembers the fitted scale, the user's zoom and the work area
 * used.
 */
#include "ui/panel/ScreenFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ui/kit/CenterExactly.h"

namespace ovistra::panel {
namespace {

// Also false for a default QSizeF, whose sides are -1, so the callers can divide by both sides.
bool hasArea(QSizeF s) {
    return s.width() > 0 && s.height() > 0;
}

double clampScale(double s, double hi) {
    if (s <= kMinScale) {
        return kMinScale;
    }
    return s > hi ? hi : s;
}

// Rectangles that don't meet intersect in an invalid one, which counts as 0.
double overlapArea(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    return i.isValid() ? i.width() * i.height() : 0.0;
}

// snprintf cuts a line longer than 159 bytes instead of overrunning the buffer.
std::string format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

// For a 1920×1080 area and an 800×1200 panel, the height gives 1026 / 1200 = 0.855 and the width
// 1862.4 / 800 = 2.328, so the scale is 0.855.
std::optional<double> firstFitScale(QSizeF workArea, QSizeF natural) {
    if (!hasArea(natural)) {
        return std::nullopt;
    }
    const double s = std::min(workArea.height() * kHeightShare / natural.height(),
                              workArea.width() * kWidthShare / natural.width());
    return clampScale(s, kFirstFitMaxScale);
}

std::string screenFitLogLine(QSizeF workArea, QSizeF natural, double scale) {
    return format("screen-fit: work %.0f\u00d7%.0fpx, panel %.0f\u00d7%.0fpx @1x, scale %.2f",
                  workArea.width(), workArea.height(), natural.width(), natural.height(), scale);
}

// Each side is checked on its own, so a zero side sets no limit and causes no division by zero.
// Without a work area the limits are huge and only the clamp binds.
double syncScale(double userZoom, std::optional<QSizeF> workArea, QSizeF natural) {
    const double unlimited = std::numeric_limits<double>::max();
    const double maxW = workArea ? workArea->width() * kWidthShare : unlimited * kWidthShare;
    const double maxH = workArea ? workArea->height() * kHeightShare : unlimited * kHeightShare;
    double s = userZoom;
    if (natural.height() > 0) {
        s = std::min(s, maxH / natural.height());
    }
    if (natural.width() > 0) {
        s = std::min(s, maxW / natural.width());
    }
    return clampScale(s, kMaxScale);
}

// Never raises the scale: 0.9 with a cap of 0.85 becomes 0.85, and with a cap of 1.1 it stays 0.9.
double keptScale(double fitScale, std::optional<QSizeF> workArea, QSizeF natural) {
    if (!workArea) {
        return fitScale;
    }
    const auto cap = screenCapScale(*workArea, natural);
    return cap && needsShrink(fitScale, *cap) ? *cap : fitScale;
}

double roomScale(double fitScale, double userZoom, std::optional<QSizeF> fittedWork,
                 std::optional<QSizeF> work, QSizeF natural) {
    if (!hasArea(natural)) {
        return fitScale;
    }
    // Two missing work areas compare equal, so the scale is kept then too.
    return work == fittedWork ? keptScale(fitScale, work, natural)
                              : syncScale(userZoom, work, natural);
}

std::optional<double> screenCapScale(QSizeF workArea, QSizeF natural) {
    if (!hasArea(natural)) {
        return std::nullopt;
    }
    const double cap = std::min(workArea.width() * kWidthShare / natural.width(),
                                workArea.height() * kHeightShare / natural.height());
    return clampScale(cap, kMaxScale);
}

bool needsShrink(double fitScale, double cap) {
    return fitScale > cap + 0.002;
}

double liveScale(QSizeF offered, QSizeF natural, double fitScale) {
    if (!hasArea(natural) || !hasArea(offered)) {
        return fitScale;
    }
    double s = std::min(offered.width() / natural.width(), offered.height() / natural.height());
    // A panel fitted at 0.5 may stay at 0.5, while one fitted at 0.9 stops at 0.7, even if the
    // offered size gives 0.6.
    const double floor = std::min(fitScale, kMinUserScale);
    if (s <= floor) {
        s = floor;
    }
    return s > kMaxScale ? kMaxScale : s;
}

// Once false, the result stays false until the caller sets the flag again. A report within one
// pixel of the size asked counts as arrival.
bool stillOnTheWay(bool wasOnTheWay, QSize report, QSize asked) {
    return wasOnTheWay && contentDiffers(QSizeF(report), QSizeF(asked));
}

double centringOffset(QSizeF offered, QSizeF natural, double scale) {
    return std::max((offered.width() - natural.width() * scale) * 0.5, 0.0);
}

QSize scaledContentSize(QSizeF natural, double scale) {
    return {static_cast<int>(std::round(natural.width() * scale)),
            static_cast<int>(std::round(natural.height() * scale))};
}

bool scaleDiffers(double a, double b) {
    return std::abs(a - b) > 0.001;
}

bool contentDiffers(QSizeF current, QSizeF target) {
    return std::abs(current.width() - target.width()) > 1 ||
           std::abs(current.height() - target.height()) > 1;
}

std::optional<Nudge> nudgeIntoView(QRectF frame, const std::vector<QRectF>& workAreas) {
    const double w = frame.width();
    const double h = frame.height();
    if (workAreas.empty() || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    double visible = 0;
    std::size_t best = 0;
    // Starting below zero makes the first screen the target even when the window overlaps none.
    double bestArea = -1;
    for (std::size_t i = 0; i < workAreas.size(); ++i) {
        const double a = overlapArea(frame, workAreas[i]);
        // Overlaps are summed over the screens, so a window spread across two adjoining ones still
        // counts as visible.
        visible += a;
        if (a > bestArea) {  // strictly larger: the first screen wins a tie
            bestArea = a;
            best = i;
        }
    }
    if (visible >= 0.98 * w * h) {
        return std::nullopt;
    }
    const QRectF& r = workAreas[best];
    // A 400-wide window at x = 1800 on an area from 0 to 1920 goes to x = 1520.
    const double x =
        w >= r.width() ? r.left() : std::min(r.right() - w, std::max(frame.left(), r.left()));
    // Keeping the bottom edge inside comes first, the top edge wins: the title bar stays
    // reachable.
    const double y =
        h >= r.height() ? r.top() : std::max(std::min(frame.top(), r.bottom() - h), r.top());
    if (x == frame.left() && y == frame.top()) {
        return std::nullopt;
    }
    return Nudge{frame.topLeft(), {x, y}, visible * 100 / (w * h)};
}

std::optional<QPointF> firstPlace(QRectF frame, QRectF workArea) {
    if (frame.isEmpty() || workArea.isEmpty() || workArea.contains(frame)) {
        return std::nullopt;
    }
    // centeredOrigin keeps a larger frame's left and top edges in the area.
    const QPointF to = ui::centeredOrigin(workArea.toRect(), frame.size().toSize());
    return to == frame.topLeft() ? std::nullopt : std::optional(to);
}

std::string nudgeLogLine(const Nudge& n) {
    return format("nudge into view: %.0f,%.0f -> %.0f,%.0f (visible %.0f%%)", n.from.x(),
                  n.from.y(), n.to.x(), n.to.y(), n.visiblePercent);
}

QPointF expandPlacement(QRectF remembered, QSizeF panel, QRectF workArea) {
    // The margin keeps the grown panel's frame clear of the work area's edges.
    constexpr double kMargin = 8;
    const double roomLeft = remembered.left() - workArea.left();
    const double roomRight = workArea.right() - remembered.right();
    // A sidebar from 1800 to 1860 on an area from 0 to 1920 has 60 on its right, so a 432-wide
    // panel grows leftwards from 1860 to x = 1428.
    double x = roomRight >= roomLeft ? remembered.left() : remembered.right() - panel.width();
    double y = remembered.top();
    x = std::max(x, workArea.left() + kMargin);
    // The later clamp wins when both can't hold, so the order matters: right after left here, top
    // after bottom below.
    x = std::min(x, workArea.right() - kMargin - panel.width());
    y = std::min(y, workArea.bottom() - kMargin - panel.height());
    y = std::max(y, workArea.top() + kMargin);
    return {x, y};
}

}  // namespace ovistra::panel

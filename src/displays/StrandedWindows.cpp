/*
 * Makes one pass over the on-screen windows and moves the stranded ones onto a display that
 * remains. The filter limits and the placement come from WindowHerd, so herding and rescuing agree
 * on which windows are large and opaque enough to move.
 */
#include "displays/StrandedWindows.h"

#include <algorithm>

#include "displays/WindowHerd.h"

namespace ovistra {

namespace {

using platform::DisplayRect;

// The right and bottom edges are exclusive, so a centre on the seam of two adjacent displays lies
// in only one of them.
bool centreIn(const DisplayRect& r, const DisplayRect& area) {
    const auto cx = r.x + r.width / 2;
    const auto cy = r.y + r.height / 2;
    return cx >= area.x && cx < area.x + area.width && cy >= area.y && cy < area.y + area.height;
}

}  // namespace

int rescueStrandedWindows(platform::WindowSystem& windows,
                          const std::optional<DisplayRect>& formerScreen,
                          const std::vector<DisplayRect>& displays, const DisplayRect& onto) {
    if (!windows.trusted() || onto.width <= 0 || onto.height <= 0) {
        return 0;
    }
    const auto listed = windows.onScreenWindows();
    if (!listed) {
        return 0;
    }
    const auto ownPid = windows.ownPid();
    int moved = 0;
    for (const auto& w : *listed) {
        // A window that reports no alpha passes; one that reports no bounds cannot be placed and
        // is skipped.
        if (w.layer != 0 || w.pid == ownPid || !w.bounds ||
            w.bounds->width < WindowHerd::kMinWidth || w.bounds->height < WindowHerd::kMinHeight ||
            (w.alpha && *w.alpha <= WindowHerd::kMinAlpha)) {
            continue;
        }
        const bool onFormer = formerScreen && centreIn(*w.bounds, *formerScreen);
        // With an empty display list this holds for every window.
        const bool onNone =
            std::none_of(displays.begin(), displays.end(),
                         [&](const DisplayRect& d) { return centreIn(*w.bounds, d); });
        if (!onFormer && !onNone) {
            continue;
        }
        DisplayRect sized = *w.bounds;
        if (sized.width > onto.width || sized.height > onto.height) {
            sized.width = std::min(sized.width, onto.width);
            sized.height = std::min(sized.height, onto.height);
            if (!windows.resize(w.number, sized.width, sized.height)) {
                continue;
            }
        }
        // A window on no display has no screen to measure from. Passing its own frame makes the
        // offset zero, which puts it in the top left corner of `onto`.
        const auto place = WindowHerd::placed(sized, onFormer ? *formerScreen : sized, onto);
        if (windows.moveTo(w.number, place.x, place.y)) {
            ++moved;
        }
    }
    return moved;
}

}  // namespace ovistra

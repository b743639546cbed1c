#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/LogSink.h"
#include "platform/DisplayServices.h"

namespace ovistra::platform::x11 {

// The room one dock reserves along the edges of the root window, as its _NET_WM_STRUT_PARTIAL
// gives it: each width counts from the root window's edge, and each edge's start and end
// (inclusive) say along which stretch of that edge it applies.
struct DockStrut {
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    std::int64_t leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    std::int64_t topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;

    bool operator==(const DockStrut&) const = default;

    // The twelve values of _NET_WM_STRUT_PARTIAL; none with fewer.
    static std::optional<DockStrut> partial(const std::vector<std::uint32_t>& values);
    // The four values of the older _NET_WM_STRUT, which apply along each whole edge of a root
    // window of that size; none with fewer.
    static std::optional<DockStrut> whole(const std::vector<std::uint32_t>& values,
                                          std::int64_t rootWidth, std::int64_t rootHeight);
};

// What the desktop says about the room its docks take.
struct DeskRoom {
    std::int64_t rootWidth = 0;
    std::int64_t rootHeight = 0;
    std::vector<DockStrut> struts;
    // The window manager's _NET_WORKAREA for the current desktop, when it publishes one.
    std::optional<DisplayRect> managerWorkArea;
    // _GTK_WORKAREAS_D<n> of the current desktop (one rectangle per monitor), when published.
    std::optional<std::vector<DisplayRect>> monitorWorkAreas;

    bool operator==(const DeskRoom&) const = default;
};

// The part of `monitor` left beside the docks. Where the window manager lists a work area per
// monitor, the one that covers most of the monitor holds; otherwise each strut whose stretch
// runs along the monitor and whose inner edge falls inside it pushes that side in. A strut that
// would cover the whole monitor belongs to a monitor nearer the root's edge (a dock on the inner
// edge of a desk of two reaches across the other monitor) and leaves this one alone. The result
// is then cut to the window manager's work area.
//
// A strut, a listed area, the struts together or the cut to the manager's work area that would
// leave the monitor less than a quarter of its width or of its height is broken and ignored on
// that monitor: a dock whose strut left one column of a monitor sent the panel's nudge into view
// onto the next monitor, and one that left one row kept all but 40 of the panel's 402 rows off
// screen. Each one ignored is described in `ignored`, when given, one line each.
DisplayRect monitorWorkArea(const DisplayRect& monitor, const DeskRoom& desk,
                            std::vector<std::string>* ignored = nullptr);

// monitorWorkArea() with its lines logged: each broken dock or area once per monitor while it
// stays broken, and again when it breaks anew. The work areas are read at every fit, nudge,
// popover and centring, so a line at every read would flood the log.
class BrokenRoomLog {
public:
    explicit BrokenRoomLog(LogSink log) : log_(std::move(log)) {}

    DisplayRect workArea(const DisplayRect& monitor, const DeskRoom& desk);

private:
    LogSink log_;
    // What was ignored on each monitor at its last read; only monitors with something ignored.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>,
             std::set<std::string>>
        logged_;
};

}  // namespace ovistra::platform::x11

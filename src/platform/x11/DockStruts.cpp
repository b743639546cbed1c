#include "platform/x11/DockStruts.h"

#include <algorithm>

namespace ovistra::platform::x11 {

namespace {

struct Edges {
    std::int64_t left, top, right, bottom;  // right and bottom exclusive

    static Edges of(const DisplayRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
    bool empty() const { return left >= right || top >= bottom; }
    DisplayRect rect() const { return {left, top, right - left, bottom - top}; }
    Edges cut(const Edges& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    std::int64_t area() const { return empty() ? 0 : (right - left) * (bottom - top); }
};

// Whether the stretch [start, end] of an edge runs along [from, to).
bool alongside(std::int64_t start, std::int64_t end, std::int64_t from, std::int64_t to) {
    return start <= end && start < to && end >= from;
}

// Whether a strut `width` deep over [start, end] of its edge, whose inner edge lies at `inner`,
// takes room from a monitor that spans [alongFrom, alongTo) along that edge and [from, to)
// across it.
bool takesRoom(std::int64_t width, std::int64_t start, std::int64_t end, std::int64_t alongFrom,
               std::int64_t alongTo, std::int64_t inner, std::int64_t from, std::int64_t to) {
    return width > 0 && alongside(start, end, alongFrom, alongTo) && inner > from && inner < to;
}

Edges leftBesideStruts(const Edges& m, const DeskRoom& desk) {
    Edges e = m;
    for (const DockStrut& s : desk.struts) {
        if (takesRoom(s.top, s.topStartX, s.topEndX, m.left, m.right, s.top, m.top, m.bottom)) {
            e.top = std::max(e.top, s.top);
        }
        const std::int64_t bottomEdge = desk.rootHeight - s.bottom;
        if (takesRoom(s.bottom, s.bottomStartX, s.bottomEndX, m.left, m.right, bottomEdge, m.top,
                      m.bottom)) {
            e.bottom = std::min(e.bottom, bottomEdge);
        }
        if (takesRoom(s.left, s.leftStartY, s.leftEndY, m.top, m.bottom, s.left, m.left, m.right)) {
            e.left = std::max(e.left, s.left);
        }
        const std::int64_t rightEdge = desk.rootWidth - s.right;
        if (takesRoom(s.right, s.rightStartY, s.rightEndY, m.top, m.bottom, rightEdge, m.left,
                      m.right)) {
            e.right = std::min(e.right, rightEdge);
        }
    }
    return e.empty() ? m : e;
}

std::optional<Edges> listedFor(const Edges& m, const std::vector<DisplayRect>& areas) {
    std::optional<Edges> best;
    std::int64_t bestArea = 0;
    for (const DisplayRect& a : areas) {
        const Edges cut = m.cut(Edges::of(a));
        if (cut.area() > bestArea) {
            bestArea = cut.area();
            best = cut;
        }
    }
    return best;
}

}  // namespace

std::optional<DockStrut> DockStrut::partial(const std::vector<std::uint32_t>& v) {
    if (v.size() < 12) {
        return std::nullopt;
    }
    DockStrut s;
    s.left = v[0];
    s.right = v[1];
    s.top = v[2];
    s.bottom = v[3];
    s.leftStartY = v[4];
    s.leftEndY = v[5];
    s.rightStartY = v[6];
    s.rightEndY = v[7];
    s.topStartX = v[8];
    s.topEndX = v[9];
    s.bottomStartX = v[10];
    s.bottomEndX = v[11];
    return s;
}

std::optional<DockStrut> DockStrut::whole(const std::vector<std::uint32_t>& v,
                                          std::int64_t rootWidth, std::int64_t rootHeight) {
    if (v.size() < 4) {
        return std::nullopt;
    }
    const auto lastRow = static_cast<std::uint32_t>(std::max<std::int64_t>(rootHeight - 1, 0));
    const auto lastColumn = static_cast<std::uint32_t>(std::max<std::int64_t>(rootWidth - 1, 0));
    return partial({v[0], v[1], v[2], v[3], 0, lastRow, 0, lastRow, 0, lastColumn, 0, lastColumn});
}

DisplayRect monitorWorkArea(const DisplayRect& monitor, const DeskRoom& desk) {
    const Edges m = Edges::of(monitor);
    if (m.empty()) {
        return monitor;
    }
    std::optional<Edges> listed;
    if (desk.monitorWorkAreas) {
        listed = listedFor(m, *desk.monitorWorkAreas);
    }
    Edges work = listed ? *listed : leftBesideStruts(m, desk);
    if (desk.managerWorkArea) {
        const Edges cut = work.cut(Edges::of(*desk.managerWorkArea));
        if (!cut.empty()) {
            work = cut;
        }
    }
    return work.rect();
}

}  // namespace ovistra::platform::x11

#include "platform/x11/DockStruts.h"

#include <algorithm>
#include <functional>
#include <string>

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

// A work area narrower or lower than this share of its monitor is broken.
constexpr std::int64_t kLeastShare = 4;

// Whether `room` keeps at least a quarter of the monitor's width and of its height.
bool roomy(const Edges& room, const Edges& m) {
    return !room.empty() && (room.right - room.left) * kLeastShare >= m.right - m.left &&
           (room.bottom - room.top) * kLeastShare >= m.bottom - m.top;
}

std::string sizeText(const Edges& e) {
    return std::to_string(std::max<std::int64_t>(e.right - e.left, 0)) + "\u00d7" +
           std::to_string(std::max<std::int64_t>(e.bottom - e.top, 0));
}

std::string strutText(const DockStrut& s) {
    std::string out;
    for (const auto& [side, width] : {std::pair{"left", s.left}, std::pair{"right", s.right},
                                      std::pair{"top", s.top}, std::pair{"bottom", s.bottom}}) {
        if (width != 0) {
            out += (out.empty() ? "" : ", ") + std::string(side) + " " + std::to_string(width);
        }
    }
    return out;
}

// Notes one broken dock or area of a monitor: `what` is ignored there, `why` says what it
// would have left.
using NoteBroken = std::function<void(const std::string& what, const std::string& why)>;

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

// The room that the strut `s` alone leaves on the monitor `m` (all of it when the strut is not
// the monitor's).
Edges besideStrut(const Edges& m, const DockStrut& s, const DeskRoom& desk) {
    Edges e = m;
    if (takesRoom(s.top, s.topStartX, s.topEndX, m.left, m.right, s.top, m.top, m.bottom)) {
        e.top = s.top;
    }
    const std::int64_t bottomEdge = desk.rootHeight - s.bottom;
    if (takesRoom(s.bottom, s.bottomStartX, s.bottomEndX, m.left, m.right, bottomEdge, m.top,
                  m.bottom)) {
        e.bottom = bottomEdge;
    }
    if (takesRoom(s.left, s.leftStartY, s.leftEndY, m.top, m.bottom, s.left, m.left, m.right)) {
        e.left = s.left;
    }
    const std::int64_t rightEdge = desk.rootWidth - s.right;
    if (takesRoom(s.right, s.rightStartY, s.rightEndY, m.top, m.bottom, rightEdge, m.left,
                  m.right)) {
        e.right = rightEdge;
    }
    return e;
}

Edges leftBesideStruts(const Edges& m, const DeskRoom& desk, const NoteBroken& note) {
    Edges e = m;
    for (const DockStrut& s : desk.struts) {
        const Edges alone = besideStrut(m, s, desk);
        if (!roomy(alone, m)) {
            note("dock", "strut " + strutText(s) + " would leave " + sizeText(alone));
            continue;
        }
        e = e.cut(alone);
    }
    if (!roomy(e, m)) {
        note("docks", "their struts together would leave " + sizeText(e));
        return m;
    }
    return e;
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

DisplayRect monitorWorkArea(const DisplayRect& monitor, const DeskRoom& desk,
                            std::vector<std::string>* ignored) {
    const Edges m = Edges::of(monitor);
    if (m.empty()) {
        return monitor;
    }
    const NoteBroken note = [&](const std::string& what, const std::string& why) {
        if (ignored != nullptr) {
            ignored->push_back("work area: broken " + what + " ignored on monitor " + sizeText(m) +
                               " at " + std::to_string(m.left) + "," + std::to_string(m.top) +
                               ": " + why);
        }
    };
    // An area that misses the monitor is another monitor's (or stale): not broken, just not
    // this monitor's.
    std::optional<Edges> listed;
    if (desk.monitorWorkAreas) {
        listed = listedFor(m, *desk.monitorWorkAreas);
        if (listed && !roomy(*listed, m)) {
            note("_GTK_WORKAREAS area", "it would leave " + sizeText(*listed));
            listed.reset();
        }
    }
    Edges work = listed ? *listed : leftBesideStruts(m, desk, note);
    if (desk.managerWorkArea) {
        const Edges cut = work.cut(Edges::of(*desk.managerWorkArea));
        if (roomy(cut, m)) {
            work = cut;
        } else if (!cut.empty()) {
            note("_NET_WORKAREA", "it would leave " + sizeText(cut));
        }
    }
    return work.rect();
}

DisplayRect BrokenRoomLog::workArea(const DisplayRect& monitor, const DeskRoom& desk) {
    std::vector<std::string> ignored;
    const DisplayRect work = monitorWorkArea(monitor, desk, &ignored);
    const auto key = std::tuple(monitor.x, monitor.y, monitor.width, monitor.height);
    if (ignored.empty()) {
        logged_.erase(key);
        return work;
    }
    std::set<std::string>& known = logged_[key];
    std::set<std::string> now;
    for (std::string& line : ignored) {
        if (known.count(line) == 0 && now.count(line) == 0 && log_) {
            log_(line);
        }
        now.insert(std::move(line));
    }
    known = std::move(now);
    return work;
}

}  // namespace ovistra::platform::x11

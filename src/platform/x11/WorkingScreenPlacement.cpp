#include "platform/x11/WorkingScreenPlacement.h"

#include <algorithm>
#include <limits>
#include <set>

namespace ovistra::platform::x11 {

namespace {

bool overlaps(const DisplayRect& a, const DisplayRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

std::string times(std::int64_t w, std::int64_t h) {
    return std::to_string(w) + "\u00d7" + std::to_string(h);
}

bool fits(FramebufferSize need, const std::optional<FramebufferSize>& max) {
    return !max || (need.width <= max->width && need.height <= max->height);
}

// The gap plan: the CRTCs whose columns chain to the leftmost one stay, the others move right by
// the working screen's width, and the working screen goes between.
std::optional<WorkingScreenPlan> gapPlan(FramebufferSize fb, const std::vector<LitCrtc>& lit,
                                         const std::vector<DisplayRect>& clientScreens,
                                         std::int64_t w, std::int64_t h) {
    std::int64_t left = lit.front().rect.x;
    for (const auto& c : lit) left = std::min(left, c.rect.x);
    std::int64_t split = left;
    // Grow the left group until no CRTC straddles its right edge.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& c : lit) {
            if (c.rect.x <= split && c.rect.x + c.rect.width > split &&
                (c.rect.x < split || c.rect.x == left)) {
                split = c.rect.x + c.rect.width;
                grew = true;
            }
        }
    }
    WorkingScreenPlan plan;
    plan.screen = {split, 0, w, h};
    FramebufferSize need{std::max(fb.width, split + w), std::max(fb.height, h)};
    for (const auto& c : lit) {
        if (c.rect.x >= split) {
            plan.moves.emplace_back(c.crtc, c.rect.x + w);
            need.width = std::max(need.width, c.rect.x + w + c.rect.width);
        }
    }
    if (plan.moves.empty()) {
        return std::nullopt;  // the CRTCs overlap column-wise (stacked): no gap between them
    }
    for (const auto& s : clientScreens) {
        if (overlaps(s, plan.screen)) {
            return std::nullopt;
        }
    }
    plan.framebuffer = need;
    return plan;
}

}  // namespace

namespace {

std::optional<WorkingScreenPlan> plan(FramebufferSize fb,
                                      const std::optional<FramebufferSize>& maxFramebuffer,
                                      const std::vector<LitCrtc>& scanned,
                                      const std::vector<DisplayRect>& clientScreens, std::int64_t w,
                                      std::int64_t h) {
    std::vector<DisplayRect> obstacles = clientScreens;
    for (const auto& c : scanned) obstacles.push_back(c.rect);

    if (scanned.size() >= 2) {
        if (auto gap = gapPlan(fb, scanned, clientScreens, w, h);
            gap && fits(gap->framebuffer, maxFramebuffer)) {
            return gap;
        }
    }

    // A free part of the framebuffer as it is: corners at the origin or at an edge of what is
    // shown, top rows first.
    std::set<std::int64_t> xs{0}, ys{0};
    std::int64_t right = 0, bottom = 0;
    for (const auto& r : obstacles) {
        xs.insert(r.x + r.width);
        ys.insert(r.y + r.height);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    for (auto y : ys) {
        for (auto x : xs) {
            const DisplayRect spot{x, y, w, h};
            if (x + w > fb.width || y + h > fb.height) continue;
            if (std::none_of(obstacles.begin(), obstacles.end(),
                             [&](const DisplayRect& r) { return overlaps(r, spot); })) {
                return WorkingScreenPlan{spot, fb, {}};
            }
        }
    }
    // Grow the framebuffer: right of everything, else below it.
    const FramebufferSize rightward{std::max(fb.width, right + w), std::max(fb.height, h)};
    if (fits(rightward, maxFramebuffer)) {
        return WorkingScreenPlan{{right, 0, w, h}, rightward, {}};
    }
    const FramebufferSize downward{std::max(fb.width, w), std::max(fb.height, bottom + h)};
    if (fits(downward, maxFramebuffer)) {
        return WorkingScreenPlan{{0, bottom, w, h}, downward, {}};
    }
    return std::nullopt;
}

}  // namespace

std::optional<WorkingScreenPlan> planWorkingScreen(FramebufferSize fb,
                                                   std::optional<FramebufferSize> maxFramebuffer,
                                                   const std::vector<LitCrtc>& lit,
                                                   const std::vector<DisplayRect>& clientScreens,
                                                   std::int64_t w, std::int64_t h,
                                                   std::string* reason) {
    std::vector<LitCrtc> scanned;
    for (const auto& c : lit) {
        if (c.rect.width > 0 && c.rect.height > 0) scanned.push_back(c);
    }
    if (auto p = plan(fb, maxFramebuffer, scanned, clientScreens, w, h)) {
        return p;
    }
    // A CRTC over the whole framebuffer that cannot grow (Xvfb's only one) leaves no other
    // choice than a part of it that no client screen shows.
    const DisplayRect whole{0, 0, fb.width, fb.height};
    if (scanned.size() == 1 && scanned.front().rect == whole) {
        if (auto p = plan(fb, maxFramebuffer, {}, clientScreens, w, h)) {
            return p;
        }
    }
    if (reason) {
        *reason = "no free " + times(w, h) + " area on the " + times(fb.width, fb.height) +
                  " screen, and it cannot grow past " +
                  (maxFramebuffer ? times(maxFramebuffer->width, maxFramebuffer->height)
                                  : std::string("its size"));
    }
    return std::nullopt;
}

std::vector<std::pair<std::uint32_t, std::int64_t>> closeWorkingScreenGap(
    const std::vector<LitCrtc>& lit, const DisplayRect& screen) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> moves;
    bool leftOfIt = false;
    for (const auto& c : lit) {
        if (c.rect.x < screen.x + screen.width && screen.x < c.rect.x + c.rect.width) {
            return {};  // a CRTC shares its columns: it did not sit in a gap
        }
        leftOfIt = leftOfIt || c.rect.x + c.rect.width <= screen.x;
    }
    if (!leftOfIt) {
        return {};
    }
    for (const auto& c : lit) {
        if (c.rect.x >= screen.x + screen.width) {
            moves.emplace_back(c.crtc, c.rect.x - screen.width);
        }
    }
    return moves;
}

}  // namespace ovistra::platform::x11

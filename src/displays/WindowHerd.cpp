/*
 * Moves windows onto a target rectangle, or in a rescue out of one area onto another. The
 * program's own windows are moved on the calling thread; other programs' windows are handled on a
 * serial queue, and windows_ is used only there. lock_ guards the target, the exclusions, the
 * refused windows and the flags that both threads share, and it is not held during calls to the
 * window system. A sweep needs setTarget() first, while a rescue works without a target.
 */
#include "displays/WindowHerd.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace ovistra {

using platform::DisplayRect;
using platform::WindowNumber;

WindowHerd::WindowHerd(std::unique_ptr<platform::WindowSystem> windows, platform::OwnWindows& own,
                       platform::Pointer& pointer, LogSink log)
    : windows_(std::move(windows)),
      own_(own),
      pointer_(pointer),
      log_(std::move(log)),
      queue_(std::make_unique<SerialQueue>("vantor.herd")) {}

WindowHerd::~WindowHerd() {
    // Queued tasks use the other members, so the queue has to go before them, whatever order the
    // members are declared in.
    queue_.reset();
}

void WindowHerd::setTarget(const DisplayRect& target, std::set<WindowNumber> excluded) {
    std::lock_guard guard(lock_);
    target_ = target;
    excluded_ = std::move(excluded);
    // A new target gives refused windows another try and lets the missing permission be logged
    // once more.
    loggedUntrusted_ = false;
    refused_.clear();
}

void WindowHerd::clearTarget() {
    std::lock_guard guard(lock_);
    // This also stops a pass already running, since stillTargeting() fails from now on. The
    // exclusions stay, so a later rescue() still honours them.
    target_.reset();
}

std::optional<DisplayRect> WindowHerd::target() const {
    std::lock_guard guard(lock_);
    return target_;
}

bool WindowHerd::trusted() {
    bool result = false;
    // Asked on the queue, like every other use of windows_; the caller waits behind the work
    // already queued.
    queue_->sync([&] { result = windows_->trusted(); });
    return result;
}

void WindowHerd::waitIdle() {
    // The queue runs its tasks in order, so once this empty one has run, those posted earlier are
    // done.
    queue_->sync([] {});
}

// The window may overhang each side by `grace`: with 8, a window starting 8 units left of the area
// still counts as inside, one starting 9 left does not.
bool WindowHerd::inside(const DisplayRect& r, const DisplayRect& area, std::int64_t grace) {
    return r.x >= area.x - grace && r.y >= area.y - grace &&
           r.x + r.width <= area.x + area.width + grace &&
           r.y + r.height <= area.y + area.height + grace;
}

bool WindowHerd::centreIn(const DisplayRect& r, const DisplayRect& area) {
    const auto cx = r.x + r.width / 2;
    const auto cy = r.y + r.height / 2;
    return cx >= area.x && cx < area.x + area.width && cy >= area.y && cy < area.y + area.height;
}

// Keeps the window's offset from its screen, then pulls it fully into the target. From a screen at
// 0,0 to a 1920×1080 target at 1920,0, an 800×600 window at 1500,100 would land at x 3420, is held
// back to 3040 and keeps y 100. The size is cut first, so the upper limit never falls below the
// target's own edge.
DisplayRect WindowHerd::placed(const DisplayRect& window, const DisplayRect& screen,
                               const DisplayRect& target) {
    DisplayRect out;
    out.width = std::min(window.width, target.width);
    out.height = std::min(window.height, target.height);
    out.x = target.x + (window.x - screen.x);
    out.y = target.y + (window.y - screen.y);
    out.x = std::min(std::max(out.x, target.x), target.x + target.width - out.width);
    out.y = std::min(std::max(out.y, target.y), target.y + target.height - out.height);
    return out;
}

void WindowHerd::sweep(std::string_view reason) {
    DisplayRect target;
    std::set<WindowNumber> excluded;
    {
        std::lock_guard guard(lock_);
        // A sweep asked for while another is running is dropped, not queued.
        if (!target_ || inFlight_) {
            return;
        }
        target = *target_;
        excluded = excluded_;
        // Set under the same lock as the test above, so two callers cannot both get through. Each
        // way out from here must clear it again, or no later sweep would run.
        inFlight_ = true;
    }
    // A window the user is dragging is not pulled away.
    if (pointer_.anyButtonPressed()) {
        std::lock_guard guard(lock_);
        inFlight_ = false;
        return;
    }
    const int own = sweepOwnWindows(target, excluded, std::nullopt);
    // The task outlives this call, so it takes copies; the reason is only a view and needs a
    // string of its own.
    const bool posted = queue_->post([this, target, excluded, own, why = std::string(reason)] {
        const int other = sweepOtherApps(target, excluded, std::nullopt);
        {
            std::lock_guard guard(lock_);
            inFlight_ = false;
        }
        if (own + other >= 1) {
            log_("window herd (" + why + "): moved " + std::to_string(own + other) +
                 " window(s) onto the working screen");
        }
    });
    // A task that was not accepted will never clear the flag, so it is cleared here.
    if (!posted) {
        std::lock_guard guard(lock_);
        inFlight_ = false;
    }
}

// Moves windows whose centre lies in `area` and returns only when the queued part is done, so it
// also waits for a sweep that was posted earlier.
void WindowHerd::rescue(const DisplayRect& area, const DisplayRect& onto) {
    std::set<WindowNumber> excluded;
    {
        std::lock_guard guard(lock_);
        excluded = excluded_;
    }
    sweepOwnWindows(onto, excluded, area);
    queue_->sync([&] { sweepOtherApps(onto, excluded, area); });
}

bool WindowHerd::stillTargeting(const DisplayRect& target, bool rescuing) const {
    if (rescuing) {
        return true;
    }
    // The teardown may end herding while a pass runs: no window moves after that.
    std::lock_guard guard(lock_);
    // Comparing the rectangles also ends a pass whose target was replaced by a different one, not
    // just cleared.
    return target_ && *target_ == target;
}

int WindowHerd::sweepOwnWindows(const DisplayRect& target, const std::set<WindowNumber>& excluded,
                                const std::optional<DisplayRect>& from) {
    int moved = 0;
    for (const auto& w : own_.windows()) {
        if (!w.visible || w.minimized || !w.normalLevel || excluded.count(w.number) != 0) {
            continue;
        }
        // A rescue takes windows by their centre in the area; a sweep takes those that are not
        // wholly on the target, give or take the grace.
        if (from ? !centreIn(w.frame, *from) : inside(w.frame, target, kOnTargetGrace)) {
            continue;
        }
        // Without a known screen the window is measured against itself, which puts it in the
        // target's top left corner.
        own_.setFrame(w.number, placed(w.frame, w.screen.value_or(w.frame), target));
        ++moved;
    }
    return moved;
}

int WindowHerd::sweepOtherApps(const DisplayRect& target, const std::set<WindowNumber>& excluded,
                               const std::optional<DisplayRect>& from) {
    const bool rescuing = from.has_value();
    if (!windows_->trusted()) {
        bool already = false;
        {
            // Reading and setting the flag together limits the message to one per setTarget(),
            // however many sweeps follow.
            std::lock_guard guard(lock_);
            already = loggedUntrusted_;
            loggedUntrusted_ = true;
        }
        if (!already && !rescuing) {
            log_(
                "window herd: Accessibility not granted \u2014 other apps' windows stay on their "
                "own screens");
        }
        return 0;
    }
    const auto listed = windows_->onScreenWindows();
    if (!listed) {
        return 0;
    }
    std::set<WindowNumber> refused;
    {
        std::lock_guard guard(lock_);
        // A copy, so that the lock is not held while the list is filtered.
        refused = refused_;
    }
    const auto ownPid = windows_->ownPid();
    std::map<std::int64_t, std::vector<Candidate>> groups;
    // The map sorts by process id; this list keeps the order in which the programs first appeared.
    std::vector<std::int64_t> order;
    for (const auto& w : *listed) {
        if (w.layer != 0 || w.pid == ownPid || excluded.count(w.number) != 0 || !w.bounds ||
            w.bounds->width < kMinWidth || w.bounds->height < kMinHeight ||
            (w.alpha && *w.alpha <= kMinAlpha) || refused.count(w.number) != 0) {
            continue;
        }
        if (from ? !centreIn(*w.bounds, *from) : inside(*w.bounds, target, kOnTargetGrace)) {
            continue;
        }
        if (groups.count(w.pid) == 0) {
            order.push_back(w.pid);
        }
        groups[w.pid].push_back({w.number, *w.bounds});
    }

    int moved = 0;
    auto refuse = [this](WindowNumber n) {
        std::lock_guard guard(lock_);
        refused_.insert(n);
    };
    for (auto pid : order) {
        auto& group = groups[pid];
        // The on-screen list gives window numbers, while moving needs the handles listed per
        // process. The two are paired by comparing frames.
        const auto appWindows = windows_->windowsOfProcess(pid);
        if (!appWindows) {
            continue;
        }
        for (auto handle : *appWindows) {
            if (group.empty()) {
                break;
            }
            const auto frame = windows_->frame(handle);
            if (!frame) {
                continue;
            }
            // All four values must agree within the tolerance. A window that moved or changed size
            // since the list was taken finds no match and is left for a later sweep.
            auto match = std::find_if(group.begin(), group.end(), [&](const Candidate& c) {
                return std::abs(c.bounds.x - frame->x) <= kMatchTolerance &&
                       std::abs(c.bounds.y - frame->y) <= kMatchTolerance &&
                       std::abs(c.bounds.width - frame->width) <= kMatchTolerance &&
                       std::abs(c.bounds.height - frame->height) <= kMatchTolerance;
            });
            if (match == group.end()) {
                continue;
            }
            const Candidate candidate = *match;
            // Each candidate is used once, so two windows of one program with the same frame pair
            // up with two different entries.
            group.erase(match);
            // Asked again before each window, because the target can change while the calls to the
            // window system run.
            if (!stillTargeting(target, rescuing)) {
                return moved;
            }
            if (windows_->isFullScreen(handle)) {
                // Remembered as refused, so later sweeps neither try this window nor log it again
                // until setTarget() is called.
                refuse(candidate.number);
                log_("window herd: window " + std::to_string(candidate.number) + " (pid " +
                     std::to_string(pid) +
                     ") is fullscreen on another screen \u2014 cannot be moved");
                continue;
            }
            if (move(handle, candidate.bounds, target)) {
                ++moved;
            } else {
                refuse(candidate.number);
                log_("window herd: window " + std::to_string(candidate.number) + " (pid " +
                     std::to_string(pid) + ") refused the move");
            }
        }
    }
    return moved;
}

bool WindowHerd::move(WindowNumber window, const DisplayRect& bounds, const DisplayRect& target) {
    // If no display contains the centre, the window's own bounds stand in for the screen and it
    // goes to the target's top left corner.
    DisplayRect screen = bounds;
    const auto cx = bounds.x + bounds.width / 2;
    const auto cy = bounds.y + bounds.height / 2;
    for (const auto& d : windows_->displayBounds()) {
        if (cx >= d.x && cx < d.x + d.width && cy >= d.y && cy < d.y + d.height) {
            screen = d;
            break;
        }
    }
    DisplayRect sized = bounds;
    if (bounds.width > target.width || bounds.height > target.height) {
        sized.width = std::min(bounds.width, target.width);
        sized.height = std::min(bounds.height, target.height);
        // Shrinking comes before the move, so that the position is worked out from the size the
        // window is asked to take. If the resize fails, the window is not moved and the caller
        // marks it as refused.
        if (!windows_->resize(window, sized.width, sized.height)) {
            return false;
        }
    }
    const auto place = placed(sized, screen, target);
    return windows_->moveTo(window, place.x, place.y);
}

}  // namespace ovistra

#pragma once

#include <optional>
#include <vector>

#include "platform/UserInputTime.h"
#include "platform/WindowSystem.h"

namespace ovistra::platform {

// Who has the keyboard focus on the desktop right now, as the window system itself says (the
// toolkit hears of a change only once its event loop turns, and a launch keeps that loop busy).
enum class FocusHolder {
    // No window: nobody to take it from.
    nobody,
    // One of the windows the caller named.
    ownWindow,
    // Another program's window.
    anotherWindow,
};

struct Focus {
    FocusHolder holder = FocusHolder::nobody;
    // The top-level window that holds it where that is another program's, else 0: two answers
    // name the same holder when their windows are equal.
    WindowNumber window = 0;
    // Whether the window manager's active window has changed since watchActiveWindow(), up to
    // this answer (a change and a change back as well); false while nothing is watched.
    bool activeChanged = false;
    // When the user last acted in that window, as its program stamps it (_NET_WM_USER_TIME, or
    // that of the window its _NET_WM_USER_TIME_WINDOW names); 0 where it says nothing.
    ServerTime userTime = 0;
    // When the active window last changed, as heard since followActiveWindow(); 0 where no
    // change was heard.
    ServerTime activeChangedAt = 0;
};

class FocusProbe {
public:
    virtual ~FocusProbe() = default;
    // Who holds the focus, given the caller's own top-level windows; none when it cannot be told.
    virtual std::optional<Focus> focus(const std::vector<WindowNumber>& own) = 0;
    std::optional<FocusHolder> holder(const std::vector<WindowNumber>& own) {
        const auto f = focus(own);
        return f ? std::optional<FocusHolder>(f->holder) : std::nullopt;
    }
    // From now until stopWatching(), focus() also says whether the active window has changed.
    // Every change of the focus the user makes through the window manager (a click, a pager, a
    // key) and every one the manager makes (focusing a new window) changes it.
    virtual void watchActiveWindow() = 0;
    virtual void stopWatching() = 0;
    // From now until stopFollowing(), focus() also says when the active window last changed, on
    // the window system's clock: a change made while the application could not look (its event
    // loop busy, the process stopped) still has its time when it looks.
    virtual void followActiveWindow() = 0;
    virtual void stopFollowing() = 0;
};

}  // namespace ovistra::platform

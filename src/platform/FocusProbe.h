#pragma once

#include <optional>
#include <vector>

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
};

}  // namespace ovistra::platform

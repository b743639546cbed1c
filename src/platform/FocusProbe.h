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

class FocusProbe {
public:
    virtual ~FocusProbe() = default;
    // Who holds the focus, given the caller's own top-level windows; none when it cannot be told.
    virtual std::optional<FocusHolder> holder(const std::vector<WindowNumber>& own) = 0;
};

}  // namespace ovistra::platform

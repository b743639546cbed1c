#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/DisplayServices.h"

namespace ovistra::platform {

using WindowNumber = std::uint64_t;

// One window of the desktop's on-screen list (desktop elements left out), top-left coordinates.
struct ListedWindow {
    WindowNumber number = 0;
    // The owning process; 0 when unknown.
    std::int64_t pid = 0;
    // 0 for normal application windows; docks, panels, menus and the like are above 0.
    int layer = 0;
    std::optional<DisplayRect> bounds;
    // None when the window does not say.
    std::optional<double> alpha;
};

// Other applications' windows, as the window manager knows them. Used from the herd's own
// thread; a backend keeps a connection of its own for it.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Whether this process may move other applications' windows (always so under X11).
    virtual bool trusted() = 0;
    virtual std::int64_t ownPid() = 0;
    // The windows on screen, front to back is not promised; none when the list cannot be read.
    virtual std::optional<std::vector<ListedWindow>> onScreenWindows() = 0;
    // The movable windows of one process; none when it cannot be asked.
    virtual std::optional<std::vector<WindowNumber>> windowsOfProcess(std::int64_t pid) = 0;
    // A window's place and size read afresh; none when it is gone.
    virtual std::optional<DisplayRect> frame(WindowNumber window) = 0;
    virtual bool isFullScreen(WindowNumber window) = 0;
    virtual bool resize(WindowNumber window, std::int64_t width, std::int64_t height) = 0;
    virtual bool moveTo(WindowNumber window, std::int64_t x, std::int64_t y) = 0;
    // The bounds of the displays that show the desktop.
    virtual std::vector<DisplayRect> displayBounds() = 0;
};

// This application's own top-level windows. Main thread only.
struct OwnWindow {
    WindowNumber number = 0;
    DisplayRect frame;
    // The screen the window is on; none when it is on none.
    std::optional<DisplayRect> screen;
    bool visible = false;
    bool minimized = false;
    // At the normal window level (not kept above others, not a popup).
    bool normalLevel = true;
};

class OwnWindows {
public:
    virtual ~OwnWindows() = default;
    virtual std::vector<OwnWindow> windows() = 0;
    virtual void setFrame(WindowNumber window, const DisplayRect& frame) = 0;
};

}  // namespace ovistra::platform

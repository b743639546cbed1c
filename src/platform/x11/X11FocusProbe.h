#pragma once

#include <memory>

#include "platform/FocusProbe.h"

namespace ovistra::platform::x11 {

// The X server's input focus, through a connection of its own: on one of the caller's windows
// (or a child of one), on another program's (a client of the window manager, or any window where
// no manager lists its clients), or nobody's (no focus, the pointer's root, or a window of the
// manager's own where it parks the focus while no window is active), with the user time of the
// other program's window. A watch of the active window listens to the root's properties until the
// manager's _NET_ACTIVE_WINDOW first changes; a follow listens until it is stopped and keeps the
// server's time of the last change.
std::unique_ptr<FocusProbe> createX11FocusProbe(const char* displayName = nullptr);

}  // namespace ovistra::platform::x11

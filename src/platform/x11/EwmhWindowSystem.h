#pragma once

#include <memory>

#include "platform/WindowSystem.h"

namespace ovistra::platform::x11 {

// Other applications' windows through the window manager's EWMH/ICCCM properties, on a
// connection of its own (it is used from the herd's thread, never the GUI thread's connection).
// The list is the manager's _NET_CLIENT_LIST; a window's bounds are its frame, decorations
// included (_NET_FRAME_EXTENTS); moves and resizes are _NET_MOVERESIZE_WINDOW requests to the
// manager. Without a running EWMH window manager there is no client list and nothing to move.
// `x11Session`: the desktop is an X11 session, where any client may move windows. Under
// Wayland (X clients through Xwayland) the compositor places windows itself: not trusted.
std::unique_ptr<WindowSystem> createEwmhWindowSystem(const char* displayName, bool x11Session);

}  // namespace ovistra::platform::x11

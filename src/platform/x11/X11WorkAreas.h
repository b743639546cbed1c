#pragma once

#include <memory>

#include "platform/WorkAreas.h"

namespace ovistra::platform::x11 {

// The desktop's work areas through a connection of its own: the docks' struts (of the window
// manager's client list and of the root's own children, so an unmanaged panel counts too), the
// manager's per-monitor work areas where it publishes them, cut to its _NET_WORKAREA. Follows
// the docks and the manager's properties through the event loop. Without an X server every
// monitor is its own work area.
std::unique_ptr<WorkAreas> createX11WorkAreas(const char* displayName = nullptr);

}  // namespace ovistra::platform::x11

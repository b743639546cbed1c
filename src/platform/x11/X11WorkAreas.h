#pragma once

#include <memory>

#include "common/LogSink.h"
#include "platform/WorkAreas.h"

namespace ovistra::platform::x11 {

// The desktop's work areas through a connection of its own: the docks' struts (of the window
// manager's client list and of the root's own children, so an unmanaged panel counts too), the
// manager's per-monitor work areas where it publishes them, cut to its _NET_WORKAREA. Follows
// the docks and the manager's properties through the event loop. Without an X server every
// monitor is its own work area. A dock or area that would leave a monitor less than a quarter of
// it is ignored there, with a line to `log` once while it stays so.
std::unique_ptr<WorkAreas> createX11WorkAreas(const char* displayName = nullptr, LogSink log = {});

}  // namespace ovistra::platform::x11

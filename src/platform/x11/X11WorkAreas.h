#pragma once

#include <cstdint>
#include <memory>

#include "common/LogSink.h"
#include "platform/Clock.h"
#include "platform/WorkAreas.h"

namespace ovistra::platform::x11 {

// The desktop's work areas through a connection of its own: the docks' struts (of the window
// manager's client list and of the root's own children, so an unmanaged panel counts too), the
// manager's per-monitor work areas where it publishes them, cut to its _NET_WORKAREA. Follows
// the docks and the manager's properties through the event loop; another program's window costs
// it one small read when first mapped and nothing after. Without an X server every monitor is
// its own work area. A dock or area that would leave a monitor less than a quarter of it is
// ignored there, with a line to `log` once while it stays so.
class X11WorkAreas : public WorkAreas {
public:
    // The requests its connection has sent so far: what the desk's windows cost it and the
    // server (counted by the tests and the benchmark).
    virtual std::uint64_t requestsSent() = 0;
};

// `clock` times the short wait that gathers a burst of the desk's events into one read.
std::unique_ptr<X11WorkAreas> createX11WorkAreas(const char* displayName = nullptr,
                                                 Clock& clock = Clock::system(), LogSink log = {});

}  // namespace ovistra::platform::x11

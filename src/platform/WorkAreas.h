#pragma once

#include <functional>

#include "platform/DisplayServices.h"

namespace ovistra::platform {

// What the window manager leaves to windows on each monitor beside the desktop's docks and
// panels. Main thread only.
class WorkAreas {
public:
    virtual ~WorkAreas() = default;

    // The work area of the monitor that covers `monitor` (desktop pixels): the monitor itself
    // where nothing takes room from it or nothing can be read.
    virtual DisplayRect workArea(const DisplayRect& monitor) = 0;
    // Called after a dock came, went or changed its room, or the window manager's work area
    // changed. Replaces any earlier callback.
    virtual void setChangedCallback(std::function<void()> callback) = 0;
};

}  // namespace ovistra::platform

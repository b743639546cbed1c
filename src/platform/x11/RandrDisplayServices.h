#pragma once

#include <memory>

#include "platform/DisplayServices.h"

namespace ovistra::platform::x11 {

// Display services over RandR 1.5 on a connection of their own. A display is a RandR monitor.
// Events arrive through a socket notifier on the thread that made the object (the main thread).
// Without an X server or without RandR 1.5 every list read fails and no event ever comes, so
// the display list simply stays empty.
// `displayName` picks the X display; null means $DISPLAY.
std::unique_ptr<DisplayServices> createRandrDisplayServices(const char* displayName = nullptr);

}  // namespace ovistra::platform::x11

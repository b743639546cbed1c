#pragma once

#include <memory>

#include "platform/ScreenCapture.h"

namespace ovistra::platform::x11 {

// Screen capture through MIT-SHM grabs of a RandR monitor's rectangle of the root window, with
// the pointer from XFixes and change tracking from DAMAGE.
std::unique_ptr<ScreenCapture> makeX11ScreenCapture();

}  // namespace ovistra::platform::x11

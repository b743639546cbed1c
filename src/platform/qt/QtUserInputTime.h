#pragma once

#include <memory>

#include "platform/UserInputTime.h"

namespace ovistra::platform {

// The user time of Qt's X11 platform plugin, given through its native interface; none on any
// other platform plugin (offscreen, Wayland), which keeps no such time.
std::unique_ptr<UserInputTime> createQtUserInputTime();

}  // namespace ovistra::platform

#pragma once

#include <memory>

#include "platform/WindowSystem.h"

namespace ovistra::platform::x11 {

// Window properties through a connection of its own (X11 lets any client set another client's
// window attributes and properties).
std::unique_ptr<WindowSystem> makeX11WindowSystem();

}  // namespace ovistra::platform::x11

#pragma once

#include <memory>

#include "platform/OutputWindowSystem.h"

namespace ovistra::platform::x11 {

// Window properties through a connection of its own (X11 lets any client set another client's
// window attributes and properties).
std::unique_ptr<OutputWindowSystem> makeX11OutputWindowSystem();

}  // namespace ovistra::platform::x11

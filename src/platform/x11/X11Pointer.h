#pragma once

#include <memory>

#include "platform/Pointer.h"

namespace ovistra::platform::x11 {

// The core pointer through a connection of its own (query and warp on the root window).
// Without an X server the position reads as none and warps do nothing.
std::unique_ptr<Pointer> createX11Pointer(const char* displayName = nullptr);

}  // namespace ovistra::platform::x11

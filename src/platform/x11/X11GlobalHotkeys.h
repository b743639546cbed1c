#pragma once

#include <memory>

#include "platform/GlobalHotkeys.h"

namespace ovistra::platform::x11 {

// Global hotkeys as passive key grabs on the root window, on a connection of their own whose
// events arrive through a socket notifier on the main thread. Each combination is grabbed four
// times (alone, with CapsLock, with NumLock, with both) so that the lock keys do not disable it.
// Presses made with XTest count like real ones. `displayName` picks the X display; null means
// $DISPLAY.
std::unique_ptr<GlobalHotkeys> createX11GlobalHotkeys(const char* displayName = nullptr);

}  // namespace ovistra::platform::x11

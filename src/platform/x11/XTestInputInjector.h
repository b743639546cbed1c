#pragma once

#include <memory>

#include "platform/InputInjector.h"

namespace ovistra::platform::x11 {

// Input through the XTEST extension on a connection of its own to `displayName` (null: $DISPLAY),
// the X server whose screen the session captures. `waylandSession`: the desktop runs Wayland,
// where X clients cannot reach other programs: nothing is injected.
std::unique_ptr<InputInjector> createXTestInputInjector(const char* displayName,
                                                        bool waylandSession);

// Whether input can be injected on that X server (for the panel's banner), without keeping a
// connection open.
InputInjectionSupport xtestSupport(const char* displayName, bool waylandSession);

}  // namespace ovistra::platform::x11

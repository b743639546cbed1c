#pragma once

#include <string>
#include <string_view>

namespace ovistra {

// One name per X server: ":0", ":0.0" and "unix:0" are ":0" (a screen is part of its server); a
// host stays part of it ("localhost:10"). Anything without a colon (a Wayland socket name) stays
// as it is.
std::string xDisplayName(std::string_view display);

// The display this process speaks to: $DISPLAY, else $WAYLAND_DISPLAY, as xDisplayName() gives
// it; empty when neither is set.
std::string thisDisplayName();

}  // namespace ovistra

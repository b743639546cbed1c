#pragma once

#include <cstdint>
#include <optional>

namespace ovistra::platform::x11 {

struct ConfiguredSize {
    int width = 0;
    int height = 0;
};

// The size the server gives `window` when `event` (an xcb event, as the toolkit hands its native
// events over) is that window's ConfigureNotify; empty for any other event. The toolkit takes a
// size it asks for as the window's at once; this is when the server shows it.
std::optional<ConfiguredSize> configuredSize(const void* event, std::uintptr_t window);

}  // namespace ovistra::platform::x11

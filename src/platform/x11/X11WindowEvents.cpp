/*
 * Picks one window's new size out of native xcb events.
 */
#include "platform/x11/X11WindowEvents.h"

#include <xcb/xcb.h>

namespace ovistra::platform::x11 {

std::optional<ConfiguredSize> configuredSize(const void* event, std::uintptr_t window) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // The top bit marks events sent by a client: 150 & 0x7f is 22, ConfigureNotify, so those count
    // too.
    if (generic == nullptr || (generic->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) {
        return std::nullopt;
    }
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(event);
    if (configure->window != window) {
        return std::nullopt;
    }
    return ConfiguredSize{configure->width, configure->height};
}

}  // namespace ovistra::platform::x11

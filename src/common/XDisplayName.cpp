/*
 * Reduces a display string to one spelling per server, so that two spellings of the same server
 * compare equal.
 */
#include "common/XDisplayName.h"

#include <cstdlib>

namespace ovistra {

std::string xDisplayName(std::string_view display) {
    std::string key(display);
    // [host]:number[.screen]
    if (const std::size_t colon = key.rfind(':'); colon != std::string::npos) {
        // Splitting at the last colon keeps a host that contains colons whole; "unix:0.1" gives
        // "unix" and "0.1", and ends as ":0".
        std::string host = key.substr(0, colon);
        std::string number = key.substr(colon + 1);
        if (const std::size_t dot = number.find('.'); dot != std::string::npos) {
            number.resize(dot);
        }
        if (host == "unix") {
            host.clear();
        }
        key = host + ":" + number;
    }
    return key;
}

std::string thisDisplayName() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        display = std::getenv("WAYLAND_DISPLAY");
    }
    return xDisplayName(display ? display : "");
}

}  // namespace ovistra

#include "platform/qt/SessionCapturePermission.h"

namespace ovistra::platform {

SessionCapturePermission::SessionCapturePermission(std::string qtPlatformName)
    : platform_(std::move(qtPlatformName)) {}

bool SessionCapturePermission::preflight() {
    return grantedFor(platform_);
}

// Only a Wayland session withholds the screen; the offscreen and minimal platforms of tests
// and headless runs still talk to an X server through the capture backend.
bool SessionCapturePermission::grantedFor(const std::string& qtPlatformName) {
    return qtPlatformName.rfind("wayland", 0) != 0;
}

}  // namespace ovistra::platform

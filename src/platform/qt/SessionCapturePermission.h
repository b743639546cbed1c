#pragma once

#include <string>

#include "platform/CapturePermission.h"

namespace ovistra::platform {

// Capture access by the kind of desktop session: granted under X11, where every client may
// grab the screen; refused under Wayland, whose screen grabs go through a portal that the
// capture backend does not use. There is nothing to ask for in either case.
class SessionCapturePermission final : public CapturePermission {
public:
    // `qtPlatformName` is the Qt platform plugin in use ("xcb", "wayland", "offscreen", …).
    explicit SessionCapturePermission(std::string qtPlatformName);

    bool preflight() override;
    void request() override {}

    // The rule, exposed for its test.
    static bool grantedFor(const std::string& qtPlatformName);

private:
    std::string platform_;
};

}  // namespace ovistra::platform

#pragma once

namespace ovistra::platform {

// Whether this process may read other programs' pixels. An X11 session lets every client grab
// the screen; a Wayland session gives no such access to our backends.
class CapturePermission {
public:
    virtual ~CapturePermission() = default;

    // True when a capture can start now; asks nothing.
    virtual bool preflight() = 0;
    // Asks the system for the access, when the system has a way to ask.
    virtual void request() = 0;
};

}  // namespace ovistra::platform

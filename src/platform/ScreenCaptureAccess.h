#pragma once

namespace ovistra::platform {

// Whether this session lets the application read the screen without asking: true in an X11
// session (any client may read the root window), false elsewhere (Wayland, no display), where
// the capture backends cannot work. Asks nobody and changes nothing.
bool screenCaptureAccessGranted();

}  // namespace ovistra::platform

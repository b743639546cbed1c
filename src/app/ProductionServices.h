#pragma once

#include "platform/OutputWindowSystem.h"

#include <functional>
#include <memory>
#include <string>

#include "session/AppStateServices.h"

namespace ovistra {

namespace platform {
class DisplayServices;
class ScreenCapture;
class DisplayGamma;
class DisplayChangeJournal;
class WindowSystem;
class Pointer;
}  // namespace platform

// The window-system backends the real services run on. The application makes them (only it
// links the X11 backends); the capture and gamma backends must outlive the AppState.
struct PlatformBackends {
    std::function<std::unique_ptr<platform::DisplayServices>()> makeDisplayServices;
    platform::ScreenCapture* screenCapture = nullptr;
    platform::DisplayGamma* gamma = nullptr;
    // Dresses the full-screen output window; none leaves the session without an output window.
    std::function<std::unique_ptr<platform::OutputWindowSystem>()> makeOutputWindowSystem;
    // Other applications' windows (used on the herd's thread) and the mouse pointer.
    std::function<std::unique_ptr<platform::WindowSystem>()> makeWindowSystem;
    std::function<std::unique_ptr<platform::Pointer>()> makePointer;
    // Where the display changes are recorded until undone (may be absent).
    std::shared_ptr<platform::DisplayChangeJournal> displayJournal;
    // The Qt platform plugin in use ("xcb", "wayland", …), which decides the capture access.
    std::string qtPlatformName;
};

// The real long-lived services for AppState, over the given window-system backends and the
// application's own choices: the OpenGL renderer, the OpenCV depth network, the Qt and D-Bus
// capture access, own-window list and activity assertion. A slot whose class has not landed
// stays empty.
AppStateServices productionServices(platform::Clock& clock, platform::SettingsStore& settings,
                                    const PlatformBackends& backends);

}  // namespace ovistra

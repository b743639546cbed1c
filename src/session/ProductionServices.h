#pragma once

#include <functional>
#include <memory>
#include <string>

#include "session/AppStateServices.h"

namespace ovistra {

namespace platform {
class DisplayServices;
class ScreenCapture;
class DisplayGamma;
}  // namespace platform

// The window-system backends the real services run on. The application makes them (only it
// links the X11 backends); the capture and gamma backends must outlive the AppState.
struct PlatformBackends {
    std::function<std::unique_ptr<platform::DisplayServices>()> makeDisplayServices;
    platform::ScreenCapture* screenCapture = nullptr;
    platform::DisplayGamma* gamma = nullptr;
    // The Qt platform plugin in use ("xcb", "wayland", …), which decides the capture access.
    std::string qtPlatformName;
};

// The real long-lived services for AppState. A slot whose class has not landed stays empty.
AppStateServices productionServices(platform::Clock& clock, platform::SettingsStore& settings,
                                    const PlatformBackends& backends);

}  // namespace ovistra

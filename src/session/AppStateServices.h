#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "engine/LiveStats.h"

namespace ovistra {

namespace platform {
class Clock;
class SettingsStore;
class ProcessStats;
}  // namespace platform

class AppState;

class RemoteHost;
class WindowHerd;
class MouseFence;
class VirtualScreen;
class HotkeyManager;
class DisplayManager;
class CaptureService;
class OutputWindowController;
class BlankoutWindow;
class IngestHub;
class StereoRenderer;
class DepthEstimator;
class DepthLoop;
class RenderLoop;

// Where AppState's long-lived objects come from. Production wires the real services
// (ProductionServices); tests pass fakes, and recording factories show the order in which
// construction asks for them.
//
// A service whose class has not landed yet keeps its factory and its slot (a null pointer
// until the class exists); the work that builds the class fills in the production factory and
// its wiring step in AppState.cpp. The slots are shared_ptr for now because a unique_ptr of an
// incomplete type cannot be destroyed; a landed class may turn its slot into unique_ptr.
struct AppStateServices {
    // Both required; they outlive the AppState.
    platform::Clock* clock = nullptr;
    platform::SettingsStore* settings = nullptr;

    // Called once each, in this order, by construction.
    std::function<std::unique_ptr<LiveStats>()> makeStats;
    std::function<std::shared_ptr<RemoteHost>()> makeRemoteHost;
    std::function<std::shared_ptr<WindowHerd>()> makeWindowHerd;
    std::function<std::shared_ptr<MouseFence>()> makeMouseFence;
    std::function<std::shared_ptr<VirtualScreen>()> makeVirtualScreen;
    std::function<std::shared_ptr<HotkeyManager>()> makeHotkeyManager;
    std::function<std::shared_ptr<DisplayManager>()> makeDisplayManager;
    std::function<std::shared_ptr<CaptureService>()> makeCaptureService;
    std::function<std::shared_ptr<OutputWindowController>()> makeOutputWindow;
    std::function<std::shared_ptr<BlankoutWindow>()> makeBlankoutWindow;
    std::function<std::shared_ptr<IngestHub>()> makeIngestHub;
    // Created last; an exception leaves the renderer absent (no GPU), nothing is logged.
    std::function<std::shared_ptr<StereoRenderer>()> makeRenderer;

    // Memory, swap and thermal figures for the statistics tick (null: all unknown).
    std::shared_ptr<platform::ProcessStats> processStats;
    // The desktop lets this application read the screen (null: it does, as on any X11 session).
    std::function<bool()> screenCaptureAccess;
    // The desktop lets this application move other windows and inject input (null: it does).
    std::function<bool()> accessibilityTrusted;

    // What AppState asks of the windows above it; the application installs them (null: the
    // request is dropped, as in tests without windows).
    // Closes the 3D-mode dialog and hands `proceed` to the start that waits on it.
    std::function<void(bool proceed)> closeGlasses3DCheck;
    // Shows the launch reminder.
    std::function<void(AppState& state)> showLaunchReminder;
    // The desktop's warning beep.
    std::function<void()> beep;

    // Receives the name of each construction step as it runs (tests record the order).
    std::function<void(std::string_view step)> trace;
};

}  // namespace ovistra

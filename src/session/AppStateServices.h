#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/SettingsEnums.h"
#include "engine/LiveStats.h"
#include "engine/RenderLoop.h"
#include "platform/DepthModel.h"
#include "platform/FrameClock.h"
#include "platform/InputInjector.h"

namespace ovistra {

namespace platform {
class Clock;
class SettingsStore;
class CapturePermission;
class ActivityAssertion;
class ProcessStats;
class DisplayChangeJournal;
}  // namespace platform

class RemoteHost;
class WindowHerd;
class MouseFence;
class VirtualScreen;
class HotkeyManager;
class DisplayManager;
class CaptureService;
class BlankoutWindow;
class IngestHub;
class StereoRenderer;
class DepthEstimator;
class DepthLoop;
class StartDialogs;
class RemoteScreenWindows;
class SessionDisplaySteps;
class OutputPresenter;
class AppState;

// What a session start asks of the render-loop factory.
struct RenderLoopRequest {
    std::shared_ptr<StereoRenderer> renderer;
    RenderLoop::Target target;
    // The refresh rate of the display whose frames drive the loop (0 when unknown).
    double refreshHz = 0;
    std::optional<platform::FrameRateRange> frameRange;
    double periodMs = 0;
};

// The three steps of a depth-model load; each may throw (DepthError and the like).
struct ModelLoading {
    // The packaged file of a quality; none when it is not installed.
    std::function<std::optional<std::filesystem::path>(DepthQuality)> locatePackage;
    // The cached, checked copy of a package (made once).
    std::function<std::filesystem::path(const std::filesystem::path& package)> compile;
    // A ready estimator for the cached copy. Runs off the GUI thread.
    std::function<std::shared_ptr<DepthEstimator>(const std::filesystem::path& compiled)> build;
    // The network of a cached copy, for the default `build` (the application's model backend).
    platform::DepthModelLoader openModel;
};

// Where AppState's long-lived objects come from. Production wires the real services
// (app/ProductionServices); tests pass fakes, and recording factories show the order in which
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
    // The full-screen output window on the output display (OutputWindowController behind it).
    std::function<std::shared_ptr<OutputPresenter>()> makeOutputWindow;
    std::function<std::shared_ptr<BlankoutWindow>()> makeBlankoutWindow;
    std::function<std::shared_ptr<IngestHub>()> makeIngestHub;
    // Created last; an exception leaves the renderer absent (no GPU), nothing is logged.
    std::function<std::shared_ptr<StereoRenderer>()> makeRenderer;

    // The session's collaborators outside the engine. Each may be absent: a missing dialog
    // answers nothing, a missing permission check grants, a missing activity service inhibits
    // nothing, missing display steps change no display and make no working screen.
    std::shared_ptr<StartDialogs> startDialogs;
    std::shared_ptr<RemoteScreenWindows> remoteWindows;
    std::shared_ptr<platform::CapturePermission> capturePermission;
    std::shared_ptr<platform::ActivityAssertion> activity;
    // None: AppState makes them on its own display configuration, working screen, cursor fence
    // and window herd when all three exist.
    std::shared_ptr<SessionDisplaySteps> displaySteps;
    // Records each display change until it is undone, so that the next launch can undo what a
    // crashed run left (may be absent).
    std::shared_ptr<platform::DisplayChangeJournal> displayJournal;
    // Makes the render loop of a session; none leaves the session without one.
    std::function<std::shared_ptr<RenderLoop>(const RenderLoopRequest&)> makeRenderLoop;
    // Empty members fall back to the packaged models, their cache and an estimator over
    // `openModel`.
    ModelLoading modelLoading;

    // Memory, swap and thermal figures for the statistics tick (null: all unknown).
    std::shared_ptr<platform::ProcessStats> processStats;
    // Whether the phone's input can be injected on this desktop, and why not (null: it can).
    std::function<platform::InputInjectionSupport()> inputInjectionSupport;
    // The desktop lets this application move other programs' windows (null: it does).
    std::function<bool()> windowHerdTrusted;
    // The desktop's warning beep (null: silent).
    std::function<void()> beep;
    // Starts the launch update check (asks the backend, may open the update window) and returns
    // at once; null: no check.
    std::function<void(AppState&)> launchUpdateCheck;
};

}  // namespace ovistra

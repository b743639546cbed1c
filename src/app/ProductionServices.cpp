/*
 * Fills the table of services and factories from which the application state builds its parts. The
 * pointer, the own-window list, the capture permission and the activity assertion are made at
 * once, while the larger parts wait until their factory is called. A factory whose backend is
 * absent stays unset, and several return null when their backend gives nothing. State shared
 * between factories sits in shared pointers captured by the lambdas: the pointer, the pending
 * display services and a weak link to the display manager. The working screen's factory is meant
 * to run before the manager's.
 */
#include "app/ProductionServices.h"

#include <stdexcept>
#include <variant>

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "displays/WindowHerd.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/IngestHub.h"
#include "engine/RenderLoop.h"
#include "engine/StereoRenderer.h"
#include "platform/DisplayServices.h"
#include "platform/Pointer.h"
#include "platform/WindowSystem.h"
#include "platform/gl/GlStereoGpu.h"
#include "platform/opencv/OpenCvDepthModel.h"
#include "platform/qt/DBusActivityAssertion.h"
#include "platform/qt/QtOwnWindows.h"
#include "platform/qt/SessionCapturePermission.h"
#include "session/OutputWindowPresenter.h"

namespace ovistra {

namespace {

void logLine(std::string_view line) {
    AppLog::write(std::string(line));
}

}  // namespace

AppStateServices productionServices(platform::Clock& clock, platform::SettingsStore& settings,
                                    const PlatformBackends& backends) {
    AppStateServices services;
    // Only addresses are kept here, and the factories below capture the clock by reference, so
    // both objects must outlive the services and what they make.
    services.clock = &clock;
    services.settings = &settings;
    services.makeStats = [] { return std::make_unique<LiveStats>(); };
    // The output window needs the desktop rectangle of a display, which the display manager's
    // services know; the manager is made later, by AppState, so the window asks through this.
    auto manager = std::make_shared<std::weak_ptr<DisplayManager>>();
    services.displayJournal = backends.displayJournal;
    // One pointer for the fence and the herd's held-button rule.
    std::shared_ptr<platform::Pointer> pointer =
        backends.makePointer ? std::shared_ptr<platform::Pointer>(backends.makePointer()) : nullptr;
    // The herd needs both backends, the fence below only the pointer. When makePointer is unset or
    // gives null, neither factory is set.
    if (pointer && backends.makeWindowSystem) {
        services.makeWindowHerd =
            [pointer, make = backends.makeWindowSystem,
             own = std::make_shared<platform::QtOwnWindows>()]() -> std::shared_ptr<WindowHerd> {
            auto windows = make();
            if (!windows) {
                return nullptr;
            }
            // The herd keeps references to the pointer and the own-window list: its deleter
            // holds them as long as it lives.
            auto* herd = new WindowHerd(std::move(windows), *own, *pointer, &logLine);
            // The captures are released only after `delete h` has returned, so the herd's
            // destructor can still use both objects.
            return std::shared_ptr<WindowHerd>(herd, [pointer, own](WindowHerd* h) { delete h; });
        };
    }
    if (pointer) {
        services.makeMouseFence = [&clock, pointer]() -> std::shared_ptr<MouseFence> {
            auto* fence = new MouseFence(*pointer, clock, &logLine);
            // As with the herd, the deleter keeps the pointer alive until the fence is gone.
            return std::shared_ptr<MouseFence>(fence, [pointer](MouseFence* f) { delete f; });
        };
    }
    if (backends.makeDisplayServices) {
        // The working screen and the display manager share one connection to the display
        // system: construction makes the working screen's owner first, the manager takes the
        // services over after it. The manager outlives the working screen's owner's last use.
        auto pending = std::make_shared<std::unique_ptr<platform::DisplayServices>>();
        services.makeVirtualScreen =
            [&clock, pending, make = backends.makeDisplayServices,
             journal = backends.displayJournal]() -> std::shared_ptr<VirtualScreen> {
            // Services that no manager has taken yet are used again. Once a manager has taken them
            // `pending` is null, and the next call opens a new connection.
            if (!*pending) {
                *pending = make();
            }
            if (!*pending) {
                return nullptr;
            }
            // The screen is given the services object itself, not the unique_ptr. When the manager
            // later takes over the unique_ptr, the object stays at its address, so a reference to
            // it holds as long as the manager keeps it.
            auto screen = std::make_shared<VirtualScreen>(**pending, clock, &logLine);
            // The screen gets a bare pointer; the copies held by this factory and by the services
            // keep the journal alive.
            screen->setJournal(journal.get());
            return screen;
        };
        services.makeDisplayManager =
            [&clock, pending, manager,
             make = backends.makeDisplayServices]() -> std::shared_ptr<DisplayManager> {
            // Without a working screen made first, nothing is pending and the manager opens its
            // own connection.
            auto displayServices = *pending ? std::move(*pending) : make();
            if (!displayServices) {
                return nullptr;
            }
            auto made =
                std::make_shared<DisplayManager>(std::move(displayServices), clock, &logLine);
            *manager = made;
            return made;
        };
    }
    if (backends.makeOutputWindowSystem) {
        services.makeOutputWindow =
            [manager,
             make = backends.makeOutputWindowSystem]() -> std::shared_ptr<OutputPresenter> {
            auto windowSystem = make();
            if (!windowSystem) {
                return nullptr;
            }
            return std::make_shared<OutputWindowPresenter>(
                std::move(windowSystem),
                [manager](std::uint32_t id) -> std::optional<platform::DisplayRect> {
                    // Looked up at each call, so a window made before the manager finds it later.
                    // The link is weak and does not prolong the manager's life; before the manager
                    // exists and after it is gone the answer is nullopt.
                    const auto m = manager->lock();
                    return m ? m->services().displayBounds(id) : std::nullopt;
                });
        };
    }
    services.makeRenderLoop = [&clock](const RenderLoopRequest& request) {
        return std::make_shared<RenderLoop>(request.renderer, request.target, request.refreshHz,
                                            request.frameRange, request.periodMs, clock);
    };
    if (backends.screenCapture) {
        // Each call makes a new service on the same capture backend.
        services.makeCaptureService = [&clock, capture = backends.screenCapture] {
            return std::make_shared<CaptureService>(*capture, clock);
        };
    }
    if (backends.gamma) {
        services.makeBlankoutWindow = [gamma = backends.gamma] {
            return std::make_shared<BlankoutWindow>(*gamma);
        };
    }
    services.makeIngestHub = [] { return std::make_shared<IngestHub>(); };
    // Only the function's address is stored; no model is loaded here.
    services.modelLoading.openModel = &platform::opencv::loadOpenCvDepthModel;
    services.makeRenderer = [&clock]() -> std::shared_ptr<StereoRenderer> {
        std::string detail;
        auto made = StereoRenderer::create(clock, &platform::gl::GlStereoGpu::create, &detail);
        // Success is the alternative that holds a renderer. Otherwise this factory throws with the
        // text from `detail` instead of returning null like those above, so its caller must be
        // ready to catch.
        if (auto* renderer = std::get_if<std::unique_ptr<StereoRenderer>>(&made)) {
            return std::shared_ptr<StereoRenderer>(std::move(*renderer));
        }
        throw std::runtime_error(detail);
    };
    services.capturePermission =
        std::make_shared<platform::SessionCapturePermission>(backends.qtPlatformName);
    services.activity = std::make_shared<platform::DBusActivityAssertion>(&logLine);
    return services;
}

}  // namespace ovistra
